#pragma once

#include <csignal>

namespace vantorel {

// Keeps SIGPIPE away from the calling thread while it lives. libxcb writes to
// its socket with plain sendmsg/writev, so an X server that dies between two
// requests would otherwise end the whole process. A SIGPIPE raised meanwhile
// is consumed before the thread's signal mask is restored.
class SigpipeBlock {
public:
    SigpipeBlock() noexcept;
    ~SigpipeBlock();
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t m_previousMask{};
    bool m_wasPending = false;
};

} // namespace vantorel
