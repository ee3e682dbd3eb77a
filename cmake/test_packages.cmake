# The tests and benchmarks need packages that building and running the program do not
# (scripts/install-deps.sh test, sound, package). Each part is built when its packages are
# there and left out with one line saying so when they are not; with ZAROX_REQUIRE_TESTS a
# missing package stops the configuration instead, so that CI never skips anything unseen.
#
# Sets ZAROX_TESTS and ZAROX_BENCH to what is really built, and for the tests that need more:
#   ZAROX_PULSEAUDIO, ZAROX_PAREC   the real sound server and its recorder (the sound set)
#   ZAROX_PACKAGE_TESTS, ZAROX_LINTIAN   the Debian package's tools are there (the package set)

if(ZAROX_REQUIRE_TESTS)
  set(zarox_need REQUIRED)
else()
  set(zarox_need QUIET)
endif()

# zarox_left_out(<what> <why>): the part is not built, or with ZAROX_REQUIRE_TESTS an error.
macro(zarox_left_out what why)
  if(ZAROX_REQUIRE_TESTS)
    message(FATAL_ERROR "${what}: ${why}")
  endif()
  message(STATUS "${what} left out: ${why}")
endmacro()

if(ZAROX_TESTS)
  find_package(GTest ${zarox_need})
  pkg_check_modules(VTERM ${zarox_need} IMPORTED_TARGET vterm)
  if(NOT GTest_FOUND OR NOT VTERM_FOUND)
    message(STATUS "Tests left out: GoogleTest or libvterm is missing "
                   "(scripts/install-deps.sh test installs them)")
    set(ZAROX_TESTS OFF)
  endif()
endif()

if(ZAROX_BENCH)
  find_package(benchmark ${zarox_need})
  if(NOT benchmark_FOUND)
    message(STATUS "Benchmarks left out: Google Benchmark is missing "
                   "(scripts/install-deps.sh test installs it)")
    set(ZAROX_BENCH OFF)
  endif()
endif()

if(ZAROX_TESTS)
  find_program(ZAROX_PULSEAUDIO pulseaudio)
  find_program(ZAROX_PAREC parec)
  if(NOT ZAROX_PULSEAUDIO OR NOT ZAROX_PAREC)
    zarox_left_out("The sound server test" "pulseaudio or parec is missing "
                   "(scripts/install-deps.sh sound installs them)")
  endif()
endif()

# CPack works out the package's dependencies with dpkg-shlibdeps, after `file` has told it
# which installed files are programs.
find_program(ZAROX_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(ZAROX_FILE file)
find_program(ZAROX_LINTIAN lintian)
set(ZAROX_PACKAGE_TESTS ON)
if(NOT ZAROX_DPKG_SHLIBDEPS OR NOT ZAROX_FILE OR NOT ZAROX_LINTIAN)
  set(ZAROX_PACKAGE_TESTS OFF)
endif()
if(ZAROX_TESTS AND NOT ZAROX_PACKAGE_TESTS)
  zarox_left_out("The Debian package test" "dpkg-shlibdeps, file or lintian is missing "
                 "(scripts/install-deps.sh package installs them)")
endif()
