#include "kel/platform/ApplicationDataFolder.h"

#include <cstdlib>

namespace kel::platform {

namespace {

// An empty or relative value names no usable folder.
std::optional<std::filesystem::path> folderFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    std::filesystem::path folder(value);
    if (!folder.is_absolute()) {
        return std::nullopt;
    }
    return folder;
}

} // namespace

// APPDATA first, as on Windows, so a user can point both sides at one folder;
// then the user's configuration folder.
std::optional<std::filesystem::path> applicationDataFolder()
{
    if (auto folder = folderFromEnvironment("APPDATA")) {
        return folder;
    }
    if (auto folder = folderFromEnvironment("XDG_CONFIG_HOME")) {
        return folder;
    }
    if (auto home = folderFromEnvironment("HOME")) {
        return *home / ".config";
    }
    return std::nullopt;
}

} // namespace kel::platform
