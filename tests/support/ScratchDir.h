#pragma once

#include <filesystem>
#include <string>

namespace kel::test {

// A fresh directory of its own under the system's temp folder, removed with
// everything in it when the object goes; safe for tests run in parallel.
class ScratchDir
{
public:
    ScratchDir();
    // Below `parent` instead.
    explicit ScratchDir(const std::filesystem::path& parent);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return dir; }
    std::string file(const std::string& name) const { return (dir / name).string(); }

private:
    std::filesystem::path dir;
};

// A parent for scratch folders that must pass the checks of a program we
// start or a file we trust (owned by us or root, writable by nobody else,
// no symbolic link up to "/"): the test program's own folder in the build
// tree, else the home folder. The system's temp folder is writable by
// everyone.
std::filesystem::path trustedScratchParent();

} // namespace kel::test
