/*
 * Blocks SIGPIPE for the calling thread in the constructor; the destructor consumes a SIGPIPE
 * raised during the block, then unblocks it only if the saved mask did not already block it.
 */
#include "VantorelShared/system/SigpipeBlock.h"

#include <ctime>
#include <pthread.h>

namespace vantorel {

namespace {

sigset_t sigpipeOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool sigpipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

} // namespace

SigpipeBlock::SigpipeBlock() noexcept {
    const sigset_t set = sigpipeOnly();
    pthread_sigmask(SIG_BLOCK, &set, &m_previousMask);
    // One that was already waiting belongs to someone else: leave it.
    m_wasPending = sigpipePending();
}

SigpipeBlock::~SigpipeBlock() {
    if (!m_wasPending && sigpipePending()) {
        const sigset_t set = sigpipeOnly();
        const timespec noWait{};
        // A zero timeout lets sigtimedwait take the pending signal without waiting, so it is not
        // delivered once unblocked.
        sigtimedwait(&set, nullptr, &noWait);
    }
    // Checking the saved mask keeps SIGPIPE blocked for a nested block or a thread that blocked it
    // itself.
    if (sigismember(&m_previousMask, SIGPIPE) != 1) {
        const sigset_t set = sigpipeOnly();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

} // namespace vantorel
