#include "Streaming/cUrlUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using zolv::kel::cUrlUtils;

namespace {

struct DomainCase {
    std::string host;
    std::string domain;
    bool isIpAddress;
};

void expectDomains(const std::vector<DomainCase>& cases)
{
    for (const DomainCase& c : cases) {
        bool isIpAddress = !c.isIpAddress;
        EXPECT_EQ(cUrlUtils::getDomain(c.host, isIpAddress), c.domain) << c.host;
        EXPECT_EQ(isIpAddress, c.isIpAddress) << c.host;
    }
}

TEST(cUrlUtilsDomain, ClassifiesHosts)
{
    expectDomains({
        {"Cam.Stage.Co.UK", "stage.co.uk", false},
        {"node.museum", "node.museum", false},
        {"shop.xn--p1ai", "shop.xn--p1ai", false},
        {"a.b.c", "a.b.c", false},
        {"localhost", "localhost", false},
        {"studio.local", "local", false},
        {"stage.co.uk.", "stage.co.uk.", false},
        {"10.0.0.1", "IP Address", true},
        {"256.1.1.1", "1", false},
        {"FE80::1", "IP Address", true},
        {"[::1]", "[::1]", false},
        {"", "", false},
        {"WWW.Example.COM", "example.com", false},
        {"live.stream.tv", "stream.tv", false},
        {"a..com", ".com", false}, // the empty label is no top-level domain
        {".com", ".com", false},
    });
}

TEST(cUrlUtilsDomain, RecognisesIpLiterals)
{
    expectDomains({
        {"0.0.0.0", "IP Address", true},
        {"255.255.255.255", "IP Address", true},
        {"127.0.0.1", "IP Address", true},
        {"192.168.001.1", "1", false},    // leading zero
        {"1.2.3", "3", false},            // three numbers only
        {"1.2.3.4.5", "5", false},
        {"::", "IP Address", true},
        {"::1", "IP Address", true},
        {"2001:db8::8a2e:370:7334", "IP Address", true},
        {"2001:DB8:0:0:0:0:0:1", "IP Address", true},
        {"1:2:3:4:5:6:7:8", "IP Address", true},
        {"::ffff:192.0.2.128", "IP Address", true},
        {"1:2:3:4:5:6:1.2.3.4", "IP Address", true},
        {"1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8:9", false},
        {"12345::1", "12345::1", false},
        {"fe80::1%eth0", "fe80::1%eth0", false},
    });
}

TEST(cUrlUtilsDomain, TopLevelDomainTableHoldsItsEntries)
{
    const auto begin = std::begin(cUrlUtils::topLevelDomains);
    const auto end = std::end(cUrlUtils::topLevelDomains);
    ASSERT_EQ(end - begin, 314);
    EXPECT_EQ(*(end - 1), "");
    EXPECT_TRUE(std::is_sorted(begin, end - 1));
    EXPECT_EQ(std::adjacent_find(begin, end - 1), end - 1) << "no repeats";
    auto count = [&](auto predicate) { return std::count_if(begin, end - 1, predicate); };
    EXPECT_EQ(count([](const std::string& e) { return e.size() == 2; }), 249);
    EXPECT_EQ(count([](const std::string& e) { return e.size() == 3; }), 12);
    EXPECT_EQ(count([](const std::string& e) { return e.size() >= 4 && e.rfind("XN--", 0) != 0; }), 10);
    EXPECT_EQ(count([](const std::string& e) { return e.rfind("XN--", 0) == 0; }), 42);
    EXPECT_EQ(*begin, "AC");
    EXPECT_EQ(*(end - 2), "ZW");
}

TEST(cUrlUtilsDomain, TopLevelDomainPatternNamesTheLongEntries)
{
    const std::string pattern = cUrlUtils::buildTopLevelDomainPattern();
    EXPECT_EQ(pattern.rfind("^([A-Z][A-Z]?[A-Z]?|AERO|ARPA|ASIA|COOP|INFO|JOBS|MOBI|MUSEUM|NAME|TRAVEL|"
                            "XN--0ZWM56D|XN--11B5BS3A9AJ6G|",
                            0),
              0u)
        << pattern;
    EXPECT_TRUE(pattern.ends_with("|XN--YGBI2AMMX|XN--ZCKZAH)$")) << pattern;
    EXPECT_EQ(std::count(pattern.begin(), pattern.end(), '|'), 52);
}

TEST(cUrlUtilsDomain, ConcurrentFirstCallsAgree)
{
    std::vector<std::string> results(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] {
            bool isIpAddress = false;
            results[i] = cUrlUtils::getDomain(i % 2 ? "Cam.Stage.Co.UK" : "::1", isIpAddress);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], i % 2 ? "stage.co.uk" : "IP Address");
}

} // namespace
