/*
 * Describes the machine: architecture, processor count, CPUID registers, system version and
 * display adapters. The public functions fetch raw facts from uname, sysconf or sysfs, and the
 * linux_detail functions turn them into results from arguments alone, so they also work on other
 * strings and directories. Adapter names take two passes: sysfs gives the numeric ids, then one
 * read of the PCI id database gives their names.
 */
#include "kel/platform/SystemInfo.h"
#include "kel/platform/linux/SystemInfoLinux.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kel::platform {

namespace linux_detail {
namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clips to the text's length, so a text shorter than the prefix compares unequal
    // instead of being read past its end.
    return text.substr(0, prefix.size()) == prefix;
}

// Leading decimal digits of text; 0 when it starts with none.
std::uint32_t leadingNumber(std::string_view text)
{
    // from_chars leaves the value untouched on failure, so a number too large for 32 bits also
    // gives 0.
    std::uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A hexadecimal number with an optional "0x" and trailing white space.
std::optional<std::uint32_t> parseHex(std::string_view text)
{
    if (startsWith(text, "0x") || startsWith(text, "0X"))
        text.remove_prefix(2);
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc{} || end == text.data())
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> readHexFile(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    return parseHex(line);
}

struct PciDevice {
    std::uint16_t vendor;
    std::uint16_t device;
};

using PciNames = std::map<std::pair<std::uint16_t, std::uint16_t>, std::string>;

// "vendor device" names of the wanted devices, read from the PCI id database:
// vendor lines start in column 0, their device lines with one tab; deeper
// lines (subsystems) and the class section after the vendors are skipped.
PciNames lookUpPciNames(const std::filesystem::path& idsFile, const std::vector<PciDevice>& wanted)
{
    PciNames names;
    std::ifstream in(idsFile);
    std::string line;
    int vendor = -1; // the wanted vendor whose device lines follow, or -1
    std::string vendorName;
    auto isWantedVendor = [&](std::uint16_t id) {
        return std::any_of(wanted.begin(), wanted.end(), [id](const PciDevice& d) { return d.vendor == id; });
    };
    // An id line is four hex digits, two spaces and the name.
    auto splitIdLine = [](std::string_view text) -> std::optional<std::pair<std::uint16_t, std::string>> {
        // "12ab  Name" splits into 0x12ab and "Name"; the minimum of 7 characters leaves at least
        // one for the name.
        if (text.size() < 7 || text.substr(4, 2) != "  ")
            return std::nullopt;
        auto id = parseHex(text.substr(0, 4));
        if (!id)
            return std::nullopt;
        return std::pair{static_cast<std::uint16_t>(*id), std::string(text.substr(6))};
    };
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Only the class section has a "C" followed by a space in column 0; a vendor id starting
        // with c has another hex digit there.
        if (startsWith(line, "C "))
            break;
        if (line[0] != '\t') {
            // Reset on every unindented line, so the device lines of an unwanted vendor are not
            // credited to the wanted vendor before it.
            vendor = -1;
            if (auto entry = splitIdLine(line); entry && isWantedVendor(entry->first)) {
                vendor = entry->first;
                vendorName = entry->second;
            }
            continue;
        }
        if (vendor < 0 || startsWith(line, "\t\t"))
            continue;
        // Stores every device of a wanted vendor, not just the wanted ones; the caller picks by
        // the exact pair. Dropping the leading tab puts the id where splitIdLine expects it.
        if (auto entry = splitIdLine(std::string_view(line).substr(1)))
            names.emplace(std::pair{static_cast<std::uint16_t>(vendor), entry->first}, vendorName + " " + entry->second);
    }
    return names;
}

} // namespace

ProcessorArchitecture architectureFromMachine(std::string_view machine)
{
    if (machine == "x86_64" || machine == "amd64")
        return ProcessorArchitecture::X64;
    // Matches i386 to i686 by the digit in the second position.
    if (machine == "x86" || (machine.size() == 4 && machine[0] == 'i' && machine[1] >= '3'
                             && machine[1] <= '6' && machine.substr(2) == "86"))
        return ProcessorArchitecture::X86;
    // Must come before the "arm" prefix test, which "arm64" would also satisfy; "armv7l" passes on
    // to that one.
    if (startsWith(machine, "aarch64") || machine == "arm64")
        return ProcessorArchitecture::Arm64;
    if (startsWith(machine, "arm"))
        return ProcessorArchitecture::Arm;
    return ProcessorArchitecture::Unknown;
}

OsVersion osVersionFromRelease(std::string_view release)
{
    OsVersion version{"Linux"};
    std::uint32_t* fields[] = {&version.major, &version.minor, &version.build};
    // "6.8.0-45-generic" gives 6, 8 and 0, since leadingNumber stops at the first character that
    // is no digit. A release of "6.8" ends the loop after two fields and the third keeps its
    // initial value.
    for (std::uint32_t* field : fields) {
        *field = leadingNumber(release);
        auto dot = release.find('.');
        if (dot == std::string_view::npos)
            break;
        release.remove_prefix(dot + 1);
    }
    return version;
}

std::vector<std::string> pciDisplayAdapterNames(
    const std::filesystem::path& devicesDir, const std::filesystem::path& idsFile)
{
    constexpr std::uint32_t displayClass = 0x03;
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    // With an unreadable or absent directory the iterator equals the end, so the result is an
    // empty list.
    for (const auto& entry : std::filesystem::directory_iterator(devicesDir, error))
        entries.push_back(entry.path());
    // Directory names are fixed-width bus addresses, so text order is bus order.
    std::sort(entries.begin(), entries.end());

    std::vector<PciDevice> adapters;
    for (const auto& dir : entries) {
        auto pciClass = readHexFile(dir / "class");
        auto vendor = readHexFile(dir / "vendor");
        auto device = readHexFile(dir / "device");
        // The class value holds base class, subclass and interface in one byte each: 0x030200
        // shifted right by 16 is 0x03, a display device of whatever subclass.
        if (!pciClass || !vendor || !device || (*pciClass >> 16) != displayClass)
            continue;
        adapters.push_back({static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*device)});
    }

    // The database is not read when there is nothing to name. If it cannot be opened, the map
    // stays empty and each adapter is listed by its ids.
    const PciNames known = adapters.empty() ? PciNames{} : lookUpPciNames(idsFile, adapters);
    std::vector<std::string> names;
    for (const PciDevice& adapter : adapters) {
        if (auto found = known.find({adapter.vendor, adapter.device}); found != known.end()) {
            names.push_back(found->second);
            continue;
        }
        char ids[16];
        // Ids are padded to four digits, so 0x12 and 0xab give "0012:00ab": nine characters and
        // the terminator. Two equal adapters yield two equal names.
        std::snprintf(ids, sizeof ids, "%04x:%04x", unsigned{adapter.vendor}, unsigned{adapter.device});
        names.emplace_back(ids);
    }
    return names;
}

} // namespace linux_detail

ProcessorArchitecture processorArchitecture()
{
    utsname system{};
    if (uname(&system) != 0)
        return ProcessorArchitecture::Unknown;
    return linux_detail::architectureFromMachine(system.machine);
}

std::uint32_t logicalProcessorCount()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which becomes 0, meaning unknown.
    return count > 0 ? static_cast<std::uint32_t>(count) : 0;
}

std::optional<std::array<std::uint32_t, 4>> cpuid(std::uint32_t leaf)
{
#if defined(__x86_64__) || defined(__i386__)
    std::array<std::uint32_t, 4> registers{};
    // Asks for subleaf 0; the array holds EAX, EBX, ECX and EDX in that order.
    __cpuid_count(leaf, 0, registers[0], registers[1], registers[2], registers[3]);
    return registers;
#else
    (void)leaf;
    return std::nullopt;
#endif
}

OsVersion osVersion()
{
    utsname system{};
    if (uname(&system) != 0)
        return OsVersion{"Linux"};
    return linux_detail::osVersionFromRelease(system.release);
}

std::vector<std::string> displayAdapterNames()
{
    return linux_detail::pciDisplayAdapterNames(linux_detail::pciDevicesDir, linux_detail::pciIdsFile);
}

} // namespace kel::platform
