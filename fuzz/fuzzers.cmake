# pelko_fuzzers(DEPS <libs>... [INCLUDES <folders>...]): one libFuzzer executable per *.cpp of the
# calling folder. INCLUDES are the folders a harness reaches below its libraries' public headers
# (the repository root, for an engine's private headers and record builders by their full path).
function(pelko_fuzzers)
  cmake_parse_arguments(ARG "" "" "DEPS;INCLUDES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    add_executable(fuzz_${name} ${source})
    target_compile_options(fuzz_${name} PRIVATE ${PELKO_WARNINGS} -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
    target_include_directories(fuzz_${name} PRIVATE ${ARG_INCLUDES})
    add_dependencies(fuzzers fuzz_${name})
  endforeach()
endfunction()
