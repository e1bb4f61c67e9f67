// POST "start" bodies. A parsed record must serialise again.
#include "records/JsonParser.h"
#include "records/RecordJson.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    KelStreamInformationWithId info;
    // A body refused with another code ends the run normally; once the code is 200, the record has
    // to get through toJsonText without a crash or an uncaught exception.
    if (JsonParser::parseStreamInformationWithId(body, info).code == 200) {
        KelStreamInformationWithPreview echoed;
        // Assigning through the base reference copies the KelStreamInformation part alone, so
        // windowId needs its own assignment.
        static_cast<KelStreamInformation&>(echoed) = info;
        echoed.windowId = info.windowId;
        (void)JsonParser::toJsonText(std::vector<KelStreamInformationWithPreview>{echoed});
    }
    return 0;
}
