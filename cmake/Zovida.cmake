# Shared build rules: every component library and test executable goes through these, so that
# warnings, sanitizers and test environment are the same everywhere.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

add_library(zovida_options INTERFACE)
# The house's warning set (docs/conventions.md); -Wformat=2 also checks that formats are literals.
target_compile_options(zovida_options INTERFACE -Wall -Wextra -Wimplicit-fallthrough -Wformat=2
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wsuggest-override>)
# g++ 12 at -O2 reports overlapping copies and over-long reads inside its own std::string and
# std::equal code (false positives of that compiler's -Wrestrict and -Wstringop-overread);
# nothing of ours is concerned.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(zovida_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict -Wno-stringop-overread>)
endif()
if(ZOVIDA_WERROR)
  target_compile_options(zovida_options INTERFACE -Werror)
endif()
if(ZOVIDA_SANITIZE AND ZOVIDA_TSAN)
  message(FATAL_ERROR "ZOVIDA_SANITIZE and ZOVIDA_TSAN exclude each other: use two build folders")
endif()
if(ZOVIDA_TSAN)
  target_compile_options(zovida_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(zovida_options INTERFACE -fsanitize=thread)
endif()
if(ZOVIDA_SANITIZE)
  target_compile_options(zovida_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zovida_options INTERFACE -fsanitize=address,undefined)
endif()
target_link_libraries(zovida_options INTERFACE Threads::Threads)

# Every test runs with its home and XDG folders inside the build tree (see
# platform/base/testing/BSTestEnvironment.cpp, compiled into each test executable).
set(ZOVIDA_TEST_HOME "${CMAKE_BINARY_DIR}/test-home")
file(MAKE_DIRECTORY "${ZOVIDA_TEST_HOME}/data" "${ZOVIDA_TEST_HOME}/config" "${ZOVIDA_TEST_HOME}/cache")
file(MAKE_DIRECTORY "${ZOVIDA_TEST_HOME}/runtime")
file(CHMOD "${ZOVIDA_TEST_HOME}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# zovida_library(NAME <target> [DEPS <targets or PkgConfig::X>...] [SOURCES <files>...])
# Without SOURCES, every .cpp/.c directly in the component folder and its src/ folder is built.
function(zovida_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c"
      "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.c")
  endif()
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${ARG_NAME} PUBLIC zovida_options ${ARG_DEPS})
endfunction()

# zovida_tests(NAME <target> [DEPS ...] [SOURCES ...] [PROCESS_TESTS <gtest patterns>...])
# Without SOURCES, every tests/*.cpp of the component. One executable per component.
# PROCESS_TESTS names the tests that start other processes (agents, servers, the launch
# manager, a second copy of the test): they carry the CTest label "process", and `make test`
# runs only those a second time after a failure, since their start-up can stall on a loaded
# machine. Every other test must pass the first time.
function(zovida_tests)
  if(NOT ZOVIDA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "DEPS;SOURCES;PROCESS_TESTS" ${ARGN})
  file(RELATIVE_PATH component "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ZOVIDA_TEST_COMPONENTS AND NOT component IN_LIST ZOVIDA_TEST_COMPONENTS)
    return()
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES} "${CMAKE_SOURCE_DIR}/platform/base/testing/BSTestEnvironment.cpp")
  target_compile_definitions(${ARG_NAME} PRIVATE
    ZOVIDA_TEST_HOME="${ZOVIDA_TEST_HOME}"
    ZOVIDA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}"
    ZOVIDA_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(${ARG_NAME} PRIVATE zovida_options bs_testing ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_PROCESS_TESTS)
    list(JOIN ARG_PROCESS_TESTS ":" process_filter)
    gtest_discover_tests(${ARG_NAME}
      TEST_FILTER "-${process_filter}"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 300)
    gtest_discover_tests(${ARG_NAME}
      TEST_FILTER "${process_filter}"
      TEST_LIST ${ARG_NAME}_PROCESS_TESTS
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 300 LABELS process)
  else()
    gtest_discover_tests(${ARG_NAME}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# zovida_executable(NAME <target> [DEPS ...] [SOURCES ...])
function(zovida_executable)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;SOURCES" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE zovida_options ${ARG_DEPS})
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endfunction()

# zovida_benchmark(NAME <target> [DEPS ...] SOURCES ...); tools/bench.sh runs the programs of
# bench/ whose names end in "_bench".
function(zovida_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;SOURCES" ${ARGN})
  if(NOT ARG_NAME MATCHES "_bench$")
    message(FATAL_ERROR "zovida_benchmark: ${ARG_NAME}: a benchmark's name ends in _bench (tools/bench.sh runs those)")
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE zovida_options ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  # What every benchmark shares (the pair timing) lives in bench/ itself.
  target_include_directories(${ARG_NAME} PRIVATE "${CMAKE_SOURCE_DIR}/bench")
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()
