# velk_library(<target> [DIR <dir>] [RECURSE] DEPS <libs...>)
# Builds a static library from every .cpp/.h in DIR (default: the current folder, top level only).
# New files are picked up without touching this file.
function(velk_library target)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB _src CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h ${ARG_DIR}/*.qrc)
  if(NOT _src)
    # Nothing written yet: an interface library keeps the dependents linkable.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${_src})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# velk_test(<name> MAIN core|gui|widgets DEPS <libs...> [LABELS <labels...>] [PROPERTIES <ctest properties...>])
# One GoogleTest executable from tests/<name>/*.cpp; each test case runs as its own ctest entry.
# Every test program joins the target velk_tests, and those labelled "threads" also velk_threaded_tests,
# so the sanitizer builds compile exactly the programs their runs need (and, through the programs'
# own dependencies, whatever those start or load).
function(velk_test name)
  cmake_parse_arguments(ARG "" "MAIN" "DEPS;LABELS;PROPERTIES" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.h)
  if(NOT _src)
    return()
  endif()
  if(NOT ARG_MAIN)
    set(ARG_MAIN core)
  endif()
  add_executable(test_${name} ${_src} ${CMAKE_CURRENT_SOURCE_DIR}/common/main_${ARG_MAIN}.cpp)
  target_include_directories(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} Qt6::Test GTest::gtest GTest::gmock)
  # One label per suite: "threads" for the suites that run worker threads (ThreadSanitizer runs those),
  # else the suite's name. The test mains choose the offscreen platform themselves.
  set(_label ${name})
  if(ARG_LABELS)
    set(_label ${ARG_LABELS})
  endif()
  # Test names without the printed parameter: a value printed as bytes differs on every run, and a
  # name must stay the same for ctest -R, --rerun-failed and the cost history to follow it.
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${_label} ${ARG_PROPERTIES}
    DISCOVERY_TIMEOUT 60)
  velk_group_test(test_${name} velk_tests)
  if("threads" IN_LIST ARG_LABELS)
    velk_group_test(test_${name} velk_threaded_tests)
  endif()
endfunction()

# Adds a test program to a named target that builds a group of them.
function(velk_group_test target group)
  if(NOT TARGET ${group})
    add_custom_target(${group})
  endif()
  add_dependencies(${group} ${target})
endfunction()

# velk_bench(<name> DEPS <libs...>): bench/<name>/*.cpp with Google Benchmark's main.
function(velk_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.h)
  if(NOT _src)
    return()
  endif()
  add_executable(bench_${name} ${_src})
  # Helpers shared by the benchmarks: bench/common.
  target_include_directories(bench_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
