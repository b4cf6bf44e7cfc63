#pragma once

// A small file system of its own (tmpfs) mounted over a test's folder, to
// see what the program does when the disk is full. Mounting needs root (or
// CAP_SYS_ADMIN); where the test cannot mount, `unavailableReason` says why
// and the test skips.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vantorel::test {

class SmallFileSystem {
public:
    // Why a file system cannot be mounted here, or nothing when it can.
    static std::optional<std::string> unavailableReason();

    // Mounts a file system of `bytes` over `folder` (created when missing);
    // throws std::runtime_error when the mount fails.
    SmallFileSystem(const std::filesystem::path& folder, std::size_t bytes);
    // Unmounts it (lazily, so that files a test still holds open do not keep
    // it mounted).
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Gives the file system `bytes` in all, keeping what is on it.
    void resize(std::size_t bytes);

    // Fills what space is left with a file of its own, so that the next
    // write fails; `empty` removes it again.
    void fill();
    void empty();

private:
    std::filesystem::path m_folder;
};

} // namespace vantorel::test
