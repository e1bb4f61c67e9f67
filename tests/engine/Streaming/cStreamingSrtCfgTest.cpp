#include "CaseText.h"
#include "Streaming/cStreamingSrtCfg.h"
#include "System/cGstPtr.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

using zolv::kel::cStreamingSrtCfg;

namespace {

const std::string server = "srt://127.0.0.1:9000";

struct SrtCase {
    std::string query; // behind the server
    std::string uri;   // behind the server; empty: uri and url empty
    std::string streamId;
    int32_t maxbw;
    bool accepted;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const SrtCase& c, std::ostream* os)
{
    *os << ::kel::test::quoted(c.query) << " " << ::kel::test::quoted(c.uri);
}

class SrtAddress : public ::testing::TestWithParam<SrtCase>
{
};

TEST_P(SrtAddress, IsCheckedAndSplit)
{
    const SrtCase& c = GetParam();
    cStreamingSrtCfg srt;
    const std::string address = server + c.query;
    EXPECT_EQ(srt.setUrl(address), c.accepted);
    EXPECT_EQ(srt.getStreamId(), c.streamId);
    EXPECT_EQ(srt.getMaxbw(), c.maxbw);
    if (c.uri.empty()) {
        EXPECT_EQ(srt.description(), "");
    } else {
        // The configuration is usable even when maxbw could not be read.
        EXPECT_EQ(srt.description(), "mpegtsmux alignment=7 name=muxer ! srtsink uri=" + server + c.uri +
                                         " streamid=" + c.streamId + " name=streaming-out-element");
    }
}

INSTANTIATE_TEST_SUITE_P(
    SrtTable, SrtAddress,
    ::testing::Values(
        SrtCase{"?streamid=abc", "?maxbw=-1", "abc", -1, true},
        SrtCase{"?streamid=abc&maxbw=1000", "?maxbw=1000", "abc", 1000, true},
        SrtCase{"?latency=200&streamid=a&streamid=b", "?latency=200&maxbw=-1", "b", -1, true},
        SrtCase{"?streamid=a;maxbw=5", "?maxbw=5", "a", 5, true},
        SrtCase{"?streamid=a&maxbw=12abc", "?maxbw=12abc", "a", 12, true},
        SrtCase{"?streamid=a&maxbw=-2147483648", "?maxbw=-2147483648", "a", -2147483647 - 1, true},
        SrtCase{"?streamid=a&maxbw=+7", "?maxbw=+7", "a", 7, true},
        SrtCase{"?streamid=a&maxbw=fast", "?maxbw=fast", "a", -1, false},
        SrtCase{"?streamid=a&maxbw=99999999999", "?maxbw=99999999999", "a", -1, false},
        SrtCase{"?streamid=a&maxbw=2147483648", "?maxbw=2147483648", "a", -1, false},
        SrtCase{"?streamid=a&maxbw=", "?maxbw=", "a", -1, false},
        SrtCase{"?streamid=a&maxbw=+-3", "?maxbw=+-3", "a", -1, false},
        SrtCase{"?streamid=a&maxbw=-", "?maxbw=-", "a", -1, false},
        SrtCase{"?streamid=#!::r=live/feed,m=publish", "?maxbw=-1", "#!::r=live/feed,m=publish", -1, true},
        // A passphrase behind a ';' must stay in the uri, or the stream
        // would leave unencrypted.
        SrtCase{"?a=1&streamid=x;passphrase=p0123456789", "?a=1&passphrase=p0123456789&maxbw=-1", "x", -1, true},
        SrtCase{"", "", "", -1, false},
        SrtCase{"?streamid=", "", "", -1, false},
        SrtCase{"?StreamId=abc", "", "", -1, false},
        SrtCase{"?streamid=my stream", "", "", -1, false},
        SrtCase{"?streamid=a\"b", "", "", -1, false},
        SrtCase{"?streamid=a\x01", "", "", -1, false}));

TEST(SrtAddressCheck, CapitalSchemePassesAndTheSinkGetsItInLowerCase)
{
    cStreamingSrtCfg srt;
    EXPECT_TRUE(srt.setUrl("SRT://Host:9000?streamid=abc"));
    EXPECT_EQ(srt.getStreamId(), "abc");
    // srtsink refuses "SRT:" and would fall back to listening on its default.
    EXPECT_EQ(srt.description(), "mpegtsmux alignment=7 name=muxer ! srtsink uri=srt://Host:9000?maxbw=-1"
                                 " streamid=abc name=streaming-out-element");
}

// Servers srtsink cannot read, or reads as "listen on every interface".
class UnusableServer : public ::testing::TestWithParam<std::string>
{
};

TEST_P(UnusableServer, IsRefusedLikeAnAddressWithoutStreamId)
{
    cStreamingSrtCfg srt;
    ASSERT_TRUE(srt.setUrl("srt://h:1?streamid=abc&maxbw=10"));
    EXPECT_FALSE(srt.setUrl(GetParam() + "?streamid=x"));
    EXPECT_EQ(srt.description(), "");
    EXPECT_EQ(srt.getStreamId(), "");
    EXPECT_EQ(srt.getMaxbw(), -1);
}

INSTANTIATE_TEST_SUITE_P(SrtServers, UnusableServer,
    ::testing::Values("srt://127.0.0.1:abc", "srt://127.0.0.1:-1", "srt://[::1", "srt://", "srt://h:1:2",
        "srt://:9000", "srt://h:65536", "srt://h:99999999999"));

// GStreamer's own URI parser, which srtsink reads its uri with, is the judge:
// an address is taken exactly when it names a host and a port srtsink can use.
TEST(SrtAddressCheck, AgreesWithTheParserSrtsinkUses)
{
    for (const std::string server :
         {"srt://h:9000", "srt://h", "srt://h:", "srt://h:00009000", "srt://[::1]", "srt://[::1]:9000",
             "srt://[::1]:", "srt://[]:5", "srt://u@:5", "srt://u@h:5", "srt://a@b@h:5", "srt://h:5/", "srt://h/p:5",
             "srt://[::1]x:5", "srt://[::1", "srt://h:1:2", "srt://:9000", "srt://", "srt://h:65535",
             "srt://h:65536", "srt://h:-1", "srt://h:abc", "srt://h:99999999999", "SRT://H:5"}) {
        const std::string address = server + "?streamid=x";
        std::string lower = address;
        for (std::size_t i = 0; i < lower.size() && lower[i] != ':'; ++i)
            lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
        const zolv::kel::cGstPtr<GstUri> parsed(gst_uri_from_string(lower.c_str()));
        const bool readable = parsed && gst_uri_get_host(parsed.get()) && *gst_uri_get_host(parsed.get()) &&
                              gst_uri_get_port(parsed.get()) <= 65535;
        cStreamingSrtCfg srt;
        EXPECT_EQ(srt.setUrl(address), readable) << address;
    }
}

TEST(SrtAddressCheck, ReadableServersStayAccepted)
{
    for (const char* address : {"srt://[::1]:9000?streamid=x", "srt://h?streamid=x", "srt://user@h:5?streamid=x",
             "srt://h:65535?streamid=x"}) {
        cStreamingSrtCfg srt;
        EXPECT_TRUE(srt.setUrl(address)) << address;
        EXPECT_NE(srt.description(), "") << address;
    }
}

TEST(SrtAddressCheck, OtherSchemeLeavesEarlierSettingsAlone)
{
    cStreamingSrtCfg srt;
    ASSERT_TRUE(srt.setUrl("srt://h:1?streamid=abc&maxbw=10"));
    const std::string before = srt.description();
    EXPECT_FALSE(srt.setUrl("rtmp://h/app?streamid=x"));
    EXPECT_FALSE(srt.setUrl("srtx://h?streamid=x"));
    EXPECT_EQ(srt.description(), before);
    EXPECT_EQ(srt.getStreamId(), "abc");
    EXPECT_EQ(srt.getMaxbw(), 10);
}

TEST(SrtAddressCheck, UnsafeAddressClearsEarlierSettings)
{
    cStreamingSrtCfg srt;
    ASSERT_TRUE(srt.setUrl("srt://h:1?streamid=abc&maxbw=10"));
    EXPECT_FALSE(srt.setUrl("rtmp://h/a b"));
    EXPECT_EQ(srt.description(), "");
    EXPECT_EQ(srt.getStreamId(), "");
    EXPECT_EQ(srt.getMaxbw(), -1);
}

TEST(SrtAddressCheck, SecondAddressReplacesAllFields)
{
    cStreamingSrtCfg srt;
    ASSERT_TRUE(srt.setUrl("srt://h:1?streamid=abc&maxbw=10"));
    ASSERT_TRUE(srt.setUrl("srt://g:2?streamid=def"));
    EXPECT_EQ(srt.getStreamId(), "def");
    EXPECT_EQ(srt.getMaxbw(), -1);
    EXPECT_EQ(srt.description(), "mpegtsmux alignment=7 name=muxer ! srtsink uri=srt://g:2?maxbw=-1"
                                 " streamid=def name=streaming-out-element");
    // A refused one empties them all again.
    EXPECT_FALSE(srt.setUrl("srt://g:2?latency=1"));
    EXPECT_EQ(srt.getStreamId(), "");
    EXPECT_EQ(srt.description(), "");
}

} // namespace
