#pragma once

#include "records/Error.h"
#include "records/KelConfig.h"
#include "records/KelPipelineStatistics.h"
#include "records/KelPluginInformation.h"
#include "records/KelPreviewsInformation.h"
#include "records/KelStatus.h"
#include "records/KelStreamInformationWithId.h"
#include "records/KelStreamInformationWithPreview.h"
#include "records/KelSystemInformation.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Turns what a web request carries into records, records into reply texts,
// and records the web server's port in the preferences file. Stateless.
//
// A parser returns 200 "Sucessfully Parsed!" or 400 with the text of what
// went wrong, and changes its output only when the whole parse succeeded.
// A start whose url or roomId is longer than 4096 bytes, and previews for
// more than 64 window ids, are refused that way too.
class JsonParser {
public:
    // GET parsers: take the request target as received (path and query).
    static Error parsePreviewsRequest(const std::string& target, KelPreviewsInformation& previews);
    static Error parseStatusesRequest(const std::string& target, std::vector<KelStatus>& statuses);
    static Error parseStreamInformationsRequest(const std::string& target,
                                                std::vector<KelStreamInformationWithPreview>& infos);

    // Body parsers: take the request body as one JSON text.
    static Error parseStreamInformationWithId(const std::string& body, KelStreamInformationWithId& info);
    static Error parseConfig(const std::string& body, KelConfig& config);

    // Reads the engine's one-line description of the computer.
    static Error parseSystemInformation(const std::string& text, KelSystemInformation& info);

    // The query of a target as null or an object of unsigned numbers (an
    // array of them for a repeated key). Throws the stoul conversion errors.
    static nlohmann::json queryToJson(const std::string& target);

    // Add the keys a document lacks, with the record's current values.
    static void fillPreviewDefaults(nlohmann::json& document, const KelPreviewsInformation& previews);
    static void fillStreamDefaults(nlohmann::json& document, const KelStreamInformationWithId& info);
    static void fillConfigDefaults(nlohmann::json& document, const KelConfig& config); // throws without audio or video

    // Compact reply texts. Throw nlohmann::json::type_error (316) on a text
    // that is not valid UTF-8.
    static std::string toJsonText(const std::vector<KelStreamInformationWithPreview>& infos);
    static std::string toJsonText(const std::vector<KelStatus>& statuses);
    static std::string toJsonText(const KelPreviewsInformation& previews);
    static std::string toJsonText(const KelPluginInformation& info);
    static std::string toJsonText(const std::string& apiVersion); // a bare JSON string
    static std::string toJsonText(const std::vector<KelPipelineStatistics>& statistics);

    // Records the port under the host's key in its preferences file, keeping
    // every other member. Reports on standard output or standard error and
    // never throws.
    static void savePort(std::string hostName, std::int32_t port);
};
