// Every pushed frame is released: the harness streams to a real receiver
// under valgrind, and what it left allocated is far less than one frame.
#include "ChildProcess.h"
#include "FreePort.h"
#include "Receivers.h"
#include "Sanitizers.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

// Yields the byte count from valgrind's leak summary. When everything was freed valgrind prints no
// such line, so that sentence counts as 0. With neither text in the log the result is -1, which
// tells a run without a verdict from one without leaks.
long definitelyLostBytes(const std::string& log)
{
    const std::regex summary(R"(definitely lost: ([0-9,]+) bytes)");
    std::smatch match;
    if (!std::regex_search(log, match, summary))
        return log.find("All heap blocks were freed") != std::string::npos ? 0 : -1;
    std::string digits = match[1];
    // std::stol stops at the first comma, so "1,234" would read as 1.
    std::erase(digits, ',');
    return std::stol(digits);
}

TEST(Leaks, PushedFramesAreReleased)
{
    KEL_SKIP_UNDER_SANITIZER();
    kel::test::ScratchDir dir;
    kel::test::SrtLiveTransmitListener listener(kel::test::freeUdpPort(), dir.file("out.ts"));
    const std::string log = dir.file("valgrind.log");
    kel::test::ChildProcess harness({"valgrind", "--leak-check=full", "--show-leak-kinds=definite",
                                     "--log-file=" + log, KEL_PUSH_PATH, "--url",
                                     listener.url() + "?streamid=#!::r=leaks,m=publish", "--size", "320x180",
                                     "--seconds", "2"},
                                    dir.file("harness.out"), {});
    const auto exit = harness.wait(std::chrono::seconds(55));
    ASSERT_TRUE(exit.has_value()) << "harness under valgrind did not finish";
    // Valgrind passes on the harness's own exit status, and memory errors do not change it here.
    // They show only in the log, hence the text searches below.
    EXPECT_EQ(*exit, 0);

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const long lost = definitelyLostBytes(text.str());
    // 320 / 48 truncates to 6, and the second term adds the row's started seventh block: 7 * 128 *
    // 180 = 161280 bytes.
    constexpr long oneFrame = 320 / 48 * 128 * 180 + 128 * 180; // v210 rows of 384 bytes
    ASSERT_GE(lost, 0) << text.str();
    EXPECT_LT(lost, oneFrame) << text.str();
    EXPECT_EQ(text.str().find("Invalid write"), std::string::npos);
    EXPECT_EQ(text.str().find("Invalid read"), std::string::npos);

    std::ifstream out(dir.file("harness.out"));
    std::stringstream printed;
    printed << out.rdbuf();
    // Two seconds at 30 frames each. Without this a run that pushed nothing would pass as
    // leak-free.
    EXPECT_NE(printed.str().find("pushed frames=60 "), std::string::npos) << printed.str();
}

} // namespace
