/*
 * Makes a uniquely named folder with mkdtemp and removes it, with its contents, on destruction.
 */
#include "tests/support/TemporaryDirectory.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vantorel::test {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-XXXXXX").string();
    // mkdtemp rewrites the six X's in place, so pattern then holds the created path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("could not create a temporary folder");
    m_path = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // The error_code form keeps the destructor from throwing.
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace vantorel::test
