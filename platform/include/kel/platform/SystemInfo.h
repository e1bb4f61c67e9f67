#pragma once

// Facts about the computer: processor, operating system, display adapters.
// Every query answers something; what cannot be found is left empty or 0.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kel::platform {

// Processor architecture codes as Windows numbers them; the engine names
// architectures by these codes on every platform.
enum class ProcessorArchitecture : std::uint16_t {
    X86 = 0,
    Arm = 5,
    Itanium = 6,
    X64 = 9,
    Arm64 = 12,
    Unknown = 0xffff,
};

ProcessorArchitecture processorArchitecture();

std::uint32_t logicalProcessorCount();

// EAX, EBX, ECX and EDX of the CPUID instruction for a leaf (sub-leaf 0);
// nothing on a processor without CPUID.
std::optional<std::array<std::uint32_t, 4>> cpuid(std::uint32_t leaf);

struct OsVersion {
    std::string name;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
};

OsVersion osVersion();

// Display adapter names in adapter order; empty when none can be listed.
std::vector<std::string> displayAdapterNames();

} // namespace kel::platform
