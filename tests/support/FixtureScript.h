#pragma once

#include <string>

namespace vantorel::test {

// Runs tests/support/<script> of the source tree (VANTOREL_SOURCE_DIR) with
// `arguments`, already quoted for the shell; returns its exit status as
// std::system does.
int runFixtureScript(const std::string& script, const std::string& arguments);

} // namespace vantorel::test
