/*
 * Looks up the text of an engine status code in a constant table; codes need not be consecutive,
 * and one without an entry gets a fallback text instead of an error.
 */
#include "records/EngineStatusCodes.h"

namespace {

// "occured" is the stored spelling; clients may match on it.
const std::map<std::int32_t, std::string> kTexts = {
    {0, "No error was reported"},
    {1, "Failed to start the pipeline"},
    {2, "Failed to parse the pipeline configuration"},
    {3, "An error occured while configuring the pipeline"},
    {100, "An error occured during streaming"},
    {101, "Invalid streaming URL"},
    {102, "Failed to connect to the streaming server"},
    {103, "Got an End-of-stream signal"},
    {104, "Invalid snapshot URL"},
    {200, "An error occured during capture"},
    {201, "An invalid screen index was provided"},
};

// Lives at namespace scope because engineStatusText returns a reference, which must stay valid
// after the call.
const std::string kUnknownStatus = "Unknown status";

} // namespace

const std::map<std::int32_t, std::string>& engineStatusTexts()
{
    return kTexts;
}

const std::string& engineStatusText(std::int32_t code)
{
    // The table is const, so the lookup goes through find, which adds no entry for an unknown
    // code.
    const auto found = kTexts.find(code);
    return found == kTexts.end() ? kUnknownStatus : found->second;
}
