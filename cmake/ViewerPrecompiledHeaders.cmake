# Precompiled headers. Most of a file's compile time here goes into the same heavy headers (the standard
# library, nlohmann-json, and in the tests GoogleTest, gmock and cpp-httplib), parsed again in every file.
# Each kind of target gets one precompiled header, made once per build by a small target of its own and
# reused by every target of that kind, whose compile flags are the same:
#   viewer_use_library_pch(target)  the test support library and tools: the standard library and JSON
#   viewer_use_test_pch(target)     test programs: the above, GoogleTest, gmock, cpp-httplib
#   viewer_use_bench_pch(target)    benchmark programs: the same headers, at the build's own flags
# The program's own libraries (src/) have none: most of their files are small, and loading the header of
# the standard library and JSON (over 100 MB) cost them more than it saved the few heavy ones. Measured on
# the sanitizer build, its 163 library files took 633 s of processor time with it and 541 s without.
# A file still includes what it uses: the header only makes those includes cheap, and nothing else changes
# what a file sees. GCC checks that a precompiled header fits the file's flags and otherwise reads the
# headers as usual; -Winvalid-pch says when that happens.

set(VIEWER_STANDARD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <filesystem> <fstream> <functional> <future> <map> <memory> <mutex> <optional> <set> <sstream>
  <stdexcept> <string> <string_view> <thread> <unordered_map> <utility> <variant> <vector>)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
endif()

# Library side: made by viewer_library_pch.
add_library(viewer_library_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/precompiled/anchor.cpp)
target_link_libraries(viewer_library_pch PRIVATE nlohmann_json::nlohmann_json)
target_precompile_headers(viewer_library_pch PRIVATE ${VIEWER_STANDARD_HEADERS} <nlohmann/json.hpp>)

function(viewer_use_library_pch target)
  target_precompile_headers(${target} REUSE_FROM viewer_library_pch)
endfunction()

# Test side: made by viewer_test_pch once tests/support has defined test_support, whose usage requirements
# (include folders, definitions) every test and benchmark program shares.
function(viewer_define_test_pch)
  set(headers ${VIEWER_STANDARD_HEADERS} <nlohmann/json.hpp> <gtest/gtest.h> <gmock/gmock.h>)
  # On Windows cpp-httplib brings in <windows.h> and its macros (min, max, small, ERROR), which no file
  # should get without asking for them; there the files that use it include it as usual.
  if(NOT WIN32)
    list(APPEND headers <httplib.h>)
  endif()
  add_library(viewer_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled/anchor.cpp)
  target_link_libraries(viewer_test_pch PRIVATE test_support nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
  target_precompile_headers(viewer_test_pch PRIVATE ${headers})
  # Made with the test programs' flags (tests/CMakeLists.txt). Where those differ from the build's, the
  # benchmarks, at the build's full optimization, get a header of their own: GCC 12 accepts a header made
  # at another -O level, but then crashes in its inter-procedural passes on some files
  # (server_load_bench.cpp at -O3 over a header made at -O1).
  if(VIEWER_TEST_PROGRAM_OPTIONS)
    target_compile_options(viewer_test_pch PRIVATE ${VIEWER_TEST_PROGRAM_OPTIONS})
    add_library(viewer_bench_pch OBJECT EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/precompiled/anchor.cpp)
    target_link_libraries(viewer_bench_pch PRIVATE test_support nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
    target_precompile_headers(viewer_bench_pch PRIVATE ${headers})
  endif()
endfunction()

function(viewer_use_test_pch target)
  target_precompile_headers(${target} REUSE_FROM viewer_test_pch)
endfunction()

function(viewer_use_bench_pch target)
  if(TARGET viewer_bench_pch)
    target_precompile_headers(${target} REUSE_FROM viewer_bench_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM viewer_test_pch)
  endif()
endfunction()
