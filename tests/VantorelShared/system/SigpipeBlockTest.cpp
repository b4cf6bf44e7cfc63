#include "VantorelShared/system/SigpipeBlock.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

using vantorel::SigpipeBlock;

namespace {

bool sigpipeBlocked() {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

bool sigpipePending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// A write to a socket whose peer has gone: what a dead X server leaves.
int writeToClosedPeer() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return -1;
    close(ends[1]);
    const char byte = 0;
    const ssize_t written = write(ends[0], &byte, 1);
    const int error = written < 0 ? errno : 0;
    close(ends[0]);
    return error;
}

} // namespace

TEST(SigpipeBlockTest, AWriteToAGonePeerFailsWithoutEndingTheProcess) {
    ASSERT_FALSE(sigpipeBlocked());
    {
        const SigpipeBlock block;
        EXPECT_TRUE(sigpipeBlocked());
        EXPECT_EQ(writeToClosedPeer(), EPIPE);
        { const SigpipeBlock nested; }
        EXPECT_TRUE(sigpipeBlocked()) << "an inner block leaves the outer one in force";
    }
    EXPECT_FALSE(sigpipeBlocked()) << "the thread's mask is restored";
    EXPECT_FALSE(sigpipePending()) << "the signal raised meanwhile is consumed";
}
