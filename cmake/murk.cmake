# murk_component(<name> [LABEL <label>] [LABELS <more labels>...] [INCLUDE_ROOT <dir>]
#                [DEPS <targets>...] [TEST_DEPS <targets>...]
#                [EXCLUDE <files>...] [SUBDIRS <dirs>...])
#
# Builds one component from the directory it is called in (with SUBDIRS: from
# that directory's own files and the listed subdirectories only):
#   - every *.cpp below it (except tests, benchmarks, fuzz entries, *_main.cpp,
#     testdata/ and the EXCLUDE files) forms the static library <name>;
#   - every *_test.cpp forms one test program, <name>_tests, run as the one
#     CTest test <label>.tests with the label <label> (default: the directory
#     name);
#   - every *_benchmark.cpp forms one Google Benchmark program;
#   - every *_fuzz.cpp (an LLVMFuzzerTestOneInput entry) forms one replay
#     program, run as one CTest test over testdata/fuzz/<entry>/ plus seeded
#     random and mutated inputs; with MURK_FUZZ it links libFuzzer instead.
# Tests carry <label> and the further LABELS.
# Headers are included with the component prefix ("folio/document.hpp"), so the
# include root defaults to the repository root.
# The environment of every test, as test properties. Leak reports from system
# libraries are suppressed (the path is quoted: the sanitizers split their
# options at spaces and colons). Mesa's software rasterizers (llvmpipe, lavapipe)
# draw on the calling thread: with their worker threads still alive at exit,
# the leak checker's scan crashed now and then; the pixels are the same.
set(MURK_TEST_PROPERTIES
    ENVIRONMENT "LSAN_OPTIONS=suppressions=\"${PROJECT_SOURCE_DIR}/scripts/lsan.supp\""
    ENVIRONMENT_MODIFICATION "LP_NUM_THREADS=set:0")

function(murk_component name)
  cmake_parse_arguments(ARG "" "LABEL;INCLUDE_ROOT" "LABELS;DEPS;TEST_DEPS;EXCLUDE;SUBDIRS" ${ARGN})
  get_filename_component(dir_name ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT ARG_LABEL)
    set(ARG_LABEL ${dir_name})
  endif()
  if(NOT ARG_INCLUDE_ROOT)
    set(ARG_INCLUDE_ROOT ${PROJECT_SOURCE_DIR})
  endif()

  if(ARG_SUBDIRS)
    file(GLOB all_cpp CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(subdir ${ARG_SUBDIRS})
      file(GLOB_RECURSE sub_cpp CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${subdir}/*.cpp)
      list(APPEND all_cpp ${sub_cpp})
    endforeach()
  else()
    file(GLOB_RECURSE all_cpp CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  list(FILTER all_cpp EXCLUDE REGEX "/testdata/")
  set(lib_cpp ${all_cpp})
  list(FILTER lib_cpp EXCLUDE REGEX "_(test|benchmark|fuzz|main)\\.cpp$")
  foreach(file ${ARG_EXCLUDE})
    list(REMOVE_ITEM lib_cpp ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  set(test_cpp ${all_cpp})
  list(FILTER test_cpp INCLUDE REGEX "_test\\.cpp$")
  set(bench_cpp ${all_cpp})
  list(FILTER bench_cpp INCLUDE REGEX "_benchmark\\.cpp$")
  set(fuzz_cpp ${all_cpp})
  list(FILTER fuzz_cpp INCLUDE REGEX "_fuzz\\.cpp$")

  if(lib_cpp)
    add_library(${name} STATIC ${lib_cpp})
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ARG_INCLUDE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  if(MURK_TESTS AND test_cpp)
    add_executable(${name}_tests ${test_cpp})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS}
                          GTest::gmock GTest::gtest_main)
    set_target_properties(${name}_tests PROPERTIES
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(TARGET gpu_warm_memory AND "gpu_vulkan_leaks" IN_LIST ARG_TEST_DEPS)
      target_link_libraries(${name}_tests PRIVATE gpu_warm_memory)
    endif()
    # One CTest test runs the whole program: a process per GoogleTest case
    # would pay the sanitizers' and the drivers' start-up hundreds of times.
    # Run one case with the program's --gtest_filter.
    add_test(NAME ${ARG_LABEL}.tests COMMAND ${name}_tests
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${ARG_LABEL}.tests PROPERTIES LABELS "${ARG_LABEL};${ARG_LABELS}"
                         ${MURK_TEST_PROPERTIES})
  endif()

  if(MURK_BENCHMARKS)
    foreach(file ${bench_cpp})
      get_filename_component(stem ${file} NAME_WE)
      add_executable(${name}_${stem} ${file})
      target_link_libraries(${name}_${stem} PRIVATE ${name} ${ARG_TEST_DEPS}
                            benchmark::benchmark_main)
      set_target_properties(${name}_${stem} PROPERTIES
                            RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
    endforeach()
  endif()

  foreach(file ${fuzz_cpp})
    get_filename_component(stem ${file} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" entry ${stem})
    set(target ${name}_fuzz_${entry})
    if(MURK_FUZZ)
      add_executable(${target} ${file})
      target_link_libraries(${target} PRIVATE ${name})
    elseif(MURK_TESTS)
      add_executable(${target} ${file} ${PROJECT_SOURCE_DIR}/base/fuzz/replay_main.cpp)
      target_link_libraries(${target} PRIVATE ${name} base)
      add_test(NAME ${ARG_LABEL}.fuzz.${entry}
               COMMAND ${target} ${CMAKE_CURRENT_SOURCE_DIR}/testdata/fuzz/${entry})
      set_tests_properties(${ARG_LABEL}.fuzz.${entry} PROPERTIES LABELS "${ARG_LABEL};${ARG_LABELS}"
                           ${MURK_TEST_PROPERTIES})
    else()
      continue()
    endif()
    set_target_properties(${target} PROPERTIES
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endfunction()

# murk_display_test(<name> LABEL <label> COMMAND <command> [args...])
#
# A test that needs a display: it runs under a private Xvfb that a CTest
# fixture starts once and stops after the last such test. Each directory has
# its own server and fixture (xvfb.<dir>.start, xvfb.<dir>.stop), since test
# properties can only be set from the directory that made the test.
function(murk_display_test name)
  cmake_parse_arguments(ARG "" "LABEL" "COMMAND" ${ARGN})
  if(NOT MURK_TESTS)
    return()
  endif()
  get_filename_component(dir_name ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(fixture xvfb.${dir_name})
  set(script ${PROJECT_SOURCE_DIR}/scripts/xvfb.sh)
  set(state ${CMAKE_CURRENT_BINARY_DIR}/xvfb/server)
  if(NOT TEST ${fixture}.start)
    add_test(NAME ${fixture}.start COMMAND ${script} start ${state})
    add_test(NAME ${fixture}.stop COMMAND ${script} stop ${state})
    set_tests_properties(${fixture}.start PROPERTIES FIXTURES_SETUP ${fixture})
    set_tests_properties(${fixture}.stop PROPERTIES FIXTURES_CLEANUP ${fixture})
  endif()
  add_test(NAME ${name} COMMAND ${script} run ${state} ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${fixture} LABELS ${ARG_LABEL}
                       ${MURK_TEST_PROPERTIES})
  # Any test that needs the server labels its fixture tests too, so that
  # `ctest -L <label>` still starts and stops the server.
  get_test_property(${fixture}.start LABELS labels)
  if(NOT labels)
    set(labels)
  endif()
  list(APPEND labels ${ARG_LABEL})
  list(REMOVE_DUPLICATES labels)
  set_tests_properties(${fixture}.start ${fixture}.stop PROPERTIES LABELS "${labels}")
endfunction()
