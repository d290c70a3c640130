# Helpers shared by every folder's CMakeLists.txt.

# zarnex_library(NAME SOURCES ... [DEPS ...]): a core library with our warnings.
function(zarnex_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads PRIVATE zarnex_warnings)
endfunction()

# zarnex_test_code(TARGET): how a test program's own sources are compiled; the libraries
# under test keep the tree's flags. In the plain tree they carry line tables only (-g1)
# where the build type asks for full debug information: the same code, a backtrace with
# every file and line, a third less compile time. In the address-sanitizer tree they are
# not optimised (-O0): every access of the test's own code is still checked, and it
# compiles in half the time.
function(zarnex_test_code target)
  if(ZARNEX_SANITIZE STREQUAL "address")
    target_compile_options(${target} PRIVATE -O0)
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  endif()
endfunction()

# zarnex_test(NAME SOURCES ... [DEPS ...] [LABELS label] [TIMEOUT s] [PROGRAMS KEY=target ...]):
# one GoogleTest executable; every TEST becomes a CTest test of its own. One label only
# (unit, component, e2e, or tsan for stress tests that also run under ThreadSanitizer).
# Each PROGRAMS entry builds the program first and names its path ZARNEX_<KEY>_PATH.
function(zarnex_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS;PROGRAMS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main zarnex_warnings)
  zarnex_test_code(${name})
  target_compile_definitions(${name} PRIVATE
    ZARNEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZARNEX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  foreach(program ${A_PROGRAMS})
    string(REPLACE "=" ";" pair ${program})
    list(GET pair 0 key)
    list(GET pair 1 target)
    target_compile_definitions(${name} PRIVATE ZARNEX_${key}_PATH="$<TARGET_FILE:${target}>")
    add_dependencies(${name} ${target})
  endforeach()
  # zarnex_label_<label> builds every test of that label alone (the sanitizer passes).
  foreach(label ${A_LABELS})
    if(NOT TARGET zarnex_label_${label})
      add_custom_target(zarnex_label_${label})
    endif()
    add_dependencies(zarnex_label_${label} ${name})
  endforeach()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "ZARNEX_MEDIA_DIR=${PROJECT_BINARY_DIR}/media")
endfunction()

# zarnex_benchmark(NAME SOURCES ... [DEPS ...]): a Google Benchmark executable (./run bench).
function(zarnex_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark zarnex_warnings)
  target_compile_definitions(${name} PRIVATE
    ZARNEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZARNEX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_property(GLOBAL APPEND PROPERTY ZARNEX_BENCHMARKS ${name})
endfunction()

# zarnex_fuzz_target(NAME SOURCES ... [DEPS ...] CORPUS dir): a libFuzzer entry point
# (LLVMFuzzerTestOneInput). With ZARNEX_FUZZ it is a real fuzzer (clang); otherwise it
# is linked with a replay driver and CTest runs it over the committed corpus.
function(zarnex_fuzz_target name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} zarnex_warnings)
  if(ZARNEX_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    # One replay driver, compiled once for every target.
    if(NOT TARGET zarnex_fuzz_replay)
      add_library(zarnex_fuzz_replay OBJECT ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
      target_link_libraries(zarnex_fuzz_replay PRIVATE zarnex_warnings)
    endif()
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:zarnex_fuzz_replay>)
    add_test(NAME fuzz_replay.${name} COMMAND ${name} ${A_CORPUS})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS "fuzz" TIMEOUT 120)
  endif()
  set_property(GLOBAL APPEND PROPERTY ZARNEX_FUZZ_TARGETS "${name}=${A_CORPUS}")
endfunction()

# Collect every subfolder of DIR that has a CMakeLists.txt (one folder per module).
function(zarnex_add_module_dirs dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${dir}/${child} AND EXISTS ${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()
