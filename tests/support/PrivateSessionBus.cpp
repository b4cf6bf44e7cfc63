#include "tests/support/PrivateSessionBus.h"

#include <cstdlib>
#include <stdexcept>

namespace vantorel::test {

namespace {

std::string fixtureScript() {
    const char* source = std::getenv("VANTOREL_SOURCE_DIR");
    if (source == nullptr)
        throw std::runtime_error("VANTOREL_SOURCE_DIR is not set");
    return std::string(source) + "/tests/support/session-fixture.sh";
}

int runFixture(const std::string& arguments) {
    const std::string command = "'" + fixtureScript() + "' " + arguments;
    return std::system(command.c_str());
}

} // namespace

PrivateSessionBus::PrivateSessionBus(Keyring keyring) {
    const std::string mode = keyring == Keyring::none ? " bus-only" : "";
    if (runFixture("start '" + (m_folder / "session").string() + "'" + mode) != 0) {
        // A half-started bus would outlive the test: the destructor does
        // not run for a constructor that throws.
        runFixture("stop '" + (m_folder / "session").string() + "'");
        throw std::runtime_error("could not start a private session bus");
    }
}

PrivateSessionBus::~PrivateSessionBus() {
    runFixture("stop '" + (m_folder / "session").string() + "'");
}

std::string PrivateSessionBus::address() const {
    return "unix:path=" + (m_folder / "session" / "bus").string();
}

} // namespace vantorel::test
