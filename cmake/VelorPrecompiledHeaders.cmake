# Precompiled third-party headers. Nearly every translation unit parses the same standard library, Boost,
# Poco and OpenSSL headers (and GoogleTest in the tests) before a line of its own; compiled once into a
# precompiled header, they cost each file a load instead of a parse.
#
# Only system headers go in, never ours: an edit of a project header rebuilds only what includes it, and a
# file that forgets one of our includes still fails to build.
#
# A precompiled header serves only files compiled with the flags it was made with (optimisation, -fPIC or
# -fPIE, the macros the headers test; GCC does not check the optimisation level, and a header made at
# another level can crash the compiler), so there is one per kind of target, each built once by a small host
# target and reused by every target of that kind:
#   velor_pch_library   the area libraries (-O2 -fPIC)
#   velor_pch_tests     the test binaries (VELOR_TEST_OPTIMIZATION -fPIE)
#   velor_pch_bench     the benchmark binary (-O2 -fPIE)
# A target whose flags differ (a sanitizer of its own, say) uses none. With VELOR_PCH=OFF nothing is
# precompiled, which shows a missing include of a system header.
#
#   velor_use_pch(<target> LIBRARY|TESTS|BENCH)

option(VELOR_PCH "Precompile the common third-party headers" ON)

set(VELOR_PCH_LIBRARY_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstring> <deque>
  <exception> <functional> <list> <map> <memory> <mutex> <optional> <ostream> <set> <sstream> <stdexcept>
  <string> <string_view> <thread> <unordered_map> <utility> <variant> <vector>
  <boost/filesystem/path.hpp> <boost/system/error_code.hpp> <boost/uuid/uuid.hpp>
  <openssl/crypto.h> <Poco/Exception.h> <Poco/Logger.h>)
set(VELOR_PCH_TESTS_HEADERS ${VELOR_PCH_LIBRARY_HEADERS}
  <fstream> <future> <random> <gtest/gtest.h> <gmock/gmock.h>)
set(VELOR_PCH_BENCH_HEADERS ${VELOR_PCH_LIBRARY_HEADERS} <benchmark/benchmark.h>)

# The macros the headers test come with these targets' usage requirements; every area links them through
# velor_common, so the host compiles with the same definitions as the areas.
set(VELOR_PCH_DEPS Poco::Foundation Poco::Util Poco::JSON Poco::Net Poco::NetSSL Boost::headers
  Boost::filesystem Boost::date_time OpenSSL::Crypto Threads::Threads)

function(velor_pch_host kind)
  string(TOLOWER "${kind}" lower)
  set(host velor_pch_${lower})
  set(stub ${PROJECT_BINARY_DIR}/${host}.cpp)
  file(WRITE ${stub} "// compiles the precompiled header of ${host}\n")
  add_library(${host} OBJECT ${stub})
  target_link_libraries(${host} PRIVATE ${VELOR_PCH_DEPS})
  if(kind STREQUAL "TESTS")
    target_compile_options(${host} PRIVATE ${VELOR_TEST_OPTIMIZATION})
    target_link_libraries(${host} PRIVATE GTest::gmock)
  elseif(kind STREQUAL "BENCH")
    target_link_libraries(${host} PRIVATE benchmark::benchmark)
  endif()
  if(NOT kind STREQUAL "LIBRARY")
    # Executables are compiled with -fPIE, which CMake gives only to executable targets; GCC refuses a
    # precompiled header made with -fPIC there.
    set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${host} PRIVATE -fPIE)
  endif()
  target_precompile_headers(${host} PRIVATE ${VELOR_PCH_${kind}_HEADERS})
endfunction()

function(velor_use_pch target kind)
  if(NOT VELOR_PCH)
    return()
  endif()
  string(TOLOWER "${kind}" lower)
  target_precompile_headers(${target} REUSE_FROM velor_pch_${lower})
endfunction()

if(VELOR_PCH)
  velor_pch_host(LIBRARY)
  if(VELOR_BUILD_TESTS)
    velor_pch_host(TESTS)
  endif()
  if(VELOR_BUILD_BENCH)
    velor_pch_host(BENCH)
  endif()
endif()
