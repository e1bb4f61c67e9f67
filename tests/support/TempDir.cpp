/*
 * Creates a folder under a name that mkdtemp completes in place, and deletes it in the destructor,
 * ignoring errors so that nothing is thrown there.
 */
#include "TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace kel::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace kel::test
