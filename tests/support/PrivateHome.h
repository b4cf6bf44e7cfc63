#pragma once

// Points HOME, the XDG folders (the runtime folder included) and TMPDIR into
// a private temporary folder for as long as the object lives, so that no
// test reads or writes the real ones. Every test program's main makes one.

#include "tests/support/TemporaryDirectory.h"

#include <optional>

namespace vantorel::test {

class PrivateHome {
public:
    PrivateHome();
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

private:
    std::optional<TemporaryDirectory> m_root;
};

} // namespace vantorel::test
