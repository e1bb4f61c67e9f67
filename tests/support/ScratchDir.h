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
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return dir; }
    std::string file(const std::string& name) const { return (dir / name).string(); }

private:
    std::filesystem::path dir;
};

} // namespace kel::test
