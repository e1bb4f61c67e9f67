#pragma once

#include "ChildProcess.h"
#include "ScratchDir.h"
#include "TestWindow.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace kel::test {

// Window tests need the test command's X server. A test that closes a
// window destroys it and keeps its connection: a connection that closes
// hands its id range to the next client, whose windows then reuse the ids.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestWindow::displayAvailable())
            GTEST_SKIP() << "no X display";
    }

    static std::unique_ptr<TestWindow> openWindow(const std::string& title, int width = 320, int height = 240)
    {
        TestWindow::Options options;
        options.title = title;
        options.width = width;
        options.height = height;
        return std::make_unique<TestWindow>(options);
    }
};

// A window of a second process, which prints its id once the window is up.
class OtherProcessWindow {
public:
    OtherProcessWindow(const std::string& title, int width, int height)
        : idFile(dir.file("window-id")),
          child({KEL_TEST_WINDOW_PATH, title, std::to_string(width), std::to_string(height)}, idFile)
    {
        waitUntil([this] {
            std::ifstream in(idFile);
            long long value = 0;
            if (in >> value)
                windowId = value;
            return windowId != 0;
        });
    }
    int64_t id() const { return windowId; }
    pid_t pid() const { return child.pid(); }
    void close() { child.stop(); }

private:
    ScratchDir dir;
    std::string idFile;
    ChildProcess child;
    int64_t windowId = 0;
};

} // namespace kel::test
