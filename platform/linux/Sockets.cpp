/*
 * Opens, accepts and closes stream sockets, reporting failure as invalidSocket plus an error code
 * that success clears. Descriptors are created close-on-exec in one step, so a program started
 * concurrently by another thread cannot inherit them.
 */
#include "kel/platform/Sockets.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace kel::platform {

namespace {

NativeSocket failed(std::error_code& error)
{
    // Saved first, before later calls can overwrite errno.
    const int code = errno;
    // Both spellings of "try again" mean nothing was pending.
    error = (code == EAGAIN || code == EWOULDBLOCK)
        ? std::make_error_code(std::errc::operation_would_block)
        : std::error_code(code, std::system_category());
    return invalidSocket;
}

} // namespace

NativeSocket openStreamSocket(int addressFamily, std::error_code& error)
{
    const int fd = ::socket(addressFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failed(error);
    error.clear();
    return fd;
}

NativeSocket acceptStreamSocket(NativeSocket listener, std::error_code& error)
{
    int fd = -1;
    // A signal may interrupt the wait; only other errors reach the caller.
    do {
        fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failed(error);
    error.clear();
    return fd;
}

void closeStreamSocket(NativeSocket handle)
{
    ::close(static_cast<int>(handle));
}

} // namespace kel::platform
