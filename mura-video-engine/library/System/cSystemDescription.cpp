/*
 * Collects facts about the computer when the object is constructed and renders them as JSON on
 * request. The constructor asks the platform layer for adapters, processor and system version, and
 * GStreamer's registry for an encoder, so GStreamer must be initialised before. toJson reads only
 * the stored members and makes no new queries.
 */
#include "System/cSystemDescription.h"

#include "System/GstRegistry.h"

#include "kel/platform/SystemInfo.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace zolv::kel {

namespace {

// Joins the processor's brand text from three CPUID leaves of 16 bytes each. It is empty when
// CPUID is unavailable or the highest extended leaf lies below the first brand leaf, in which case
// the loop does not run.
std::string readProcessorBrand()
{
    constexpr std::uint32_t highestLeafQuery = 0x80000000;
    constexpr std::uint32_t firstBrandLeaf = 0x80000002;
    constexpr std::uint32_t lastBrandLeaf = 0x80000004;

    auto highest = ::kel::platform::cpuid(highestLeafQuery);
    if (!highest)
        return {};
    // Only the three brand leaves matter; the ones above them would change
    // nothing, and an absurd highest leaf must not make this loop for ages.
    const std::uint32_t last = std::min((*highest)[0], lastBrandLeaf);
    // Zero-filled and larger than the 48 bytes that can be written, so the text always has a
    // terminator. A leaf that cannot be read leaves zeros, and the text ends there.
    std::array<char, 64> brand{};
    for (std::uint32_t leaf = firstBrandLeaf; leaf <= last; ++leaf) {
        auto registers = ::kel::platform::cpuid(leaf);
        // Leaf 0x80000003 is written at offset 16 and 0x80000004 at offset 32.
        if (registers)
            std::memcpy(brand.data() + 16 * (leaf - firstBrandLeaf), registers->data(), 16);
    }
    return std::string(brand.data());
}

// Gives a text such as Windows Version: 10.0 (Build 19041).
std::string describeOperatingSystem()
{
    const ::kel::platform::OsVersion os = ::kel::platform::osVersion();
    return os.name + " Version: " + std::to_string(os.major) + "." + std::to_string(os.minor)
        + " (Build " + std::to_string(os.build) + ")";
}

// Quotation marks and reverse solidi escaped, control characters as \u00XX,
// every other byte (UTF-8 sequences included) unchanged.
void appendJsonString(std::string& out, const std::string& text)
{
    out += '"';
    // The bytes must be unsigned: as signed values, UTF-8 bytes from 0x80 up would be negative and
    // taken for control characters.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned{c});
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

} // namespace

// The codes are those of Windows' processor architecture constants; a code not listed here gives
// unknown.
std::string processorArchitectureName(std::uint16_t code)
{
    switch (code) {
    case 0: return "x86";
    case 5: return "ARM";
    case 6: return "Intel Itanium-based";
    case 9: return "x64";
    case 12: return "ARM64";
    default: return "unknown";
    }
}

// nvidiaAvailable depends on the encoder element being registered, not on the adapter names.
cSystemDescription::cSystemDescription()
    : availableGPUs(::kel::platform::displayAdapterNames())
    , processorName(readProcessorBrand())
    , processorArchitecture(
          processorArchitectureName(static_cast<std::uint16_t>(::kel::platform::processorArchitecture())))
    , numberOfLogicalCores(::kel::platform::logicalProcessorCount())
    , nvidiaAvailable(hasElementFactory("nvcudah264enc"))
    , operatingSystem(describeOperatingSystem())
{
}

// Writes the keys in alphabetical order without spaces. Texts go through appendJsonString, while
// the core count and the flag are written bare.
std::string cSystemDescription::toJson() const
{
    std::string json = "{\"availableGPUs\":[";
    for (std::size_t i = 0; i < availableGPUs.size(); ++i) {
        // The comma goes before each name but the first, so an empty list gives [].
        if (i > 0)
            json += ',';
        appendJsonString(json, availableGPUs[i]);
    }
    json += "],\"numberOfLogicalCores\":";
    json += std::to_string(numberOfLogicalCores);
    json += ",\"nvidiaAvailable\":";
    json += nvidiaAvailable ? "true" : "false";
    json += ",\"operatingSystem\":";
    appendJsonString(json, operatingSystem);
    json += ",\"processorArchitecture\":";
    appendJsonString(json, processorArchitecture);
    json += ",\"processorName\":";
    appendJsonString(json, processorName);
    json += '}';
    return json;
}

} // namespace zolv::kel
