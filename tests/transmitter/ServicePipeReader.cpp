#include "PlaybackFeed.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace kel::test {

ServicePipeReader::ServicePipeReader(std::string fifoPath) : path(std::move(fifoPath))
{
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    // Opened before the thread starts, so no word written after the
    // constructor is missed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open the fifo");
    reader = std::thread([this, fd] {
        // A writer of our own keeps the FIFO from reading end-of-file
        // between the card's notices.
        const int keep = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        char chunk[256];
        while (!stopping) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                std::lock_guard lock(mutex);
                text.append(chunk, static_cast<size_t>(n));
            }
        }
        if (keep >= 0)
            ::close(keep);
        ::close(fd);
    });
}

ServicePipeReader::~ServicePipeReader()
{
    stopping = true;
    reader.join();
    ::unlink(path.c_str());
}

std::string ServicePipeReader::received() const
{
    std::lock_guard lock(mutex);
    return text;
}

} // namespace kel::test
