// The service pipe as a FIFO. Its path is one any local user can create
// first, so only a FIFO of our own user is written to, opened without
// following links and without waiting for a reader.
#include "kel/platform/ServicePipe.h"

#include "kel/platform/SigPipe.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel::platform {

const char* const servicePipeName = "/tmp/mura_service_pipe";

bool writeServicePipe(const char* pipePath, std::string_view word)
{
    // Non-blocking: with no reader the open fails with ENXIO at once.
    const int fd = ::open(pipePath, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool written = false;
    if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) && info.st_uid == ::geteuid()) {
        // A FIFO has no MSG_NOSIGNAL.
        SigPipeBlock block;
        ssize_t n;
        do {
            n = ::write(fd, word.data(), word.size());
        } while (n < 0 && errno == EINTR);
        written = n == static_cast<ssize_t>(word.size());
    }
    ::close(fd);
    return written;
}

bool writeServicePipe(std::string_view word)
{
    return writeServicePipe(servicePipeName, word);
}

} // namespace kel::platform
