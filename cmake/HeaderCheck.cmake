# Every header of the libraries compiles on its own, as the first include of a file: one tiny
# generated source per header (including it twice, for its include guard), never in a unity
# batch, which would hide a missing include of ours. Most of a header's cost is parsing Qt and the
# standard library, so the checks share one precompiled header of Qt and standard headers alone:
# a missing include of our own headers or of another library is still found, a missing Qt or
# standard one is not. Nothing is linked.
#
# With clang, clang-check parses the sources in batches, 64 to a process: starting a compiler
# process costs about as much as parsing a header over the precompiled header, so one process a
# header made the check about a sixth of a clean build. clang-check reads each file's command
# from compile_commands.json, so it parses with exactly the flags, warnings (and -Werror) and
# precompiled header the compiler would, each file a translation unit of its own, and fails the
# build on any error. Without it (gcc) each source compiles as an object; gcc loads all of the
# precompiled header for each file, which makes the check cost more than the rest of the
# program's sources together in a gcc build.

# The clang-check of the compiler's own version (a precompiled header loads only into the version
# that wrote it), where the build is clang's and writes compile_commands.json; else empty.
function(quillmere_find_clang_check out)
    set(${out} "" PARENT_SCOPE)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_EXPORT_COMPILE_COMMANDS
            OR NOT CMAKE_GENERATOR MATCHES "Ninja|Makefiles")
        return()
    endif()
    get_filename_component(real "${CMAKE_CXX_COMPILER}" REALPATH)
    get_filename_component(dir "${real}" DIRECTORY)
    string(REGEX MATCH "^[0-9]+" major "${CMAKE_CXX_COMPILER_VERSION}")
    find_program(tool NAMES clang-check clang-check-${major} HINTS "${dir}" NO_CACHE)
    if(NOT tool)
        return()
    endif()
    execute_process(COMMAND "${tool}" --version OUTPUT_VARIABLE version ERROR_QUIET)
    if(version MATCHES "LLVM version ${CMAKE_CXX_COMPILER_VERSION}([^0-9.]|$)")
        set(${out} "${tool}" PARENT_SCOPE)
    endif()
endfunction()

#   quillmere_header_check(<name> ROOT <dir> FOLDERS <folders...> LINK <targets...>
#                          [INCLUDES_OF <targets...>] [PCH <headers...>])
# Checks every *.h under <dir>/<folder> (named from <dir>, as includes name them), with the
# usage requirements of LINK and the private include folders of INCLUDES_OF (a header may name
# libarchive's or libpulse's). <name> is the OBJECT library of the generated sources; its
# precompiled header belongs to <name>Pch, one empty file's, which the build always compiles; with
# clang-check, <name>Batches runs the checks and <name> leaves the default build (it still gives
# compile_commands.json the checks' commands). A batch runs again when any of the headers changes.
function(quillmere_header_check name)
    cmake_parse_arguments(H "" "ROOT" "FOLDERS;LINK;INCLUDES_OF;PCH" ${ARGN})
    set(globs "")
    foreach(folder IN LISTS H_FOLDERS)
        list(APPEND globs "${H_ROOT}/${folder}/*.h")
    endforeach()
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE "${H_ROOT}" ${globs})
    set(checks "")
    set(header_paths "")
    foreach(header IN LISTS headers)
        string(REGEX REPLACE "\\.h$" ".cpp" check "${CMAKE_CURRENT_BINARY_DIR}/HeaderCheck/${header}")
        file(CONFIGURE OUTPUT "${check}" CONTENT "#include \"${header}\"\n#include \"${header}\"\n")
        list(APPEND checks "${check}")
        list(APPEND header_paths "${H_ROOT}/${header}")
    endforeach()
    set(pch_source "${CMAKE_CURRENT_BINARY_DIR}/HeaderCheck/PrecompiledHeader.cpp")
    file(CONFIGURE OUTPUT "${pch_source}" CONTENT "// The header checks' precompiled header.\n")
    add_library(${name}Pch OBJECT "${pch_source}")
    add_library(${name} OBJECT ${checks})
    foreach(target ${name}Pch ${name})
        target_link_libraries(${target} PRIVATE ${H_LINK})
        foreach(lib IN LISTS H_INCLUDES_OF)
            target_include_directories(${target} PRIVATE
                "$<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>")
        endforeach()
        set_target_properties(${target} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
        # Only parsed to find errors: no debug information to write.
        target_compile_options(${target} PRIVATE -g0)
    endforeach()
    if(QUILLMERE_PCH AND H_PCH)
        target_precompile_headers(${name}Pch PRIVATE ${H_PCH})
        target_precompile_headers(${name} REUSE_FROM ${name}Pch)
    endif()

    quillmere_find_clang_check(clang_check)
    if(NOT clang_check)
        message(STATUS "Header check: no clang-check of clang ${CMAKE_CXX_COMPILER_VERSION}; "
            "one compiler process a header")
        return()
    endif()
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    set(stamps "")
    set(index 0)
    list(LENGTH checks left)
    while(left GREATER 0)
        # About fifteen seconds of one core each: enough batches to keep two to four jobs busy.
        list(SUBLIST checks 0 64 batch)
        list(LENGTH batch taken)
        math(EXPR left "${left} - ${taken}")
        if(left GREATER 0)
            list(SUBLIST checks ${taken} -1 checks)
        endif()
        set(stamp "${CMAKE_CURRENT_BINARY_DIR}/HeaderCheck/batch-${index}.checked")
        add_custom_command(OUTPUT "${stamp}"
            COMMAND "${clang_check}" -p "${CMAKE_BINARY_DIR}" ${batch}
            COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
            DEPENDS ${batch} ${header_paths}
            COMMENT "Checking headers on their own (batch ${index})"
            VERBATIM)
        list(APPEND stamps "${stamp}")
        math(EXPR index "${index} + 1")
    endwhile()
    add_custom_target(${name}Batches ALL DEPENDS ${stamps})
    add_dependencies(${name}Batches ${name}Pch)
endfunction()
