#pragma once

#include "OtherProcessWindow.h"
#include "TestWindow.h"
#include "Wait.h"

#include <gtest/gtest.h>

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

    static std::unique_ptr<TestWindow> openWindow(const std::string& title, int width = 320, int height = 240,
        unsigned long rgb = TestWindow::Options{}.rgb, int x = 0, int y = 0)
    {
        TestWindow::Options options;
        options.title = title;
        options.x = x;
        options.y = y;
        options.width = width;
        options.height = height;
        options.rgb = rgb;
        return std::make_unique<TestWindow>(options);
    }
};

} // namespace kel::test
