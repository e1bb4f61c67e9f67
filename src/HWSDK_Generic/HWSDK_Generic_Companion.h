#pragma once

// The companion desktop application: started by the control-panel request,
// ended at the plug-in's shut-down.
//
// Where it is installed comes from the "Directory" value of a settings file
// of ours (JSON: {"Directory": "/opt/editor/"}), which stands for the
// editor's AVX plug-ins registry key. The application lies below that
// directory at the relative path below.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The settings file, unless the environment variable names another.
inline constexpr const char* kCompanionSettingsFile = "/etc/vistrel-plus/avx-plug-ins.json";
inline constexpr const char* kCompanionSettingsVariable = "KEL_AVX_PLUGINS_SETTINGS";
// The registry value was read into this many bytes, terminator included.
inline constexpr size_t kCompanionDirectoryBuffer = 1024;

// Files we rely on must lie on a path that only root and this user can
// change: every folder from "/" down and the file itself owned by one of
// them, writable by neither group nor others, and no symbolic link on the way.
enum class CompanionStart {
    Started,
    NoDirectory,    // no trusted settings file, no readable "Directory" text, or too long
    UnsafeDirectory, // not absolute, shell metacharacters, quotes or ".."
    NotExecutable,  // nothing trusted and executable at the application's path
    SpawnFailed,
};

// The settings file in use.
std::filesystem::path CompanionSettingsPath();
// The "Directory" text of a settings file, as data; nothing when it is
// missing, untrusted, unreadable, not a text or longer than the 1024-byte
// buffer holds.
std::optional<std::string> ReadCompanionDirectory(const std::filesystem::path& settingsFile);
// False for a directory value that could change what is started: one that
// is not absolute, or holds shell metacharacters, quotes, control
// characters or "..".
bool IsSafeCompanionDirectory(std::string_view directory);
// The application's path: the directory joined directly with the relative
// path (the directory is expected to end with a separator).
std::filesystem::path CompanionExecutablePath(std::string_view directory);
// The command text the Windows build hands to the command interpreter:
// start "" "<directory>Avid Media Composer\AVX2_Plug-Ins\vistrel-plus\vistrel-plus.exe"
std::string CompanionWindowsStartCommand(std::string_view directory);

// Starts the application once more (a new process per call; one already
// running is not looked for): exactly the file that was checked. A start
// refused or failed writes one line to the editor's log. The settings file
// defaults to CompanionSettingsPath().
CompanionStart StartCompanionApplication();
CompanionStart StartCompanionApplication(const std::filesystem::path& settingsFile);
// Ends the companion processes this plug-in started, and only those, each
// with its process group: SIGTERM, SIGKILL after the grace period, reaped.
// Any still running when the program exits without a shut-down are ended the
// same way then. One that exits on its own is reaped at once.
void EndStartedCompanionApplications(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
// Started processes not yet ended (those that exited on their own excluded).
size_t RunningCompanionApplications();
