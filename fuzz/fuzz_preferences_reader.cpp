// Old preferences-file content: whatever it holds, the new content is one
// JSON object with the port key.
#include "records/PreferencesFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const auto update = PreferencesFile::withPort(content, "AvidMediaComposerPort", 52021);
    const auto document = nlohmann::json::parse(update.text);
    if (!document.is_object() || document.at("AvidMediaComposerPort") != 52021) {
        std::abort();
    }
    return 0;
}
