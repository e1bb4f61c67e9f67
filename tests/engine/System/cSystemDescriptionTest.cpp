/*
 * Tests the system description and its JSON form in two ways. A default-constructed object is
 * compared with what the system reports through uname, sysconf and /proc/cpuinfo, while objects
 * from describedAs hold fixed values, so their text can be compared byte by byte. Awkward names
 * are sent through the JSON library to show that escaping loses nothing. The NVIDIA flag follows
 * the GStreamer registry, which is shared by the whole process, so its positive case runs in a
 * child process.
 */
#include "System/GstRegistry.h"
#include "System/cSystemDescription.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

using zolv::kel::cSystemDescription;
using zolv::kel::hasElementFactory;
using zolv::kel::processorArchitectureName;

namespace {

std::string trimmed(const std::string& text)
{
    // For "  ab " the first non-blank is at 2 and the last at 3, giving a length of 3 - 2 + 1 = 2.
    // Text made only of blanks has no first position and is handled separately, since npos cannot
    // be used as a start.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string cpuinfoModelName()
{
    // Takes the first matching line, as the file repeats it per processor. The result is empty if
    // the file or the line is absent, and the caller then skips its comparison.
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0)
            return trimmed(line.substr(line.find(':') + 1));
    return {};
}

// A description with known contents, independent of this machine.
cSystemDescription describedAs(std::vector<std::string> gpus, std::string processor = "CPU")
{
    // Construction already fills in values of this machine, so all six fields must be overwritten
    // below. A new field needs its setter call here as well, or the exact text comparisons would
    // depend on the machine.
    cSystemDescription description;
    description.setAvailableGPUs(std::move(gpus));
    description.setNumberOfLogicalCores(8);
    description.setNvidiaAvailable(false);
    description.setOperatingSystem("Linux Version: 6.1 (Build 0)");
    description.setProcessorArchitecture("x64");
    description.setProcessorName(std::move(processor));
    return description;
}

TEST(cSystemDescription, ToJsonParsesIntoTheSixTypedKeysOnThisMachine)
{
    const cSystemDescription description;
    const nlohmann::json json = nlohmann::json::parse(description.toJson());

    ASSERT_TRUE(json.is_object());
    // With the six lookups by key below, the count makes sure that no further key has been added.
    EXPECT_EQ(json.size(), 6u);
    ASSERT_TRUE(json.at("availableGPUs").is_array());
    for (const auto& gpu : json.at("availableGPUs"))
        EXPECT_TRUE(gpu.is_string());
    // An unsigned JSON number; a quoted or negative count would fail here.
    EXPECT_TRUE(json.at("numberOfLogicalCores").is_number_unsigned());
    EXPECT_TRUE(json.at("nvidiaAvailable").is_boolean());
    EXPECT_TRUE(json.at("operatingSystem").is_string());
    EXPECT_TRUE(json.at("processorArchitecture").is_string());
    EXPECT_TRUE(json.at("processorName").is_string());

    EXPECT_EQ(json.at("numberOfLogicalCores").get<long>(), sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_EQ(json.at("nvidiaAvailable").get<bool>(), description.getNvidiaAvailable());

    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    const std::string os = json.at("operatingSystem").get<std::string>();
    EXPECT_TRUE(std::regex_match(os, std::regex(R"(Linux Version: \d+\.\d+ \(Build \d+\))"))) << os;
    const std::string release = system.release;
    // Keeps the release up to its second dot, so "6.1.0-13" is compared as "6.1".
    EXPECT_EQ(os.substr(0, os.find(" (")), "Linux Version: " + release.substr(0, release.find('.', release.find('.') + 1)));

#if defined(__x86_64__)
    EXPECT_EQ(json.at("processorArchitecture"), "x64");
    // The kernel reads the same brand-string leaves, trimming the blanks.
    const std::string cpuinfo = cpuinfoModelName();
    if (!cpuinfo.empty()) {
        // Brand strings may be padded with blanks, so both sides are compared without them.
        EXPECT_EQ(trimmed(json.at("processorName").get<std::string>()), cpuinfo);
    }
#endif
}

TEST(cSystemDescription, ToJsonHasTheExactCompactShape)
{
    // The delimiter j is needed because the text contains )" after "Build 0", which would end a
    // plain raw string. Keys are expected in alphabetical order and without any blanks between
    // tokens.
    const std::string tail = R"j("numberOfLogicalCores":8,"nvidiaAvailable":false,)j"
                             R"j("operatingSystem":"Linux Version: 6.1 (Build 0)",)j"
                             R"j("processorArchitecture":"x64","processorName":"CPU"})j";
    EXPECT_EQ(describedAs({}).toJson(), R"({"availableGPUs":[],)" + tail);
    EXPECT_EQ(describedAs({"GPU A"}).toJson(), R"({"availableGPUs":["GPU A"],)" + tail);
    // Two equal cards stay two entries, in the order given.
    EXPECT_EQ(describedAs({"GPU A", "GPU A", "B"}).toJson(), R"({"availableGPUs":["GPU A","GPU A","B"],)" + tail);

    cSystemDescription withNvidia = describedAs({});
    withNvidia.setNvidiaAvailable(true);
    // The largest 32-bit unsigned value, which would come out as -1 if it passed through a signed
    // type.
    withNvidia.setNumberOfLogicalCores(4294967295u);
    EXPECT_NE(withNvidia.toJson().find(R"("numberOfLogicalCores":4294967295,"nvidiaAvailable":true,)"),
              std::string::npos);
}

TEST(cSystemDescription, AwkwardNamesRoundTrip)
{
    // The name with an embedded NUL gives its length, 3 + 1 + 4 = 8, because construction from a
    // plain literal would stop after "nul". The list also covers quotes, backslashes, control
    // characters, multi-byte UTF-8 and an empty name.
    const std::string names[] = {
        "Quote \" inside",   "Back\\slash\\",       "tab\tnew\nline\rcr", std::string("nul\0byte", 8),
        "\x01\x1f escapes", "UTF-8 Grafik \xc3\xa4\xe2\x82\xac", "\"\\\"", "",
    };
    for (const std::string& name : names) {
        // The name is used both inside the array and as a plain value, so both ways of writing a
        // string are covered.
        const cSystemDescription description = describedAs({name, "plain"}, name);
        const std::string text = description.toJson();
        nlohmann::json json;
        ASSERT_NO_THROW(json = nlohmann::json::parse(text)) << text;
        EXPECT_EQ(json.at("availableGPUs").at(0).get<std::string>(), name);
        EXPECT_EQ(json.at("availableGPUs").at(1).get<std::string>(), "plain");
        EXPECT_EQ(json.at("processorName").get<std::string>(), name);
        // The length 4 keeps the NUL in the set of searched characters. No raw control character
        // of this set may appear in the output, even if the name holds it.
        EXPECT_EQ(text.find_first_of(std::string("\n\r\t\0", 4)), std::string::npos) << "one line";
    }
    // Control characters use the \u form, not the short escapes.
    EXPECT_NE(describedAs({"a\nb"}).toJson().find(R"("a\u000ab")"), std::string::npos);
}

TEST(cSystemDescription, ArchitectureNamesByCode)
{
    // Besides the named codes, this tries gaps between them, 1 and 10, and the largest 16-bit
    // value; each must fall back to "unknown" and not to a neighbour.
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0, "x86"}, {5, "ARM"}, {6, "Intel Itanium-based"}, {9, "x64"}, {12, "ARM64"},
        {10, "unknown"}, {1, "unknown"}, {0xffff, "unknown"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(processorArchitectureName(code), name) << code;
}

TEST(cSystemDescription, GettersAndSettersKeepValues)
{
    cSystemDescription description = describedAs({"G"}, "Brand");
    EXPECT_EQ(description.getProcessorName(), "Brand");
    EXPECT_EQ(description.getProcessorArchitecture(), "x64");
    EXPECT_EQ(description.getOperatingSystem(), "Linux Version: 6.1 (Build 0)");
    EXPECT_EQ(description.getNumberOfLogicalCores(), 8u);
    EXPECT_FALSE(description.getNvidiaAvailable());
}

// Registering a factory cannot be undone, so the positive case runs in a
// child process of its own.
TEST(cSystemDescriptionDeathTest, NvidiaAvailableFollowsTheRegistry)
{
    // In this style the child starts the test program afresh and runs this test again up to the
    // death statement, instead of continuing from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With a real encoder registered the flag would be true from the start, and the negative check
    // below could not hold.
    if (hasElementFactory("nvcudah264enc"))
        GTEST_SKIP() << "a real NVIDIA encoder is registered here";
    EXPECT_FALSE(cSystemDescription().getNvidiaAvailable());
    // The child registers a plain bin under the encoder's name, which is enough because only the
    // name is looked up. Its exit code carries the answer back, 0 for available, and the parent's
    // registry stays unchanged.
    EXPECT_EXIT(
        {
            gst_element_register(nullptr, "nvcudah264enc", GST_RANK_NONE, GST_TYPE_BIN);
            std::exit(cSystemDescription().getNvidiaAvailable() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
