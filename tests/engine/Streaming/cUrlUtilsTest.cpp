/*
 * Pins the string results of the cUrlUtils functions with tables of input and expected output.
 * Functions that turn one string into another share the parameterised UrlText suite. Those that
 * return kinds, offsets, numbers, maps or lists, and those that edit their argument in place, have
 * tests with their own local data. The tests share no state, so they can run in any order. Several
 * expectations depend on one another: where the path starts, which varies with the scheme, also
 * decides what counts as query and what setPath replaces.
 */
#include "CaseText.h"
#include "Streaming/cUrlUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using zolv::kel::cUrlUtils;
using Kind = cUrlUtils::SchemeKind;

namespace {

// One text-valued operation applied to one input.
struct TextCase {
    // Only a label for messages. The function that runs is the one in apply, so both must be
    // changed together or a failure will name the wrong operation.
    const char* operation;
    // A std::function, so that static members of cUrlUtils and the wrapper streamidRemoved fit in
    // the same table.
    std::function<std::string(const std::string&)> apply;
    std::string input;
    std::string expected;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.operation << "(" << ::kel::test::quoted(c.input) << ")";
}

// Holds no state of its own; it exists to tie TextCase to TEST_P.
class UrlText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(UrlText, GivesExpectedText)
{
    // The parameter is owned by the test framework and outlives the test body, so a reference is
    // enough.
    const TextCase& c = GetParam();
    EXPECT_EQ(c.apply(c.input), c.expected) << c.operation << "(" << c.input << ")";
}

// Fixes the second argument of removeParameter, so that it matches the one-string signature of
// TextCase::apply.
std::string streamidRemoved(const std::string& url) { return cUrlUtils::removeParameter(url, "streamid"); }

INSTANTIATE_TEST_SUITE_P(
    UrlUtils, UrlText,
    ::testing::Values(
        TextCase{"getScheme", cUrlUtils::getScheme, "RTMP://h/app", "rtmp"},
        TextCase{"getScheme", cUrlUtils::getScheme, "rtsp+tcp://h:8554/x", "rtsp"},
        TextCase{"getSchemeSuffix", cUrlUtils::getSchemeSuffix, "rtsp+tcp://h:8554/x", "tcp"},
        TextCase{"getSchemeSuffix", cUrlUtils::getSchemeSuffix, "srt://h?x=a+b", ""},
        TextCase{"getScheme", cUrlUtils::getScheme, "a+b", "a"},
        TextCase{"getScheme", cUrlUtils::getScheme, "host/path", ""},
        TextCase{"getPath", cUrlUtils::getPath, "srt://h:9000?streamid=a/b", "srt://h:9000"},
        TextCase{"getQuery", cUrlUtils::getQuery, "srt://h:9000?streamid=a/b", "streamid=a/b"},
        TextCase{"getPath", cUrlUtils::getPath, "rtmp://h:1935/live/key?x=1", "live/key"},
        TextCase{"getQuery", cUrlUtils::getQuery, "rtmp://h:1935/live/key?x=1", "x=1"},
        TextCase{"getPathDirectory", cUrlUtils::getPathDirectory, "rtmp://h:1935/live/key?x=1", "live"},
        TextCase{"getPathDirectory", cUrlUtils::getPathDirectory, "rtmp://h/app", ""},
        TextCase{"getPathAndQuery", cUrlUtils::getPathAndQuery, "rtmp://h/live?x=1", "live?x=1"},
        TextCase{"getPathAndQuery", cUrlUtils::getPathAndQuery, "file:///tmp/x", "/tmp/x"},
        TextCase{"getQuery", cUrlUtils::getQuery, "rtmp://h?x=1", ""},
        TextCase{"getQueryWithSeparator", cUrlUtils::getQueryWithSeparator, "rtmp://h?x=1", "?x=1"},
        TextCase{"removeQuery", cUrlUtils::removeQuery, "rtmp://h/a?x=1?y", "rtmp://h/a"},
        TextCase{"removeQuery", cUrlUtils::removeQuery, "rtmp://h/a", "rtmp://h/a"},
        TextCase{"getPort", cUrlUtils::getPort, "rtmp://h/app", "1935"},
        TextCase{"getPort", cUrlUtils::getPort, "HTTPS://h/x", "443"},
        TextCase{"getPort", cUrlUtils::getPort, "http://h/x", "80"},
        TextCase{"getPort", cUrlUtils::getPort, "rtsp://h:/x", "554"},
        TextCase{"getPort", cUrlUtils::getPort, "srt://h:9000?streamid=a:b", "9000"},
        TextCase{"getPort", cUrlUtils::getPort, "srt://h?x=1", ""},
        TextCase{"getPort", cUrlUtils::getPort, "rtmp+x", "1935"},
        TextCase{"getHost", cUrlUtils::getHost, "rtsp://u:p@h:554/x", "h"},
        TextCase{"getUser", cUrlUtils::getUser, "rtsp://u:p@h:554/x", "u"},
        TextCase{"getPassword", cUrlUtils::getPassword, "rtsp://u:p@h:554/x", "p"},
        TextCase{"getUser", cUrlUtils::getUser, "rtsp://h:554/x", ""},
        TextCase{"getPassword", cUrlUtils::getPassword, "rtsp://h:554/x", ""},
        TextCase{"getHost", cUrlUtils::getHost, "srt://h?streamid=x", "h"},
        TextCase{"getHost", cUrlUtils::getHost, "file:///tmp/x", ""},
        TextCase{"getHost", cUrlUtils::getHost, "no-separator", ""},
        TextCase{"removeParameter", streamidRemoved, "srt://h:1?streamid=x&latency=20", "srt://h:1?latency=20"},
        TextCase{"removeParameter", streamidRemoved, "srt://h:1?a=1;streamid=x;b=2", "srt://h:1?a=1&b=2"},
        TextCase{"removeParameter", streamidRemoved, "srt://h:1?streamid=x", "srt://h:1"},
        TextCase{"removeParameter", streamidRemoved, "srt://h:1?streamidx=1", "srt://h:1?streamidx=1"},
        TextCase{"removeParameter", streamidRemoved, "srt://h:1", "srt://h:1"},
        // Mixed separators must keep every other parameter, the passphrase
        // above all.
        TextCase{"removeParameter", streamidRemoved, "srt://h?a=1&streamid=x;passphrase=p",
                 "srt://h?a=1&passphrase=p"},
        TextCase{"removeParameter", streamidRemoved, "srt://h?passphrase=p;streamid=x&a=1",
                 "srt://h?passphrase=p&a=1"},
        TextCase{"getEscapedUrl", cUrlUtils::getEscapedUrl, "rtmp://h/a b?k=x y&j=1", "rtmp://h/a%20b?j=1&k=x%20y"},
        TextCase{"getEscapedUrl", cUrlUtils::getEscapedUrl, "rtmp://h?k=v", ""},
        TextCase{"getEscapedUrl", cUrlUtils::getEscapedUrl, "rtmp://h/caf\xc3\xa9?k=a/b", "rtmp://h/caf%C3%A9?k=a%2Fb"},
        TextCase{"getFilteredQuery", cUrlUtils::getFilteredQuery, "srt://h?sessionsid=1&b=&a=2&peleg=3&x=4",
                 "a=2&b=&x=4"},
        TextCase{"toLower", cUrlUtils::toLower, "SRT://Host\xc3\x89", "srt://host\xc3\x89"},
        TextCase{"toUpper", cUrlUtils::toUpper, "srt://host\xc3\xa9", "SRT://HOST\xc3\xa9"}));

TEST(UrlUtils, SchemeKinds)
{
    // Case is ignored and a "+tcp" suffix does not change the kind. Variants fold into their
    // family, https into Http and rtmpe into Rtmp, but rtmps is expected as Other. An empty
    // scheme, as in "://h", is Other too.
    const std::pair<std::string, Kind> cases[] = {
        {"file:///x", Kind::File},     {"http://h", Kind::Http},       {"HTTPS://h", Kind::Http},
        {"RTMP://h/app", Kind::Rtmp},  {"rtmpe://h", Kind::Rtmp},      {"rtsp+tcp://h:8554/x", Kind::Rtsp},
        {"rtspt://h", Kind::Rtsp},     {"rtspu://h", Kind::Rtsp},      {"rtsps://h", Kind::Rtsp},
        {"tcp://h", Kind::Tcp},        {"udp://h", Kind::Udp},         {"SRT://h", Kind::Srt},
        {"fake://", Kind::Fake},       {"play://", Kind::Play},        {"snapshot://", Kind::Snapshot},
        {"rtmps://h/app", Kind::Other}, {"", Kind::Other},              {"://h", Kind::Other},
    };
    for (const auto& [url, kind] : cases)
        EXPECT_EQ(cUrlUtils::getSchemeKind(url), kind) << url;
}

TEST(UrlUtils, PathStart)
{
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"ab", 0},
        {"host/path", 0},
        {"srt://h:9000?streamid=a/b", 0},
        {"rtmps://h/app", 0}, // other schemes count as path entirely
        {"rtmp://h:1935/live/key?x=1", 14},
        {"file:///tmp/x", 7},
        {"rtmp://h?x=1", cUrlUtils::npos},
        {"://h/x", 5},
    };
    for (const auto& [url, start] : cases)
        EXPECT_EQ(cUrlUtils::getPathStart(url), start) << url;
}

TEST(UrlUtils, PortNumberReadsLikeAtoi)
{
    // As with atoi, leading blanks and a sign are accepted and reading stops at the first
    // non-digit, so "12ab" gives 12 and "ab" gives 0. Values beyond 32 bits are clamped to the
    // limits instead of wrapping. A URL with neither a port nor a scheme default gives 0. The
    // lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int.
    const std::pair<std::string, int32_t> cases[] = {
        {"srt://h:9000?x", 9000}, {"rtmp://h/app", 1935},  {"srt://h?x=1", 0},
        {"srt://h:12ab/x", 12},   {"srt://h:ab/x", 0},     {"srt://h:-7/x", -7},
        {"srt://h:+8/x", 8},      {"srt://h:\t 9/x", 9},
        {"srt://h:99999999999/x", 2147483647}, {"srt://h:-99999999999/x", -2147483647 - 1},
    };
    for (const auto& [url, port] : cases)
        EXPECT_EQ(cUrlUtils::getPortNumber(url), port) << url;
}

TEST(UrlUtils, QueryMapKeepsLastValueAndSkipsKeylessPieces)
{
    // The query splits at both ';' and '&' into a=1, b=, =c, d and a=2. The piece "=c" has no key
    // and "d" has no '=', so both are dropped; "b=" stays with an empty value, and the second a
    // overwrites the first.
    const cUrlUtils::QueryMap expected{{"a", "2"}, {"b", ""}};
    EXPECT_EQ(cUrlUtils::getQueryMap("srt://h:1?a=1;b=&=c&d&a=2"), expected);
    // Only the first '=' separates key and value, so the value is "x=y%20". Percent escapes are
    // not decoded, the case of the key is kept, and empty pieces between separators vanish.
    const cUrlUtils::QueryMap verbatim{{"K", "x=y%20"}};
    EXPECT_EQ(cUrlUtils::getQueryMap("srt://h?&&K=x=y%20;;"), verbatim);
}

TEST(UrlUtils, QueryListKeepsOrderAndRepetitions)
{
    // Same query as in the map test, but nothing is dropped or merged. A piece that lacks a key or
    // a value is stored whole as the key, including its '=', so "b=" is found under "b=" here and
    // under "b" in the map.
    const cUrlUtils::QueryList expected{{"a", "1"}, {"b=", ""}, {"=c", ""}, {"d", ""}, {"a", "2"}};
    EXPECT_EQ(cUrlUtils::getQueryList("srt://h:1?a=1;b=&=c&d&a=2"), expected);
}

TEST(UrlUtils, AddParameter)
{
    // The first parameter of a URL is introduced by '?', later ones by '&'.
    EXPECT_EQ(cUrlUtils::addParameter("srt://h:1?streamid=x", "maxbw", "-1"), "srt://h:1?streamid=x&maxbw=-1");
    // An empty value leaves out the '=' as well, unlike addParameters, which writes "b=".
    EXPECT_EQ(cUrlUtils::addParameter("srt://h:1", "k", ""), "srt://h:1?k");
    // An existing key is not replaced; the new pair is appended and both remain.
    EXPECT_EQ(cUrlUtils::addParameter("srt://h:1?k=1", "k", "2"), "srt://h:1?k=1&k=2");
}

TEST(UrlUtils, AddParameters)
{
    // With nothing to add, not even a '?' may appear.
    EXPECT_EQ(cUrlUtils::addParameters("srt://h:1", {}), "srt://h:1");
    // b is given first but a is written first: the output follows key order, not the order of the
    // call.
    EXPECT_EQ(cUrlUtils::addParameters("srt://h:1", {{"b", ""}, {"a", "1"}}), "srt://h:1?a=1&b=");
    EXPECT_EQ(cUrlUtils::addParameters("srt://h:1?x=1", {{"a", "1"}}), "srt://h:1?x=1&a=1");
}

TEST(UrlUtils, Setters)
{
    // The setters change the string they are given, so apply takes a mutable reference here
    // instead of returning a result as in TextCase.
    struct Case {
        std::function<void(std::string&)> apply;
        std::string input;
        std::string expected;
    };
    // setPort and setHost only replace a part that is already marked: "h:" with an empty port
    // accepts one, but a URL without the colon, or with an empty host, stays as it was. setPath
    // replaces everything from the path start on, query included. For srt that start is 0, so the
    // entire URL becomes "whole". An rtmp URL without a path gets the missing slash first.
    const Case cases[] = {
        {[](std::string& u) { cUrlUtils::setPort(u, "9001"); }, "srt://h:9000?streamid=x", "srt://h:9001?streamid=x"},
        {[](std::string& u) { cUrlUtils::setPort(u, "9001"); }, "srt://h?streamid=x", "srt://h?streamid=x"},
        {[](std::string& u) { cUrlUtils::setPort(u, "1"); }, "rtsp://h:/x", "rtsp://h:1/x"},
        {[](std::string& u) { cUrlUtils::setHost(u, "g"); }, "rtsp://u@h:554/x", "rtsp://u@g:554/x"},
        {[](std::string& u) { cUrlUtils::setHost(u, "g"); }, "rtsp:///x", "rtsp:///x"},
        {[](std::string& u) { cUrlUtils::setHost(u, "g"); }, "no-separator", "no-separator"},
        {[](std::string& u) { cUrlUtils::setPath(u, "live"); }, "rtmp://h", "rtmp://h/live"},
        {[](std::string& u) { cUrlUtils::setPath(u, "b?k=1"); }, "rtmp://h/a?x=1", "rtmp://h/b?k=1"},
        {[](std::string& u) { cUrlUtils::setPath(u, "whole"); }, "srt://h:1?streamid=x", "whole"},
    };
    for (const Case& c : cases) {
        // The setter works on a copy, which leaves the original input for the failure message.
        std::string url = c.input;
        c.apply(url);
        EXPECT_EQ(url, c.expected) << c.input;
    }
}

TEST(UrlUtils, EscapeCharacterDoublesExistingEscapes)
{
    // A backslash goes in front of each quote without regard to one already there: a"b\"c" becomes
    // a\"b\\"c\". Escaping the same text twice therefore changes it twice.
    std::string text = "a\"b\\\"c\"";
    cUrlUtils::escapeCharacter(text, '"');
    EXPECT_EQ(text, "a\\\"b\\\\\"c\\\"");
    // Here the escaped character is the escape character itself. Two backslashes must become
    // exactly four, so inserted ones must not be escaped again.
    std::string backslashes = "\\\\";
    cUrlUtils::escapeCharacter(backslashes, '\\');
    EXPECT_EQ(backslashes, "\\\\\\\\");
}

TEST(UrlUtils, TokenizeAppendsNonEmptyRuns)
{
    // The list starts with an entry to show that tokenize appends and does not clear. Leading,
    // doubled and trailing delimiters produce no empty tokens.
    cUrlUtils::TokenList tokens{"kept"};
    cUrlUtils::tokenize(",,a,b;;c,", tokens, ",;");
    EXPECT_EQ(tokens, (cUrlUtils::TokenList{"kept", "a", "b", "c"}));

    // One list collects three calls. Without delimiters the text is one token; empty text and text
    // made only of delimiters add nothing, so a single entry must remain.
    cUrlUtils::TokenList whole;
    cUrlUtils::tokenize("a,b", whole, "");
    cUrlUtils::tokenize("", whole, ",");
    cUrlUtils::tokenize(",,,", whole, ",");
    EXPECT_EQ(whole, (cUrlUtils::TokenList{"a,b"}));
}

} // namespace
