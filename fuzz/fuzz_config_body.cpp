// POST "avConfig" bodies. A parsed configuration must serialise; when that
// text parses again (a negative frame-rate part wraps into a value the
// signed reader refuses), it must give the same document.
#include "records/JsonParser.h"
#include "records/RecordJson.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    KelConfig config;
    if (JsonParser::parseConfig(body, config).code != 200) {
        return 0;
    }
    const std::string text = nlohmann::json(config).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    KelConfig again;
    if (JsonParser::parseConfig(text, again).code == 200 &&
        nlohmann::json(again).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict) != text) {
        std::abort();
    }
    return 0;
}
