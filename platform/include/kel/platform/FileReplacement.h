#pragma once

#include <filesystem>
#include <string_view>

namespace kel::platform {

// Replaces the whole content of a file in one step, through a temporary file
// in the same folder: a reader, or the next start after a crash, sees the old
// or the new content, never a part. False, with the old file left as it was,
// when the new content cannot be written.
bool replaceFileContent(const std::filesystem::path& path, std::string_view content);

} // namespace kel::platform
