# Helpers shared by every folder: one static library per folder, a thin
# program, and the folder's tests, all built with the same warnings.

# Warnings are errors in the presets and in CI, where the compiler is known;
# a user's own build with another compiler (or GCC 12's false -Wrestrict
# inside libstdc++ at -O3) must still succeed, so it is off by default.
option(SUITE_WERROR "Treat compiler warnings as errors" OFF)
set(SUITE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(SUITE_WERROR)
  list(APPEND SUITE_WARNINGS -Werror)
endif()
set(SUITE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
set_property(GLOBAL PROPERTY SUITE_REGISTERED_TESTS "")

# Each function and datum in a section of its own, so that a program's
# link leaves out the code it never calls: less of it is mapped in at each
# run (about 70 KB less resident in a run of update).
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,--gc-sections" SUITE_HAVE_GC_SECTIONS)

function(suite_flags target)
  target_compile_options(${target} PRIVATE ${SUITE_WARNINGS})
  if(SUITE_HAVE_GC_SECTIONS)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  endif()
  if(SUITE_SANITIZE)
    target_compile_options(${target} PRIVATE ${SUITE_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${SUITE_SANITIZER_FLAGS})
  endif()
endfunction()

# suite_library(NAME [DEPS lib...]): a static library of every .cpp in the
# calling folder except main.cpp, *_test.cpp and *_fuzz.cpp.
function(suite_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(/main\\.cpp|_test\\.cpp|_fuzz\\.cpp)$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  suite_flags(${name})
endfunction()

# The C++ runtime linked into each program: a program then maps and
# relocates only the parts of it that it uses, which halves what a small
# run keeps in memory (about 1.5 MB less for each update that tarnel
# starts) and shortens its start. Where the toolchain has no static
# runtime, or the sanitizers bring their own, the shared one is used.
check_linker_flag(CXX "-static-libstdc++;-static-libgcc" SUITE_HAVE_STATIC_RUNTIME)
option(SUITE_STATIC_RUNTIME "Link the C++ runtime into the programs" ${SUITE_HAVE_STATIC_RUNTIME})

# suite_program(NAME LIB [SHARED_RUNTIME]): the program built from main.cpp
# and its library. SHARED_RUNTIME for a program whose other libraries use
# the shared C++ runtime, which must then be the only one.
function(suite_program name lib)
  cmake_parse_arguments(ARG "SHARED_RUNTIME" "" "" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(${name} PRIVATE ${lib})
  suite_flags(${name})
  if(SUITE_STATIC_RUNTIME AND SUITE_HAVE_STATIC_RUNTIME AND NOT ARG_SHARED_RUNTIME
     AND NOT SUITE_SANITIZE AND NOT SUITE_FUZZ)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(SUITE_HAVE_GC_SECTIONS)
    target_link_options(${name} PRIVATE -Wl,--gc-sections)
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.1)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/${name}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()

# suite_tests(NAME LIB [PROGRAMS prog...]): one test binary of every
# *_test.cpp in the calling folder (and its testing/ folder). The path of
# each program named is given to the tests as <PROG>_BINARY.
function(suite_tests name lib)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "PROGRAMS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${name} ${tests})
  target_link_libraries(${name} PRIVATE ${lib} suite_testing GTest::gtest GTest::gtest_main)
  suite_flags(${name})
  # GoogleTest's header is most of what a test file costs to compile.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <string> <vector>)
  # With it GCC 12 inlines more of libstdc++'s string code into the tests'
  # tables and raises its known false bounds alarms there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-restrict -Wno-stringop-overflow)
  endif()
  foreach(prog ${ARG_PROGRAMS})
    string(TOUPPER ${prog} upper)
    target_compile_definitions(${name} PRIVATE ${upper}_BINARY="$<TARGET_FILE:${prog}>")
    add_dependencies(${name} ${prog})
  endforeach()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  get_property(registered GLOBAL PROPERTY SUITE_REGISTERED_TESTS)
  list(APPEND registered ${tests})
  set_property(GLOBAL PROPERTY SUITE_REGISTERED_TESTS "${registered}")
endfunction()

# Every *_test.cpp of the tree must belong to a test binary.
function(suite_check_tests_registered)
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/dosutil/*_test.cpp ${PROJECT_SOURCE_DIR}/update/*_test.cpp
       ${PROJECT_SOURCE_DIR}/tarnel/*_test.cpp ${PROJECT_SOURCE_DIR}/tildscan/*_test.cpp
       ${PROJECT_SOURCE_DIR}/wtarnel/*_test.cpp
       ${PROJECT_SOURCE_DIR}/format/*_test.cpp ${PROJECT_SOURCE_DIR}/dospath/*_test.cpp)
  get_property(registered GLOBAL PROPERTY SUITE_REGISTERED_TESTS)
  foreach(t ${all_tests})
    if(NOT t IN_LIST registered)
      message(FATAL_ERROR "${t} belongs to no test target")
    endif()
  endforeach()
endfunction()
