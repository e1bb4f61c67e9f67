/*
 * Turns clock times into text, edits strings, and wraps a few GStreamer and NDI calls for the rest
 * of the engine. The functions keep no state between calls. The time functions share one
 * convention: the largest 64-bit value means unset and is tested before any arithmetic.
 * probeNdiRuntime passes the version text it finds through ndiVersionSuffix.
 */
#include "System/EngineUtils.h"

#include "System/StaticPlugins.h"
#include "kel/platform/SharedLibrary.h"

#include <gst/gst.h>

#include <array>
#include <cstdio>
#include <limits>

namespace zolv::kel {

namespace {

constexpr uint64_t unsetTime = std::numeric_limits<uint64_t>::max();
constexpr uint64_t nsPerSecond = 1'000'000'000;
constexpr uint64_t nsPerHundredth = 10'000'000;

} // namespace

// Each field is cut, not rounded: 3,661,259,000,000 ns gives 1:01:01.25. The hours take no modulo,
// and even the largest time has about five million of them, so the cast loses nothing.
std::string formatDuration(uint64_t ns)
{
    unsigned hours = 99, minutes = 99, seconds = 99, hundredths = 99;
    if (ns != unsetTime) {
        hours = static_cast<uint32_t>(ns / (3600 * nsPerSecond));
        minutes = static_cast<unsigned>((ns / (60 * nsPerSecond)) % 60);
        seconds = static_cast<unsigned>((ns / nsPerSecond) % 60);
        hundredths = static_cast<unsigned>((ns % nsPerSecond) / nsPerHundredth);
    }
    std::array<char, 100> text{};
    std::snprintf(text.data(), text.size(), "%u:%02u:%02u.%02u", hours, minutes, seconds, hundredths);
    return text.data();
}

// Going through text cuts the value to whole hundredths, so 59.999 s gives 59.99 and not 60.
float formatSecondsText(uint64_t ns)
{
    unsigned seconds = 0, hundredths = 0;
    if (ns != unsetTime) {
        seconds = static_cast<unsigned>((ns / nsPerSecond) % 60);
        hundredths = static_cast<unsigned>((ns % nsPerSecond) / nsPerHundredth);
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%02u.%02u", seconds, hundredths);
    return std::stof(text.data());
}

std::string formatLocalIsoTime(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    std::array<char, 64> text{};
    // strftime returns the length written, or 0 when the text does not fit, which would give an
    // empty string.
    const size_t length = std::strftime(text.data(), text.size(), "%FT%T%z", &local);
    return std::string(text.data(), length);
}

std::string replaceAll(const std::string& source, const std::string& pattern,
                       const std::string& replacement)
{
    // An empty pattern would be found at the same position again and again, and the loop would not
    // end.
    if (pattern.empty())
        return source;
    std::string result;
    result.reserve(source.size());
    size_t from = 0;
    for (size_t at = source.find(pattern); at != std::string::npos; at = source.find(pattern, from)) {
        result.append(source, from, at - from).append(replacement);
        // The search resumes after the match in the source, so replacement text is not scanned
        // again: aa replaced by b turns aaa into ba.
        from = at + pattern.size();
    }
    return result.append(source, from, std::string::npos);
}

std::string ndiVersionSuffix(const std::string& versionText)
{
    constexpr size_t suffixLength = 7;
    // The length test comes first because the unsigned subtraction would wrap for a shorter text.
    return versionText.size() < suffixLength ? std::string() : versionText.substr(versionText.size() - suffixLength);
}

bool probeNdiRuntime(std::string* version)
{
    const auto library = ::kel::platform::SharedLibrary::open(::kel::platform::ndiRuntimeFileName());
    if (!library)
        return false;
    using VersionFunction = const char* (*)();
    const auto ndiVersion = reinterpret_cast<VersionFunction>(library.symbol("NDIlib_version"));
    if (!ndiVersion)
        return false;
    const char* text = ndiVersion();
    // Written only on success; a null version text still counts as a found runtime and gives an
    // empty string. The copy is made while library is in scope.
    if (version)
        *version = ndiVersionSuffix(text ? text : "");
    return true;
}

GstFlowReturn pushAppSrcBuffer(GstElement* appsrc, GstBuffer* buffer)
{
    // Stays the result when there is no source; otherwise the signal stores its own return value
    // here.
    GstFlowReturn flow = GST_FLOW_ERROR;
    if (appsrc)
        g_signal_emit_by_name(appsrc, "push-buffer", buffer, &flow);
    return flow;
}

void initGStreamerForTests(int* argc, char*** argv)
{
    // GStreamer reads this variable in gst_init, so it must be set before; TRUE overrides a value
    // from the environment.
    g_setenv("GST_DEBUG", "0", TRUE);
    gst_init(argc, argv);
    gst_init_static_plugins();
    g_test_init(argc, argv, nullptr);
}

} // namespace zolv::kel
