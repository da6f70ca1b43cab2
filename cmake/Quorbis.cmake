# Build helpers shared by every folder.

add_compile_options(-Wall -Wextra)
if(QUORBIS_WERROR)
  add_compile_options(-Werror)
endif()

if(QUORBIS_SANITIZE OR QUORBIS_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUORBIS_SANITIZE)
  # What the sanitizer run builds: the test executables it runs and what they
  # need, not the programs, tools and benchmarks only the release build uses.
  add_custom_target(sanitizer_tests)
endif()
# The fuzz harnesses are built alone (QUORBIS_FUZZ) or beside the sanitizer
# tests (QUORBIS_SANITIZE with QUORBIS_FUZZERS, clang only), where both share
# one compilation of every library instead of two.
set(QUORBIS_BUILD_FUZZERS OFF)
if(QUORBIS_FUZZ OR (QUORBIS_SANITIZE AND QUORBIS_FUZZERS))
  set(QUORBIS_BUILD_FUZZERS ON)
  # Coverage guides the fuzzers through the libraries; the tests' own sources
  # are never fuzzed, so they are spared the instrumentation.
  add_compile_options($<$<NOT:$<BOOL:$<TARGET_PROPERTY:QUORBIS_TEST>>>:-fsanitize=fuzzer-no-link>)
  add_custom_target(fuzzers)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "")
endif()

# Builds a folder from its parts, so several people can add to one folder
# without editing a shared list:
#  1. every *.cmake file in the folder is included (one per library or program);
#  2. every sub-folder with a CMakeLists.txt is added;
#  3. tests/: its CMakeLists.txt when it has one, otherwise every tests/*.cmake
#     (use ${CMAKE_CURRENT_LIST_DIR} for source paths inside those files).
function(quorbis_add_subdirectories)
  file(GLOB parts ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT parts)
  foreach(part IN LISTS parts)
    include(${part})
  endforeach()
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt
       AND NOT child STREQUAL "tests")
      add_subdirectory(${child})
    endif()
  endforeach()
  if(NOT QUORBIS_TESTS)
    return()
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  else()
    file(GLOB test_parts ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cmake)
    list(SORT test_parts)
    foreach(part IN LISTS test_parts)
      include(${part})
    endforeach()
  endif()
endfunction()

# The libraries that make windows; a test linking one is a window test.
set(QUORBIS_WINDOW_LIBS platform_ui platform_ui_testing server_ui server_ui_testing server_ticket_dialogs
    server_ticket_editors)

# quorbis_add_test(NAME SOURCES a.cpp b.cpp LIBS x y [LABELS integration] [PROPERTIES ...])
# One GoogleTest executable, each test registered with CTest. Not built in the fuzz build.
function(quorbis_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(QUORBIS_FUZZ)
    return()
  endif()
  # The sanitizer build checks our own code's memory and arithmetic; tests
  # that drive whole programs and outside peers (LibreOffice, CUPS, OCR, mail
  # servers) mostly wait on those peers, run in the release build, and would
  # keep a two-core machine busy far longer than the checks are worth. Parsers
  # of outside input keep their unit tests here and their fuzzers. Window
  # tests stay out too: they check what an operator's clicks do, not input
  # from outside, and the window code is a quarter of what they would build.
  # The target stays (other parts name it), but is neither built nor run.
  set(window_test OFF)
  foreach(lib IN LISTS T_LIBS)
    if(lib IN_LIST QUORBIS_WINDOW_LIBS)
      set(window_test ON)
    endif()
  endforeach()
  if(QUORBIS_SANITIZE AND ("integration" IN_LIST T_LABELS OR window_test))
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES QUORBIS_TEST ON)
  if(QUORBIS_TEST_COMPILE_OPTIONS)
    target_compile_options(${name} PRIVATE ${QUORBIS_TEST_COMPILE_OPTIONS})
  endif()
  if(QUORBIS_SANITIZE)
    add_dependencies(sanitizer_tests ${name})
  endif()
  set(props)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_PROPERTIES)
    list(APPEND props ${T_PROPERTIES})
  endif()
  # The discovery script splits list values, so a test gets one variable from
  # here; the build folder is known at compile time instead.
  target_compile_definitions(${name} PRIVATE
    QUORBIS_SOURCE_DIR_DEFAULT="${CMAKE_SOURCE_DIR}" QUORBIS_BINARY_DIR_DEFAULT="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QUORBIS_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${props})
endfunction()

# quorbis_add_fuzzer(NAME SOURCES a.cpp LIBS x [CORPUS dir])
# Built only where fuzzers are built; scripts/test runs each one for a bounded time
# on a copy of its seed corpus.
function(quorbis_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT QUORBIS_BUILD_FUZZERS)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt "${CMAKE_BINARY_DIR}/bin/${name}\t${F_CORPUS}\n")
endfunction()

# quorbis_add_benchmark(NAME SOURCES a.cpp LIBS x): Google Benchmark programs under bench/.
function(quorbis_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(QUORBIS_FUZZ OR QUORBIS_SANITIZE OR NOT QUORBIS_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
