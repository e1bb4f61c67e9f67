// The engine's one-line description of the computer, and the statistics
// document that carries it.
#include "records/JsonParser.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    KelPipelineStatistics statistics;
    if (JsonParser::parseSystemInformation(text, statistics.hardware).code == 200) {
        (void)JsonParser::toJsonText(std::vector<KelPipelineStatistics>{statistics});
    }
    return 0;
}
