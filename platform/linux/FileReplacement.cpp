/*
 * Writes the new content to a fresh sibling file, flushes and closes it, then renames it over the
 * target. The rename comes last, so a failure before it leaves the target untouched. Once the
 * sibling has been created, a failed step unlinks it.
 */
#include "kel/platform/FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kel::platform {

namespace {

// Owns a file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }

    int get() const { return fd_; }
    bool close()
    {
        const int fd = fd_;
        // Cleared before closing, so the destructor cannot close a number the system may have
        // handed out again.
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A write may be short: 4 of 10 bytes taken leaves 6 for the next round.
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::filesystem::path temporarySibling(const std::filesystem::path& path)
{
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temporary = path;
    // The process id separates processes, the counter calls and threads: "a.json" may become
    // "a.json.tmp-42-0".
    temporary += ".tmp-" + std::to_string(::getpid()) + '-' + std::to_string(counter++);
    return temporary;
}

} // namespace

bool replaceFileContent(const std::filesystem::path& path, std::string_view content)
{
    const std::filesystem::path temporary = temporarySibling(path);
    // 0666 lets the umask decide, as for a file opened for writing; an
    // existing file keeps its own permission bits.
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    // O_EXCL also fails on a leftover of that name, which is not unlinked here.
    if (file.get() < 0) {
        return false;
    }
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(file.get(), existing.st_mode & 07777);
    }
    const bool written = writeAll(file.get(), content) && ::fsync(file.get()) == 0;
    // Closing comes first, so it happens even after a failed write, and its own error prevents the
    // rename.
    if (!file.close() || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace kel::platform
