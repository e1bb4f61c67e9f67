#include "Pipeline/LaunchText.h"

#include <algorithm>

namespace zolv::kel {

bool isLaunchSafe(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Control characters and the space cover every white-space byte. The
        // parser quotes with either quotation mark, and a quoted value runs
        // across the fixed text up to the next one.
        return byte <= 0x20 || byte == 0x7F || c == '"' || c == '\'' || c == '\\';
    });
}

} // namespace zolv::kel
