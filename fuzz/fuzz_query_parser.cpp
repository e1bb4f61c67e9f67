// Request targets of the GET routes: query documents, window-id lists and
// previews limits. Any outcome but a crash is fine; a success must serialise.
#include "records/JsonParser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string target(reinterpret_cast<const char*>(data), size);

    std::vector<KelStatus> statuses;
    const Error statusResult = JsonParser::parseStatusesRequest(target, statuses);
    std::vector<KelStreamInformationWithPreview> infos;
    const Error infoResult = JsonParser::parseStreamInformationsRequest(target, infos);
    KelPreviewsInformation previews;
    const Error previewResult = JsonParser::parsePreviewsRequest(target, previews);

    // The two list parsers read the same query the same way.
    if (statusResult.code != infoResult.code || statuses.size() != infos.size()) {
        std::abort();
    }
    if (statusResult.code == 200) {
        (void)JsonParser::toJsonText(statuses);
        (void)JsonParser::toJsonText(infos);
    }
    if (previewResult.code == 200) {
        (void)JsonParser::toJsonText(previews);
    }
    return 0;
}
