# Shared build rules. Each module folder holds its sources and headers side by side; headers are
# included by their path from the repository root ("core/json/json_writer.h"). A module's tests
# live in its tests/ folder and become one GoogleTest executable registered with CTest.

set(PELKO_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
cmake_path(NORMAL_PATH PELKO_ROOT)

# Every test runs with this tree's mark in its environment, which whatever it starts inherits
# (the fake service managers hand PELKO_STANDIN_ variables on to their daemons), and before the
# check that no marked process is left: a fixture that every test requires and the check ends.
set(PELKO_TEST_MARK "PELKO_STANDIN_TEST_TREE=${CMAKE_BINARY_DIR}")
set(PELKO_TEST_MARK_ENVIRONMENT "PELKO_STANDIN_TEST_TREE=set:${CMAKE_BINARY_DIR}")
set(PELKO_TEST_PROCESSES_FIXTURE pelko_test_processes)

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
option(PELKO_UNITY_LIBRARIES "Compile each module library's files in batches" ON)
set(PELKO_UNITY_LIBRARY_BATCH 4 CACHE STRING "Library files compiled together as one unit")
# In a batch every file is included by the generated unit, so g++ takes each file for a header
# and warns wherever its anonymous-namespace types reach a template from a real header (a
# coroutine frame, a test fixture's base); within one unit that cannot break the one definition
# rule the warning guards.
set(PELKO_UNITY_WARNINGS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)

# A batch of test files takes up to about 2 GB to compile under a sanitizer (the heaviest, the
# session controller's and the conversation's, 2.08 GB at most), a library file a fraction of
# that. With Ninja the batches compile in a pool of their own, as many at once as the memory
# available when the tree is configured holds at 2.25 GiB each: with 2 GiB per core (8 cores,
# 16 GiB) that is 7 batches beside one library file, 14.5 GiB at the measured peaks. With more
# memory per core the pool is what bounds a sanitizer build: with 15 cores and 23 GiB the test
# batches ran 8 at a time from start to end.
set(PELKO_TEST_BATCH_JOBS "" CACHE STRING
    "Test batches compiled at once (empty: as many as the available memory holds)")
if(PELKO_TEST_BATCH_JOBS)
  set(pelko_batch_jobs ${PELKO_TEST_BATCH_JOBS})
else()
  set(available_kib 0)
  if(EXISTS /proc/meminfo)
    file(STRINGS /proc/meminfo available REGEX "^MemAvailable:")
    string(REGEX MATCH "[0-9]+" available_kib "${available}")
  endif()
  if(NOT available_kib)
    cmake_host_system_information(RESULT available_mib QUERY AVAILABLE_PHYSICAL_MEMORY)
    math(EXPR available_kib "${available_mib} * 1024")
  endif()
  math(EXPR pelko_batch_jobs "${available_kib} / (2304 * 1024)")
  if(pelko_batch_jobs LESS 1)
    set(pelko_batch_jobs 1)
  endif()
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS pelko_test_batches=${pelko_batch_jobs})

# Compile options for the test programs' own files and their fixtures, after the
# configuration's. The release tree exists to run the product code as it ships, compiled at -O2;
# its test files, most of its compile time, need no more than -O1 to run quickly.
set(PELKO_TEST_COMPILE_OPTIONS "" CACHE STRING
    "Compile options of test programs and fixtures, after the configuration's")

# Asio is compiled once, in core/async; every other file only sees its declarations.
add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_ASIO_NO_DEPRECATED
                        BOOST_BEAST_SEPARATE_COMPILATION)

# pelko_unity_tests(<target>): test files share most of their headers (GoogleTest, the fixtures,
# Asio's declarations), so a test program's files compile in batches of PELKO_UNITY_BATCH, in the
# order of its sources, as one unit each. A file that must compile alone sets the source property
# SKIP_UNITY_BUILD_INCLUSION, before or after this call in the same CMakeLists.txt: the batches are
# written once the folder's CMakeLists.txt has been read.
function(pelko_unity_tests target)
  if(NOT PELKO_UNITY_TESTS)
    return()
  endif()
  set_property(TARGET ${target} PROPERTY JOB_POOL_COMPILE pelko_test_batches)
  pelko_unity(${target} ${PELKO_UNITY_BATCH} "test files")
endfunction()

# pelko_unity_library(<target>): a library's files share their headers too (Asio, the JSON layer,
# the task types), and most of the time of each goes to parsing and instantiating them again, so
# they compile in smaller batches of PELKO_UNITY_LIBRARY_BATCH. A library batch takes well under
# the memory of a test batch and needs no pool of its own. A file with compile definitions or
# options of its own compiles alone.
function(pelko_unity_library target)
  if(NOT PELKO_UNITY_LIBRARIES)
    return()
  endif()
  pelko_unity(${target} ${PELKO_UNITY_LIBRARY_BATCH} "library files")
endfunction()

function(pelko_unity target size what)
  target_compile_options(${target} PRIVATE ${PELKO_UNITY_WARNINGS})
  # A deferred call's arguments are read when it runs, so the values are written into it now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL pelko_write_unity_batches [[${target}]] [[${size}]] [[${what}]])")
endfunction()

# The batch files of pelko_unity. A batch includes its files by their path from the repository
# root, found through an include folder, never by an absolute path: the compiler cache hashes a
# batch's text, and only so does a clone in another folder write the same text as the one that
# filled the cache (CMake's own unity files name each file by its absolute path). A batch file is
# rewritten only when its text changes, so configuring again rebuilds nothing.
function(pelko_write_unity_batches target size what)
  get_target_property(sources ${target} SOURCES)
  set(members "")
  foreach(source ${sources})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
               OUTPUT_VARIABLE path)
    get_source_file_property(alone ${path} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(definitions ${path} COMPILE_DEFINITIONS)
    get_source_file_property(options ${path} COMPILE_OPTIONS)
    if(definitions OR options)
      set(alone ON)
    endif()
    cmake_path(IS_PREFIX PELKO_ROOT ${path} NORMALIZE in_tree)
    if(path MATCHES "\\.(cpp|cc|cxx)$" AND NOT alone AND in_tree)
      list(APPEND members ${path})
    endif()
  endforeach()
  list(LENGTH members total)
  # One file is its own unit already.
  if(total LESS 2)
    return()
  endif()
  set(batches "")
  set(first 0)
  while(first LESS total)
    list(SUBLIST members ${first} ${size} batch_members)
    set(text "/* generated: ${what} compiled as one unit */\n")
    foreach(member ${batch_members})
      cmake_path(RELATIVE_PATH member BASE_DIRECTORY ${PELKO_ROOT} OUTPUT_VARIABLE relative)
      string(APPEND text "#include \"${relative}\"\n")
    endforeach()
    list(LENGTH batches number)
    set(batch ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/unity_${number}.cpp)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)
    list(APPEND batches ${batch})
    math(EXPR first "${first} + ${size}")
  endwhile()
  # The files stay sources of the target, so a change to one rebuilds its batch, but compile
  # only through it.
  set_source_files_properties(${members} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batches})
  target_include_directories(${target} PRIVATE ${PELKO_ROOT})
endfunction()

function(pelko_add_module_folders tree)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${PELKO_ROOT}/${tree}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# pelko_link_fixtures(<target> <scope> <libraries>...): links the fixture library of each of the
# module libraries named that has one; a module may be declared after the one that names it.
function(pelko_link_fixtures target scope)
  foreach(library ${ARGN})
    if(library MATCHES "^[A-Za-z0-9_]+$")
      target_link_libraries(${target} ${scope} $<TARGET_NAME_IF_EXISTS:${library}_fixtures>)
    endif()
  endforeach()
endfunction()

# pelko_module(<target> [DEPS <libs>...] [TEST_DEPS <libs>...] [PCH <headers>...])
# Builds every *.cpp of the calling folder into a static library, testing/*.cpp into
# <target>_fixtures and tests/*.cpp into <target>_tests.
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
    pelko_unity_library(${target})
  else()
    add_library(${target} INTERFACE ${headers})
    target_include_directories(${target} INTERFACE ${PELKO_ROOT})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  # The fixtures of testing/, which tests of this and other folders include: the bodies of their
  # functions are compiled once, in <target>_fixtures, which every test program and benchmark
  # naming <target> links. Without sources it is an interface library that only passes on the
  # fixtures of the folders it names, for headers of its own that include theirs.
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/testing)
    file(GLOB fixture_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/testing/*.cpp)
    if(fixture_sources)
      add_library(${target}_fixtures STATIC ${fixture_sources})
      target_compile_options(${target}_fixtures PRIVATE ${PELKO_WARNINGS}
                                                     ${PELKO_TEST_COMPILE_OPTIONS})
      target_link_libraries(${target}_fixtures PUBLIC ${target} ${ARG_TEST_DEPS} GTest::gmock)
      pelko_link_fixtures(${target}_fixtures PUBLIC ${ARG_DEPS} ${ARG_TEST_DEPS})
    else()
      add_library(${target}_fixtures INTERFACE)
      pelko_link_fixtures(${target}_fixtures INTERFACE ${ARG_DEPS} ${ARG_TEST_DEPS})
    endif()
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_sources)
    add_executable(${target}_tests ${test_sources})
    target_compile_options(${target}_tests PRIVATE ${PELKO_WARNINGS} ${PELKO_TEST_COMPILE_OPTIONS})
    pelko_unity_tests(${target}_tests)
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gmock
                                                  GTest::gtest_main)
    pelko_link_fixtures(${target}_tests PRIVATE ${target} ${ARG_DEPS} ${ARG_TEST_DEPS})
    if(ARG_PCH)
      target_precompile_headers(${target}_tests PRIVATE ${ARG_PCH})
    endif()
    include(GoogleTest)
    # The tests are listed when the program is linked, beside the rest of the build; listed by
    # ctest when it starts, one program after another, the sanitizer builds' programs kept every
    # other core idle for a quarter of a minute. A loaded machine may take seconds to start one.
    gtest_discover_tests(${target}_tests DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         TEST_LIST ${target}_tests_list
                         PROPERTIES ENVIRONMENT "PELKO_SOURCE_DIR=${PELKO_ROOT}"
                                    LABELS ${target}_tests)
    # Code under test that keeps user defaults writes them in the build tree, never in the
    # user's own configuration; Qt tests paint offscreen and save their screenshots beside the
    # test binary. The discovery script passes a property only one value, so these are set by a
    # script of our own that ctest reads after it.
    pelko_discovered_tests_environment(${target}_tests
      "XDG_CONFIG_HOME=set:${CMAKE_BINARY_DIR}/test-config"
      "QT_QPA_PLATFORM=set:offscreen"
      "PELKO_TEST_OUTPUT_DIR=set:${CMAKE_CURRENT_BINARY_DIR}/test-output")
  endif()
endfunction()

# pelko_discovered_tests_environment(<program> [NAME=set:VALUE ...]): the tests GoogleTest lists
# for <program> (TEST_LIST <program>_list) get these variables and the tree's test mark, and run
# before the check that nothing they started is left (see cmake/test_processes).
function(pelko_discovered_tests_environment program)
  set(environment ${ARGN} "${PELKO_TEST_MARK_ENVIRONMENT}")
  set(environment_script ${CMAKE_CURRENT_BINARY_DIR}/${program}_environment.cmake)
  file(WRITE ${environment_script}
       "if(${program}_list)\n"
       "  set_tests_properties(\${${program}_list} PROPERTIES\n"
       "                      ENVIRONMENT_MODIFICATION \"${environment}\"\n"
       "                      FIXTURES_REQUIRED ${PELKO_TEST_PROCESSES_FIXTURE})\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_script})
endfunction()

# pelko_test_paths(<target> <PRIVATE|INTERFACE> {BUILD|SOURCE} <NAME> <path> ...): defines each
# NAME for the target's files as the path of a program or file of the build tree (BUILD) or of the
# sources (SOURCE), a `const char*` found at run time from the test program's own place
# (core/base/testing/tree_paths.h). Only the path below its root is in the command line, so a
# clone in another folder compiles the same command and the compiler cache serves it.
function(pelko_test_paths target scope)
  set(rest ${ARGN})
  while(rest)
    list(POP_FRONT rest root name path)
    if(root STREQUAL "BUILD")
      set(base ${CMAKE_BINARY_DIR})
      set(finder buildTreePath)
    elseif(root STREQUAL "SOURCE")
      set(base ${PELKO_ROOT})
      set(finder sourceTreePath)
    else()
      message(FATAL_ERROR "pelko_test_paths: BUILD or SOURCE before ${name}, not '${root}'")
    endif()
    target_compile_definitions(${target} ${scope}
      "${name}=::pelko::test_support::${finder}(\"$<PATH:RELATIVE_PATH,${path},${base}>\")")
  endwhile()
  target_include_directories(${target} ${scope} ${PELKO_ROOT})
  target_compile_options(${target} ${scope} "SHELL:-include core/base/testing/tree_paths.h")
endfunction()

# pelko_test_programs(<target> <PRIVATE|INTERFACE> <program target or file>...): programs and
# files a test program runs or reads, built before it links. Not a target dependency: with one,
# Ninja holds every file of the test program back until those programs are linked, and the test
# batches of the folders that start the stand-in waited for it at the end of the build.
function(pelko_test_programs target scope)
  set(files "")
  # A target may be declared in a folder read later, so anything but an absolute path is one.
  foreach(item ${ARGN})
    if(IS_ABSOLUTE ${item})
      list(APPEND files ${item})
    else()
      list(APPEND files $<TARGET_FILE:${item}>)
    endif()
  endforeach()
  if(scope STREQUAL "INTERFACE")
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_DEPENDS ${files})
  else()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${files})
  endif()
endfunction()

# pelko_benchmark(<name> <source> [DEPS <libs>...]): one Google Benchmark program, which states
# its goals through bench/support/goal_summary.h. It includes that, the other helpers of
# bench/support/, its neighbours and any fixture or private header by their path from the
# repository root, as every source does.
function(pelko_benchmark name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE ${PELKO_WARNINGS})
  target_include_directories(${name} PRIVATE ${PELKO_ROOT})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  pelko_link_fixtures(${name} PRIVATE ${ARG_DEPS})
endfunction()
