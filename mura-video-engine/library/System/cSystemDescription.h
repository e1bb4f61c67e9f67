#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zolv::kel {

// Name of a processor architecture code as Windows numbers them
// (0 "x86", 5 "ARM", 6 "Intel Itanium-based", 9 "x64", 12 "ARM64"), else "unknown".
std::string processorArchitectureName(std::uint16_t code);

// The computer the engine runs on, gathered once at construction.
class cSystemDescription {
public:
    cSystemDescription();
    virtual ~cSystemDescription() = default;

    // One line of compact JSON with the six keys in alphabetical order.
    std::string toJson() const;

    bool getNvidiaAvailable() const { return nvidiaAvailable; }
    std::uint32_t getNumberOfLogicalCores() const { return numberOfLogicalCores; }
    std::string getOperatingSystem() const { return operatingSystem; }
    std::string getProcessorArchitecture() const { return processorArchitecture; }
    std::string getProcessorName() const { return processorName; }

    void setAvailableGPUs(std::vector<std::string> gpus) { availableGPUs = std::move(gpus); }
    void setNvidiaAvailable(bool available) { nvidiaAvailable = available; }
    void setNumberOfLogicalCores(std::uint32_t count) { numberOfLogicalCores = count; }
    void setOperatingSystem(std::string text) { operatingSystem = std::move(text); }
    void setProcessorArchitecture(std::string name) { processorArchitecture = std::move(name); }
    void setProcessorName(std::string name) { processorName = std::move(name); }

private:
    std::vector<std::string> availableGPUs;
    std::string processorName;
    std::string processorArchitecture;
    std::uint32_t numberOfLogicalCores = 0;
    bool nvidiaAvailable = false;
    std::string operatingSystem;
};

} // namespace zolv::kel
