#pragma once

#include <cstdint>
#include <string>

typedef struct _XDisplay Display;

namespace kel::test {

// A top-level window on the test's X server (DISPLAY), on a connection of
// its own, filled with one colour. It is mapped and carries its UTF-8 title
// and this process's id the way window managers expect them.
class TestWindow {
public:
    struct Options {
        std::string title;
        int x = 0;
        int y = 0;
        int width = 320;
        int height = 240;
        unsigned long rgb = 0xd02020;
        bool withProcessId = true;
        bool mapped = true;
        bool inputOnly = false;
        // Written as WM_NAME (Latin-1) instead of the UTF-8 title.
        std::string latin1Title;
    };

    explicit TestWindow(const Options& options);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    int64_t id() const { return window; }
    void map();
    void unmap();
    void raise();
    void resize(int width, int height);
    // Moves the pointer to a point of the window.
    void movePointerTo(int x, int y);
    void destroy();

    // True when a display can be opened.
    static bool displayAvailable();

private:
    Display* display = nullptr;
    unsigned long window = 0;
};

} // namespace kel::test
