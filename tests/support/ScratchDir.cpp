#include "ScratchDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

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

namespace {

// Every folder from "/" down belongs to root or us and is writable by
// nobody else (canonical, so no link on the way).
bool isTrustedFolder(const std::filesystem::path& folder)
{
    std::filesystem::path walked;
    for (const auto& part : folder) {
        walked /= part;
        struct stat info {};
        if (lstat(walked.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
        if ((info.st_uid != 0 && info.st_uid != geteuid()) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return false;
    }
    return true;
}

} // namespace

std::filesystem::path trustedScratchParent()
{
    // The build tree first; a clone below the shared temp folder (writable
    // by everyone) is not trusted, so then the home folder.
    std::vector<std::filesystem::path> candidates{std::filesystem::canonical("/proc/self/exe").parent_path()};
    if (const char* home = std::getenv("HOME"); home && *home) {
        std::error_code error;
        const auto canonicalHome = std::filesystem::canonical(home, error);
        if (!error)
            candidates.push_back(canonicalHome);
    }
    for (const auto& candidate : candidates)
        if (isTrustedFolder(candidate))
            return candidate;
    // The tests that need it then fail naming the folder.
    return candidates.front();
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace kel::test
