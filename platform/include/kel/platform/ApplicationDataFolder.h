#pragma once

#include <filesystem>
#include <optional>

namespace kel::platform {

// The user's per-user application-data folder, or nullopt when the
// environment names none. The folder need not exist.
std::optional<std::filesystem::path> applicationDataFolder();

} // namespace kel::platform
