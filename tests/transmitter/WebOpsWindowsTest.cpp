// The web operations with the editor's own windows on the test's X server:
// the preview listing's labels, reused by the stream informations and the
// statistics, and the statuses of window streams whose window went away.
#include "CardWebApi.h"
#include "PlaybackFeed.h"

#include "TestWindow.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

using kel::test::TestWindow;
using kel::test::waitUntil;
using nlohmann::json;

namespace {

const char* const fullscreen = "Fullscreen (Avid Media Composer)";

class WebOpsWindows : public kel::test::CardWebApi {
protected:
    void SetUp() override
    {
        if (!TestWindow::displayAvailable())
            GTEST_SKIP() << "no X display";
    }
    static std::unique_ptr<TestWindow> openWindow(int width, int height, unsigned long rgb)
    {
        TestWindow::Options options;
        options.title = "editor window";
        options.width = width;
        options.height = height;
        options.rgb = rgb;
        return std::make_unique<TestWindow>(options);
    }
    // Width over height of the JPEG a preview carries, 0 when it does not
    // decode.
    double imageAspect(const std::string& base64)
    {
        const json picture = probeJpeg(base64);
        if (picture.is_null() || picture["height"].get<int>() == 0)
            return 0;
        return picture["width"].get<double>() / picture["height"].get<double>();
    }
    static std::map<int64_t, json> byWindowId(const json& list)
    {
        std::map<int64_t, json> entries;
        for (const auto& entry : list)
            entries[entry["windowId"].get<int64_t>()] = entry;
        return entries;
    }
    // The titles of the statistics records in their order.
    std::vector<std::string> statisticsTitles()
    {
        const auto page = get("/stats").body;
        const auto open = page.find("<pre>");
        const auto close = page.rfind("</pre>");
        std::vector<std::string> titles;
        if (open == std::string::npos || close == std::string::npos)
            return titles;
        for (const auto& record : json::parse(page.substr(open + 5, close - open - 5)))
            titles.push_back(record[0]);
        return titles;
    }

};

TEST_F(WebOpsWindows, ListingLabelsThePlaybackAndTheWindowsAndTheOtherOperationsReuseTheLabels)
{
    kel::test::PlaybackFeed feed(*card, 640, 360);
    feed.start();
    const auto red = openWindow(400, 300, 0xd02020);
    const auto blue = openWindow(320, 320, 0x2020d0);
    ASSERT_TRUE(waitUntil([&] { return feed.framesQueued() > 3; }));

    const auto reply = get("/previews");
    ASSERT_TRUE(is(reply, 200)) << reply.statusLine << reply.body;
    const auto previews = json::parse(reply.body);
    ASSERT_EQ(previews.size(), 3u) << reply.body.substr(0, 300);
    const int64_t first = std::min(red->id(), blue->id());
    const int64_t second = std::max(red->id(), blue->id());
    EXPECT_EQ(reply.body, json::array({{{"image", previews[0]["image"]}, {"label", "Playback"}, {"windowId", 0}},
                                       {{"image", previews[1]["image"]}, {"label", fullscreen}, {"windowId", first}},
                                       {{"image", previews[2]["image"]}, {"label", "Input #3"}, {"windowId", second}}})
                              .dump());
    // Each window's picture, in the window's own shape.
    const std::map<int64_t, double> aspects = {{red->id(), 400.0 / 300.0}, {blue->id(), 1.0}};
    for (size_t i = 1; i < 3; ++i)
        EXPECT_NEAR(imageAspect(previews[i]["image"]), aspects.at(previews[i]["windowId"].get<int64_t>()), 0.05)
            << i;

    // A request for one window gives its picture and its listed label.
    const auto one = json::parse(get("/previews?windowId=" + std::to_string(second)).body);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["label"], "Input #3");
    EXPECT_GT(imageAspect(one[0]["image"]), 0);

    // Streams of the playback, of a listed window and of one the listing
    // never saw.
    const auto late = openWindow(200, 100, 0x20d020);
    ASSERT_TRUE(is(post("/start", startBody("fake://playback", "p", true)), 200));
    for (const int64_t id : {first, late->id()})
        ASSERT_TRUE(is(post("/start", startBody("fake://window", "w" + std::to_string(id), false, id)), 200)) << id;

    const auto informations = byWindowId(json::parse(get("/streamInformations").body));
    ASSERT_EQ(informations.size(), 3u);
    EXPECT_EQ(informations.at(0)["label"], "Playback");
    EXPECT_EQ(informations.at(0)["roomId"], "p");
    EXPECT_EQ(informations.at(first)["label"], fullscreen);
    EXPECT_EQ(informations.at(first)["roomId"], "w" + std::to_string(first));
    EXPECT_EQ(informations.at(first)["url"], "fake://window");
    EXPECT_GT(imageAspect(informations.at(first)["image"]), 0);
    EXPECT_TRUE(informations.at(late->id())["label"].get<std::string>().starts_with("Input #"));

    // The playback leads; the windows follow in the stream map's own order,
    // and an unlabelled window is "Unknown".
    auto titles = statisticsTitles();
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0], "Playback");
    std::sort(titles.begin() + 1, titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Playback", fullscreen, "Unknown"}));

    // A window that is hidden while it streams reads as an error.
    late->unmap();
    const auto statuses = byWindowId(json::parse(get("/status").body));
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses.at(late->id()).dump(),
              json({{"audioEnabled", false},
                    {"outputBitrateKbps", -1},
                    {"roomId", "w" + std::to_string(late->id())},
                    {"status", "error"},
                    {"url", "fake://window"},
                    {"windowId", late->id()}})
                  .dump());
    EXPECT_NE(statuses.at(first)["status"], "error");
    // A hidden window is no longer offered.
    const auto gone = get("/previews?windowId=" + std::to_string(late->id()));
    EXPECT_TRUE(is(gone, 404)) << gone.statusLine;
    EXPECT_TRUE(says(gone, "Specified window ID not available"));
    EXPECT_TRUE(is(post("/stop"), 200));
}

} // namespace
