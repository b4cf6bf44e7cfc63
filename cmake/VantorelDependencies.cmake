# Every system library the project uses, found once for all targets.
# scripts/bootstrap.sh installs the Debian packages that provide them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

function(vantorel_require_pkg name module package)
  pkg_check_modules(${name} IMPORTED_TARGET ${module})
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${module} was not found: install the Debian package ${package} (scripts/bootstrap.sh does)")
  endif()
endfunction()

vantorel_require_pkg(SQLITE3 sqlite3 libsqlite3-dev)
vantorel_require_pkg(TURBOJPEG libturbojpeg libturbojpeg0-dev)
vantorel_require_pkg(TESSERACT tesseract libtesseract-dev)
vantorel_require_pkg(LEPTONICA lept libleptonica-dev)
vantorel_require_pkg(XCB xcb libxcb1-dev)
vantorel_require_pkg(XCB_RANDR xcb-randr libxcb-randr0-dev)
vantorel_require_pkg(XCB_SHM xcb-shm libxcb-shm0-dev)
vantorel_require_pkg(LIBSECRET libsecret-1 libsecret-1-dev)
vantorel_require_pkg(GIO gio-2.0 libglib2.0-dev)
vantorel_require_pkg(CURL libcurl libcurl4-openssl-dev)
vantorel_require_pkg(XXHASH libxxhash libxxhash-dev)
vantorel_require_pkg(ICU_UC icu-uc libicu-dev)
vantorel_require_pkg(ICU_I18N icu-i18n libicu-dev)

find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND)
  message(FATAL_ERROR "nlohmann_json was not found: install the Debian package nlohmann-json3-dev")
endif()

if(VANTOREL_BUILD_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest was not found: install libgtest-dev and libgmock-dev")
  endif()
  vantorel_require_pkg(HTTPLIB cpp-httplib libcpp-httplib-dev)
  # Tests make throwaway TLS certificates for their HTTPS servers.
  find_package(OpenSSL 3 QUIET)
  if(NOT OpenSSL_FOUND)
    message(FATAL_ERROR "OpenSSL was not found: install the Debian package libssl-dev")
  endif()
endif()

# Tests and benchmarks draw known text into images with Pango and Cairo.
if(VANTOREL_BUILD_TESTS OR VANTOREL_BUILD_BENCH)
  vantorel_require_pkg(PANGOCAIRO pangocairo libpango1.0-dev)
endif()

if(VANTOREL_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(FATAL_ERROR "Google Benchmark was not found: install libbenchmark-dev")
  endif()
endif()

# The tray app: Qt 6 Widgets, with D-Bus for the file manager; the SVG icon
# engine is a plugin loaded at run time (qt6-svg-dev pulls it in).
find_package(Qt6 6.4 QUIET COMPONENTS Widgets DBus)
if(NOT Qt6_FOUND)
  message(FATAL_ERROR "Qt 6 was not found: install the Debian packages qt6-base-dev and qt6-svg-dev")
endif()
if(VANTOREL_BUILD_TESTS)
  find_package(Qt6 6.4 QUIET COMPONENTS Test)
  if(NOT Qt6Test_FOUND)
    message(FATAL_ERROR "Qt 6 Test was not found: install the Debian package qt6-base-dev")
  endif()
endif()
