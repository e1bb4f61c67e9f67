#pragma once

// A window of a second process (kel-test-window), which prints its id once
// the window is up; on another display than DISPLAY when one is named.

#include "ChildProcess.h"
#include "ScratchDir.h"
#include "Wait.h"

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kel::test {

class OtherProcessWindow {
public:
    OtherProcessWindow(const std::string& title, int width, int height, const std::string& display = {})
        : idFile(dir.file("window-id")), child(command(title, width, height, display), idFile)
    {
        waitUntil([this] {
            std::ifstream in(idFile);
            long long value = 0;
            if (in >> value)
                windowId = value;
            return windowId != 0 || !child.running();
        });
    }
    int64_t id() const { return windowId; }
    pid_t pid() const { return child.pid(); }
    void close() { child.stop(); }

private:
    static std::vector<std::string> command(const std::string& title, int width, int height, const std::string& display)
    {
        std::vector<std::string> argv;
        if (!display.empty())
            argv = {"env", "DISPLAY=" + display};
        argv.insert(argv.end(), {KEL_TEST_WINDOW_PATH, title, std::to_string(width), std::to_string(height)});
        return argv;
    }

    ScratchDir dir;
    std::string idFile;
    ChildProcess child;
    int64_t windowId = 0;
};

} // namespace kel::test
