/*
 * Opens an absolute path one component at a time, from the root down, and accepts it only if each
 * component passes distrust: no link, owned by root or the effective user, not writable by group
 * or others. The object then owns the descriptor and keeps the status of the last component;
 * otherwise it holds a reason and no descriptor. Moving hands the descriptor over, and refuse lets
 * a caller turn an accepted file into a rejected one.
 */
#include "kel/platform/TrustedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace kel::platform {

namespace {

// Why `component`, opened as `fd`, cannot be trusted; empty when it can.
std::string distrust(int fd, const std::filesystem::path& component, bool folder, struct stat& info)
{
    if (::fstat(fd, &info) != 0)
        return component.string() + " cannot be examined: " + std::strerror(errno);
    // Tested before the folder check, so that a link in the middle of a path is reported as a
    // link.
    if (S_ISLNK(info.st_mode))
        return component.string() + " is a symbolic link";
    if (folder && !S_ISDIR(info.st_mode))
        return component.string() + " is not a folder";
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return component.string() + " belongs to another user";
    // The sticky bit makes no exception: a folder with mode 1777, such as the usual /tmp, is
    // refused, and so is any path below it.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return component.string() + " is writable by others";
    return {};
}

std::string openFailure(const std::filesystem::path& component, int error)
{
    switch (error) {
    case ENOENT: return component.string() + " does not exist";
    case ELOOP: return component.string() + " is a symbolic link"; // the file itself, opened without O_PATH
    case ENOTDIR: return component.parent_path().string() + " is not a folder";
    default: return component.string() + " cannot be opened: " + std::strerror(error);
    }
}

} // namespace

TrustedFile TrustedFile::open(const std::filesystem::path& path, int access)
{
    TrustedFile file;
    file.name = path;
    if (!path.is_absolute()) {
        file.why = "\"" + path.string() + "\" is not an absolute path";
        return file;
    }
    std::vector<std::filesystem::path> names;
    for (const auto& name : path.relative_path())
        if (!name.empty())
            names.push_back(name);

    std::filesystem::path walked = path.root_path();
    int current = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) {
        file.why = openFailure(walked, errno);
        return file;
    }
    // For the path "/" the loop below does not run, and this descriptor, opened with O_PATH
    // whatever the access asked for, is the result.
    file.why = distrust(current, walked, !names.empty(), file.info);
    for (std::size_t i = 0; i < names.size() && file.why.empty(); ++i) {
        const bool last = i + 1 == names.size();
        walked /= names[i];
        // O_PATH with O_NOFOLLOW opens a link itself, which fstat then names.
        const int next = ::openat(current, names[i].c_str(), (last ? access : O_PATH) | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        current = next;
        file.why = current < 0 ? openFailure(walked, errno) : distrust(current, walked, !last, file.info);
    }
    // The descriptor is handed over only when there is no objection; otherwise the last one opened
    // is closed here.
    if (file.why.empty())
        file.fd = std::exchange(current, -1);
    else if (current >= 0)
        ::close(current);
    return file;
}

TrustedFile::TrustedFile(TrustedFile&& other) noexcept
    : fd(std::exchange(other.fd, -1))
    , name(std::move(other.name))
    , info(other.info)
    , why(std::move(other.why))
{
}

TrustedFile& TrustedFile::operator=(TrustedFile&& other) noexcept
{
    // Without this test a self-assignment would close the very descriptor it is meant to keep.
    if (this != &other) {
        if (fd >= 0)
            ::close(fd);
        fd = std::exchange(other.fd, -1);
        name = std::move(other.name);
        info = other.info;
        why = std::move(other.why);
    }
    return *this;
}

void TrustedFile::refuse(std::string reason)
{
    // Setting fd to -1 keeps the destructor from closing the same number again, which might by
    // then belong to another file.
    if (fd >= 0)
        ::close(std::exchange(fd, -1));
    why = std::move(reason);
}

TrustedFile::~TrustedFile()
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace kel::platform
