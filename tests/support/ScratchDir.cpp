#include "ScratchDir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace kel::test {

ScratchDir::ScratchDir()
    : ScratchDir(std::filesystem::temp_directory_path())
{
}

ScratchDir::ScratchDir(const std::filesystem::path& parent)
{
    std::string pattern = (parent / "kel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    dir = pattern;
}

std::filesystem::path trustedScratchParent()
{
    // Canonical: no link on the way.
    return std::filesystem::canonical("/proc/self/exe").parent_path();
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace kel::test
