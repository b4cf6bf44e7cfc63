#include "tests/support/PrivateSessionBus.h"

#include "tests/support/FixtureScript.h"

#include <stdexcept>

namespace vantorel::test {

namespace {

int runFixture(const std::string& arguments) {
    return runFixtureScript("session-fixture.sh", arguments);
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
