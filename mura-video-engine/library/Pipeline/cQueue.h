#pragma once

#include <cstdint>
#include <string>

namespace zolv::kel {

// The output-queue fragment that ends most stages. It starts with its own
// link mark so a stage appends it right behind the element that feeds it.
class cQueue
{
public:
    explicit cQueue(std::string name);

    bool setBuffers(uint32_t n);
    bool setLeaky(std::string mode);

    std::string toString() const;

    // The queue a stage renders from its own settings; a negative count is
    // written as its unsigned 32-bit value.
    static std::string render(const std::string& name, int32_t buffers, const std::string& leaky);

private:
    uint32_t maxBuffers = 0;
    std::string name;
    std::string leaky = "no";
};

} // namespace zolv::kel
