#pragma once

// JSON forms of the records: the library's conversion hooks. Objects use the
// library's default (sorted) object type, so keys come out in byte order.
// Readers throw the library's exceptions, or the 32-bit conversion errors of
// NumberText.h for a frame-rate text.

#include "records/KelConfig.h"
#include "records/KelPipelineStatistics.h"
#include "records/KelPluginInformation.h"
#include "records/KelPreviewsInformation.h"
#include "records/KelStatus.h"
#include "records/KelStreamInformationWithPreview.h"
#include "records/KelSystemInformation.h"

#include <nlohmann/json.hpp>

#include <string>

// Written documents.
void to_json(nlohmann::json& j, const KelStatus& status);
void to_json(nlohmann::json& j, const KelStreamInformationWithPreview& info);
void to_json(nlohmann::json& j, const KelPreviewInformation& preview);
void to_json(nlohmann::json& j, const KelPreviewsInformation& previews); // the array of previews only
void to_json(nlohmann::json& j, const KelPluginInformation& info);
void to_json(nlohmann::json& j, const KelSystemInformation& info);
void to_json(nlohmann::json& j, const KelAudioConfig& audio);
void to_json(nlohmann::json& j, const KelVideoConfig& video);
void to_json(nlohmann::json& j, const KelConfig& config);
void to_json(nlohmann::json& j, const KelPluginConfig& config);
void to_json(nlohmann::json& j, const KelPipelineStatistics& statistics); // [title, parts]

// The API version as an object, {"apiVersion": version}.
nlohmann::json apiVersionDocument(const std::string& version);

// Read documents.
void from_json(const nlohmann::json& j, KelStreamInformationWithId& info);
void from_json(const nlohmann::json& j, KelPreviewsInformation& previews); // the two limits only
void from_json(const nlohmann::json& j, KelAudioConfig& audio);
void from_json(const nlohmann::json& j, KelVideoConfig& video);
void from_json(const nlohmann::json& j, KelConfig& config);
void from_json(const nlohmann::json& j, KelSystemInformation& info);
void from_json(const nlohmann::json& j, KelPluginConfig& config);
