# Test registration and the shared fixtures: a private Xvfb with two
# monitors ("xvfb") and a private D-Bus session with an unlocked Secret
# Service ("session"). Tests name the fixtures they need; every other test
# runs with no X display and no session bus, so that none reaches the
# developer's own desktop.

# The fixture's Xvfb takes a free display number itself (-displayfd), so
# that suites in several build folders can run at once. Configure commands
# that still name a number are accepted; the number is not used.
set(VANTOREL_TEST_DISPLAY "" CACHE STRING "Ignored: the tests' Xvfb takes a free display number itself")
mark_as_advanced(VANTOREL_TEST_DISPLAY)
set(VANTOREL_FIXTURE_DIR ${CMAKE_BINARY_DIR}/test-fixtures)
set(VANTOREL_SESSION_BUS "unix:path=${VANTOREL_FIXTURE_DIR}/session/bus")

add_test(NAME fixture.xvfb.start
         COMMAND ${PROJECT_SOURCE_DIR}/tests/support/xvfb-fixture.sh start ${VANTOREL_FIXTURE_DIR})
add_test(NAME fixture.xvfb.stop
         COMMAND ${PROJECT_SOURCE_DIR}/tests/support/xvfb-fixture.sh stop ${VANTOREL_FIXTURE_DIR})
set_tests_properties(fixture.xvfb.start PROPERTIES FIXTURES_SETUP xvfb)
set_tests_properties(fixture.xvfb.stop PROPERTIES FIXTURES_CLEANUP xvfb)

add_test(NAME fixture.session.start
         COMMAND ${PROJECT_SOURCE_DIR}/tests/support/session-fixture.sh start ${VANTOREL_FIXTURE_DIR}/session)
add_test(NAME fixture.session.stop
         COMMAND ${PROJECT_SOURCE_DIR}/tests/support/session-fixture.sh stop ${VANTOREL_FIXTURE_DIR}/session)
set_tests_properties(fixture.session.start PROPERTIES FIXTURES_SETUP session)
set_tests_properties(fixture.session.stop PROPERTIES FIXTURES_CLEANUP session)

# The shared test support, built once for every test program and benchmark.
set(support ${PROJECT_SOURCE_DIR}/tests/support)
add_library(VantorelTestSupport STATIC
  ${support}/ChildProcess.cpp ${support}/FixtureScript.cpp ${support}/HeadlessChromium.cpp ${support}/LoopbackHttp.cpp
  ${support}/NotificationServer.cpp ${support}/PrivateHome.cpp ${support}/PrivateSessionBus.cpp ${support}/PrivateWaylandSession.cpp
  ${support}/PrivateXServer.cpp ${support}/ProcessSample.cpp ${support}/RawSqlite.cpp ${support}/ScreenPainter.cpp ${support}/ServiceHome.cpp ${support}/SmallFileSystem.cpp ${support}/StoredRowCount.cpp
  ${support}/TemporaryDirectory.cpp ${support}/TextImageRenderer.cpp)
vantorel_target_defaults(VantorelTestSupport)
target_include_directories(VantorelTestSupport PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(VantorelTestSupport
  PUBLIC VantorelShared GTest::gtest GTest::gmock PkgConfig::GIO PkgConfig::XCB PkgConfig::SQLITE3
         PkgConfig::PANGOCAIRO PkgConfig::HTTPLIB OpenSSL::Crypto nlohmann_json::nlohmann_json)

# The plain test main: a private home for every test program. Programs with
# a main of their own (Qt widget tests) leave it out with OWN_MAIN.
add_library(VantorelTestMain STATIC ${support}/TestMain.cpp)
vantorel_target_defaults(VantorelTestMain)
target_link_libraries(VantorelTestMain PUBLIC VantorelTestSupport)

# vantorel_add_test(<name> SOURCES <files...> [LIBRARIES <libs...>]
#                   [FIXTURES xvfb session] [TIMEOUT <seconds>] [OWN_MAIN])
function(vantorel_add_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "TIMEOUT" "SOURCES;LIBRARIES;FIXTURES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vantorel_target_defaults(${name})
  if(ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE VantorelTestSupport ${ARG_LIBRARIES})
  else()
    target_link_libraries(${name} PRIVATE VantorelTestMain ${ARG_LIBRARIES})
  endif()
  if("xvfb" IN_LIST ARG_FIXTURES)
    # The fixture's display number is known only once it has started.
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-fixture-display.sh ${VANTOREL_FIXTURE_DIR}
                     $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()

  set(env_changes "DISPLAY=unset:" "WAYLAND_DISPLAY=unset:" "DBUS_SESSION_BUS_ADDRESS=unset:")
  if("session" IN_LIST ARG_FIXTURES)
    list(APPEND env_changes "DBUS_SESSION_BUS_ADDRESS=set:${VANTOREL_SESSION_BUS}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT_MODIFICATION "${env_changes}"
    ENVIRONMENT "VANTOREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};VANTOREL_BINARY_DIR=${PROJECT_BINARY_DIR}"
    FIXTURES_REQUIRED "${ARG_FIXTURES}"
    TIMEOUT ${ARG_TIMEOUT})
  if(ARG_FIXTURES)
    # Tests sharing a fixture may touch its global state (the keyring, the
    # X server's root window): keep them from running at the same time.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_FIXTURES}")
  endif()
endfunction()
