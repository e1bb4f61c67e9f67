/*
 * Keeps SIGPIPE away from the calling thread while an object lives: the constructor blocks it, and
 * the destructor discards one raised meanwhile before restoring the old mask. Both must run on the
 * same thread, because the mask belongs to the thread.
 */
#include "kel/platform/SigPipe.h"

#include <cerrno>
#include <pthread.h>

namespace kel::platform {

namespace {

sigset_t onlySigPipe()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

} // namespace

SigPipeBlock::SigPipeBlock()
{
    sigset_t pending;
    sigpending(&pending);
    wasPending = sigismember(&pending, SIGPIPE) == 1;
    const sigset_t pipeSet = onlySigPipe();
    pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
}

SigPipeBlock::~SigPipeBlock()
{
    // A SIGPIPE already pending beforehand is not ours to consume.
    if (!wasPending) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const sigset_t pipeSet = onlySigPipe();
            const timespec none{0, 0};
            while (sigtimedwait(&pipeSet, nullptr, &none) == -1 && errno == EINTR) {
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace kel::platform
