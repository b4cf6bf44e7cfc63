/*
 * Runs a script from the source tree's tests/support folder through std::system, single-quoting
 * its path but passing the arguments to the shell exactly as given.
 */
#include "tests/support/FixtureScript.h"

#include <cstdlib>
#include <stdexcept>

namespace vantorel::test {

int runFixtureScript(const std::string& script, const std::string& arguments) {
    const char* source = std::getenv("VANTOREL_SOURCE_DIR");
    if (source == nullptr)
        throw std::runtime_error("VANTOREL_SOURCE_DIR is not set");
    const std::string command = "'" + std::string(source) + "/tests/support/" + script + "' " + arguments;
    return std::system(command.c_str());
}

} // namespace vantorel::test
