# Shared build rules. Each module folder holds its sources and headers side by side; headers are
# included by their path from the repository root ("core/json/json_writer.h"). A module's tests
# live in its tests/ folder and become one GoogleTest executable registered with CTest.

set(PELKO_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
cmake_path(NORMAL_PATH PELKO_ROOT)

set(PELKO_WARNINGS -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # With optimisation (so never in Debug) g++ 12 pairs an Asio coroutine frame's own operator delete with the global
  # new, and reads inlined std::string and std::vector copies as out of bounds; all of these are
  # known false reports. Real faults of these kinds are caught at run time by the ASan build.
  list(APPEND PELKO_WARNINGS
       $<$<NOT:$<CONFIG:Debug>>:-Wno-mismatched-new-delete -Wno-array-bounds
       -Wno-stringop-overflow -Wno-stringop-overread>)
endif()
if(PELKO_WERROR)
  list(APPEND PELKO_WARNINGS -Werror)
endif()

if(PELKO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # UBSan keeps static data for every check site, and a position-independent program needs a
  # relocation for each pointer in it: a test program's relocations were as large as its code.
  # Linked at a fixed address the programs are a third smaller and link faster.
  add_link_options(-no-pie)
endif()

if(PELKO_TSAN)
  # g++ warns that TSan does not model the fence in Asio's reference count (see
  # scripts/tsan.supp); that is known, not an error.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()

option(PELKO_UNITY_TESTS "Compile each test program's files in batches" ON)
set(PELKO_UNITY_BATCH 6 CACHE STRING "Test files compiled together as one unit")
# In a batch every file is included by the generated unit, so g++ takes each test file for a
# header and warns wherever its anonymous-namespace types reach a template from a real header
# (a coroutine frame, a test fixture's base); within one unit that cannot break the one
# definition rule the warning guards.
set(PELKO_UNITY_WARNINGS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)

# Asio is compiled once, in core/async; every other file only sees its declarations.
add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_ASIO_NO_DEPRECATED
                        BOOST_BEAST_SEPARATE_COMPILATION)

function(pelko_add_module_folders tree)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${PELKO_ROOT}/${tree}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# pelko_module(<target> [DEPS <libs>...] [TEST_DEPS <libs>...] [PCH <headers>...])
# Builds every *.cpp of the calling folder into a static library, and tests/*.cpp into
# <target>_tests.
function(pelko_module target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;PCH" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources)
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${PELKO_ROOT})
    target_compile_options(${target} PRIVATE ${PELKO_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    if(ARG_PCH)
      target_precompile_headers(${target} PRIVATE ${ARG_PCH})
    endif()
  else()
    add_library(${target} INTERFACE ${headers})
    target_include_directories(${target} INTERFACE ${PELKO_ROOT})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_sources)
    add_executable(${target}_tests ${test_sources})
    target_compile_options(${target}_tests PRIVATE ${PELKO_WARNINGS})
    # Test files share most of their headers (GoogleTest, the fixtures, Asio's declarations), so
    # a program's files compile in batches of a few as one unit each. A file that must compile
    # alone sets the source property SKIP_UNITY_BUILD_INCLUSION.
    if(PELKO_UNITY_TESTS)
      set_target_properties(${target}_tests PROPERTIES UNITY_BUILD ON
                                                       UNITY_BUILD_BATCH_SIZE ${PELKO_UNITY_BATCH})
      target_compile_options(${target}_tests PRIVATE ${PELKO_UNITY_WARNINGS})
    endif()
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gmock
                                                  GTest::gtest_main)
    if(ARG_PCH)
      target_precompile_headers(${target}_tests PRIVATE ${ARG_PCH})
    endif()
    include(GoogleTest)
    gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         TEST_LIST ${target}_tests_list
                         PROPERTIES ENVIRONMENT "PELKO_SOURCE_DIR=${PELKO_ROOT}"
                                    LABELS ${target}_tests)
    # Code under test that keeps user defaults writes them in the build tree, never in the
    # user's own configuration; Qt tests paint offscreen and save their screenshots beside the
    # test binary. The discovery script passes a property only one value, so these are set by a
    # script of our own that ctest reads after it.
    set(environment
        "XDG_CONFIG_HOME=set:${CMAKE_BINARY_DIR}/test-config"
        "QT_QPA_PLATFORM=set:offscreen"
        "PELKO_TEST_OUTPUT_DIR=set:${CMAKE_CURRENT_BINARY_DIR}/test-output")
    set(environment_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests_environment.cmake)
    file(WRITE ${environment_script}
         "if(${target}_tests_list)\n"
         "  set_tests_properties(\${${target}_tests_list} PROPERTIES\n"
         "                      ENVIRONMENT_MODIFICATION \"${environment}\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_script})
  endif()
endfunction()

# pelko_benchmark(<name> <source> [DEPS <libs>...]): one Google Benchmark program, which states
# its goals through bench/support/goal_summary.h.
function(pelko_benchmark name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE ${PELKO_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/support)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
