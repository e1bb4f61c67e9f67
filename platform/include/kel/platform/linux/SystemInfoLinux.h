#pragma once

// The Linux sources of the system facts, split out so tests can feed them.

#include "kel/platform/SystemInfo.h"

#include <filesystem>
#include <string_view>

namespace kel::platform::linux_detail {

// Architecture from the machine field of uname ("x86_64", "aarch64", ...).
ProcessorArchitecture architectureFromMachine(std::string_view machine);

// Major, minor and patch numbers of a kernel release ("6.1.0-18-amd64").
OsVersion osVersionFromRelease(std::string_view release);

inline const std::filesystem::path pciDevicesDir{"/sys/bus/pci/devices"};
inline const std::filesystem::path pciIdsFile{"/usr/share/misc/pci.ids"};

// PCI display-class devices below devicesDir, ordered by bus address, named
// "vendor device" from the PCI id database, or "vvvv:dddd" where it has no name.
std::vector<std::string> pciDisplayAdapterNames(
    const std::filesystem::path& devicesDir, const std::filesystem::path& idsFile);

} // namespace kel::platform::linux_detail
