#pragma once

#include <cstdint>
#include <map>
#include <string>

// Fixed texts of the status codes the media engine records on its pipelines.
const std::map<std::int32_t, std::string>& engineStatusTexts();

// The text of a code, or "Unknown status" for a code not in the table.
const std::string& engineStatusText(std::int32_t code);
