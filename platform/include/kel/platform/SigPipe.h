#pragma once

#include <csignal>

namespace kel::platform {

// While it lives, a write of this thread to a pipe or socket whose other end
// is gone fails with EPIPE instead of ending the process with SIGPIPE; a
// SIGPIPE those writes raised is taken back before the signal is unblocked.
// For writes that cannot ask for MSG_NOSIGNAL (a FIFO, a library's socket).
class SigPipeBlock {
public:
    SigPipeBlock();
    ~SigPipeBlock();
    SigPipeBlock(const SigPipeBlock&) = delete;
    SigPipeBlock& operator=(const SigPipeBlock&) = delete;

private:
    sigset_t previous{};
    bool wasPending = false;
};

} // namespace kel::platform
