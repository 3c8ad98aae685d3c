# Choices that change how quickly the tree builds, not what it builds.

# The linker. Every test program links the static libraries with their debug information, and
# the default linker spends several times longer on that than mold or lld.
set(QUILLMERE_LINKER "auto" CACHE STRING
    "Linker for -fuse-ld: auto (mold, else lld, else the compiler's own), or a name")
if(QUILLMERE_LINKER STREQUAL "auto")
    include(CheckLinkerFlag)
    foreach(candidate mold lld)
        check_linker_flag(CXX "-fuse-ld=${candidate}" QUILLMERE_LINKER_${candidate})
        if(QUILLMERE_LINKER_${candidate})
            add_link_options("-fuse-ld=${candidate}")
            break()
        endif()
    endforeach()
elseif(QUILLMERE_LINKER)
    add_link_options("-fuse-ld=${QUILLMERE_LINKER}")
endif()

# Debug information of Debug builds: "full" (-g) for debugging; "lines" (-g1: functions and line
# tables, enough for backtraces) for CI, where it shrinks every object and link.
set(QUILLMERE_DEBUG_INFO "full" CACHE STRING "Debug information in Debug builds: full or lines")
set_property(CACHE QUILLMERE_DEBUG_INFO PROPERTY STRINGS full lines)
if(QUILLMERE_DEBUG_INFO STREQUAL "lines")
    # Comes after CMAKE_<LANG>_FLAGS_DEBUG's -g on the command line, and the last level wins.
    add_compile_options("$<$<CONFIG:Debug>:-g1>")
elseif(NOT QUILLMERE_DEBUG_INFO STREQUAL "full")
    message(FATAL_ERROR "QUILLMERE_DEBUG_INFO is full or lines, not '${QUILLMERE_DEBUG_INFO}'")
endif()

# Unity builds: a file is small beside the gtest, Qt Test and Qt headers it includes, so each test
# program's files, and those of most libraries, compile a few to a translation unit (for tests
# about five times less compiler time than one by one). Names private to a file must then be
# unique within its target.
option(QUILLMERE_UNITY "Compile test programs' and libraries' files in batches (unity build)" ON)
set(QUILLMERE_UNITY_BATCH 8 CACHE STRING "Files compiled together in one unity batch")

# Precompiled headers and ccache: clang writes the header's time into its precompiled header, and
# ccache then refuses to cache the files that use it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
endif()
