// Host classification takes any host text: it must answer every one without
// an exception (the regex engine's complexity limit included), and its
// answer is either "IP Address" or a tail of the lower-cased host.
#include "Streaming/cUrlUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using zolv::kel::cUrlUtils;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string host(reinterpret_cast<const char*>(data), size);
    bool isIpAddress = false;
    const std::string domain = cUrlUtils::getDomain(host, isIpAddress);
    if (isIpAddress) {
        if (domain != "IP Address")
            std::abort();
        return 0;
    }
    const std::string lowered = cUrlUtils::toLower(host);
    if (domain.size() > lowered.size() || lowered.compare(lowered.size() - domain.size(), domain.size(), domain) != 0)
        std::abort();
    return 0;
}
