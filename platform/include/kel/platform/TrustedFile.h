#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace kel::platform {

// A file opened through a path that nobody but root and this process's user
// can change: from "/" down, every folder and the file itself belong to one
// of them, are writable by neither group nor others, and none is a symbolic
// link. Each component is opened relative to the folder above it and checked
// on that descriptor, so the file checked is the file opened, whatever is
// renamed meanwhile.
class TrustedFile
{
public:
    // `access` says how the file itself is opened (O_PATH, O_RDONLY...);
    // O_NOFOLLOW and O_CLOEXEC are added.
    static TrustedFile open(const std::filesystem::path& path, int access);

    TrustedFile() = default;
    TrustedFile(TrustedFile&& other) noexcept;
    TrustedFile& operator=(TrustedFile&& other) noexcept;
    ~TrustedFile();

    explicit operator bool() const { return fd >= 0; }
    int descriptor() const { return fd; }
    const std::filesystem::path& path() const { return name; }
    // The opened file's.
    const struct stat& status() const { return info; }
    // Why it was not opened, naming the component ("/tmp is writable by
    // others"); empty once opened.
    const std::string& refusal() const { return why; }
    // Closes the file for a reason of the caller's (not the kind of file it wants).
    void refuse(std::string reason);

private:
    int fd = -1;
    std::filesystem::path name;
    struct stat info {};
    std::string why;
};

} // namespace kel::platform
