# Build helpers shared by every folder.

# Collects the C++ sources of a folder tree, so that adding a file needs no edit here.
function(quillmere_sources out dir)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
        "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.c")
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Compiles a target's files a few at a time (a unity build): each batch parses the headers,
# instantiates their templates and loads the precompiled header once instead of once a file.
function(quillmere_unity target)
    if(QUILLMERE_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON
            UNITY_BUILD_BATCH_SIZE ${QUILLMERE_UNITY_BATCH})
        # The batch includes each file, so GCC takes a fixture class in a file's anonymous
        # namespace for one declared in a header and warns about the tests derived from it.
        target_compile_options(${target} PRIVATE
            "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
    endif()
endfunction()

# AUTOMOC's mocs_compilation.cpp of a test program is mostly empty, and loading the precompiled
# header (a few hundred MB) would cost it several seconds: it compiles without.
function(quillmere_mocs_without_pch target)
    set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp"
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# One test executable per area folder of Tests/<Target>/<Area>.
#   quillmere_add_test(NAME <name> DIR <dir> LIBS <targets...>
#                      [X11 [SHARDS <n> [ALONE <suites...>]]] [WAITS])
# X11 tests run each on an X server of its own (Tests/Support/own-display.sh), whatever DISPLAY
# CTest was started with, so that they run side by side and meet the screen they were written
# for; all others run offscreen. With SHARDS, the program's tests are split among n CTest tests
# "<name>/0".."<name>/<n-1>" (gtest's sharding), each on a server of its own; the tests of a
# suite named in ALONE run apart, as the CTest test "<name>/<suite>" (one that takes minutes
# need not make its shard the last to end). WAITS labels tests that spend most of their time
# waiting on another program or a timer (quillmere_tests_take_cores).
function(quillmere_add_test)
    cmake_parse_arguments(T "X11;WAITS" "NAME;DIR;SHARDS" "LIBS;ALONE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${T_DIR}/*.cpp" "${T_DIR}/*.h")
    if(NOT sources)
        return()
    endif()
    set(target "test_${T_NAME}")
    string(REPLACE "." "_" target "${target}")
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${T_LIBS} TestSupport)
    quillmere_unity(${target})
    target_include_directories(${target} PRIVATE "${T_DIR}")
    if(QUILLMERE_PCH)
        # gtest and Qt headers dominate a test file's compile time: parse them once. The
        # precompiled header is TestSupport's, a library's, and clang loads one only into code
        # built the same way: position-independent like a library, not like an executable.
        target_precompile_headers(${target} REUSE_FROM TestSupport)
        target_compile_options(${target} PRIVATE -fPIC)
        quillmere_mocs_without_pch(${target})
    endif()
    set(env
        "QUILLMERE_SNAPSHOT_DIR=${CMAKE_BINARY_DIR}/snapshots"
        "QUILLMERE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    set(labels "")
    if(T_WAITS)
        set(labels "waits")
        set_property(GLOBAL APPEND PROPERTY QUILLMERE_WAITING_TEST_PROGRAMS ${target})
    endif()
    if(NOT T_X11)
        add_test(NAME ${T_NAME} COMMAND ${target})
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
        set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600
            LABELS "${labels}")
        return()
    endif()
    list(APPEND labels "x11")
    # Frames go to the server as the program sends them: as plain image requests, not through
    # shared memory (X11FrameTransfer).
    list(APPEND env "QT_QPA_PLATFORM=xcb" "QT_XCB_NO_MITSHM=1")
    set(run "${PROJECT_SOURCE_DIR}/Tests/Support/own-display.sh" $<TARGET_FILE:${target}>)
    if(NOT T_SHARDS)
        add_test(NAME ${T_NAME} COMMAND ${run})
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT 600
            ENVIRONMENT "${env}")
        return()
    endif()
    # A suite that is renamed runs in the shards again, its own test then running none.
    set(apart "")
    foreach(suite IN LISTS T_ALONE)
        add_test(NAME "${T_NAME}/${suite}" COMMAND ${run})
        set_tests_properties("${T_NAME}/${suite}" PROPERTIES LABELS "${labels}" TIMEOUT 600
            ENVIRONMENT "${env};GTEST_FILTER=${suite}.*")
        list(APPEND apart "${suite}.*")
    endforeach()
    set(filter "")
    if(apart)
        list(JOIN apart ":" apart)
        set(filter ";GTEST_FILTER=-${apart}")
    endif()
    math(EXPR last "${T_SHARDS} - 1")
    foreach(index RANGE ${last})
        set(shard "${T_NAME}/${index}")
        add_test(NAME ${shard} COMMAND ${run})
        set_tests_properties(${shard} PROPERTIES LABELS "${labels}" TIMEOUT 600 ENVIRONMENT
            "${env};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}${filter}")
    endforeach()
endfunction()

# Precompiled headers for a library: the Qt and standard headers nearly every file includes.
function(quillmere_library_pch target)
    if(NOT QUILLMERE_PCH OR NOT TARGET ${target})
        return()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        return()
    endif()
    target_precompile_headers(${target} PRIVATE
        <QObject> <QString> <QStringList> <QList> <QHash> <QVariant> <QDateTime> <QPointer>
        <QJsonArray> <QJsonDocument> <QJsonObject>
        <algorithm> <cmath> <functional> <memory> <optional> <vector> ${ARGN})
endfunction()

# scripts/test runs as many tests at once as the machine has cores, and twice as many that mostly
# wait beside them: it writes a resource file with that many slots of "cores" and of
# "waits". Every test of the calling folder takes a core, unless it is labelled "waits" (the
# walk's shards: the real program, its servers and timers keep a shard at about a third of a core).
# A ctest run without that resource file ignores both.
function(quillmere_tests_take_cores)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        get_test_property(${test} LABELS labels)
        if("waits" IN_LIST labels)
            set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "waits:1")
        else()
            set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "cores:1")
        endif()
    endforeach()
endfunction()

# The targets of `dir` and of every folder below it.
function(quillmere_targets_below out dir)
    get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        quillmere_targets_below(below "${sub}")
        list(APPEND found ${below})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# quillmere-waiting-tests: what the tests that mostly wait need, which is everything the build
# makes but the other test programs, the benchmarks and the header check. scripts/test builds it
# first and starts those tests beside the rest of the build. Called once every folder is added.
function(quillmere_waiting_tests_target)
    get_property(waiting GLOBAL PROPERTY QUILLMERE_WAITING_TEST_PROGRAMS)
    quillmere_targets_below(all "${CMAKE_SOURCE_DIR}")
    set(needed "")
    foreach(target IN LISTS all)
        get_target_property(type ${target} TYPE)
        get_target_property(aside ${target} EXCLUDE_FROM_ALL)
        if(type STREQUAL "INTERFACE_LIBRARY" OR aside OR target MATCHES "^(bench_|QuillmereHeaderCheck)"
           OR (target MATCHES "^test_" AND NOT target IN_LIST waiting))
            continue()
        endif()
        list(APPEND needed ${target})
    endforeach()
    add_custom_target(quillmere-waiting-tests)
    if(needed)
        add_dependencies(quillmere-waiting-tests ${needed})
    endif()
endfunction()

# Gives every AUTOMOC target moc-own-includes.sh as its moc (there is no CMAKE_ variable for it).
# Called once every folder is added.
function(quillmere_moc_own_includes)
    get_target_property(QUILLMERE_REAL_MOC Qt6::moc LOCATION)
    get_target_property(qt_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
    list(GET qt_includes 0 qt_core_includes)
    get_filename_component(qt_includes "${qt_core_includes}" DIRECTORY)
    # The types Qt's headers declare as metatypes, as they are written: a|b|Scope::c.
    execute_process(COMMAND sh -c [[
        grep -rhoE '(Q_DECLARE_METATYPE|QT_DECL_METATYPE_EXTERN(_TAGGED)?)\([^,)]+' "$1" |
        sed -E 's/.*\(//; s/^QList<(.*)>$/\1/; s/[* ]//g' |
        grep -xE '[A-Za-z_][A-Za-z0-9_:]*' | grep -vxE 'TYPE|T' | sort -u | paste -sd'|']]
        sh "${qt_includes}"
        OUTPUT_VARIABLE QUILLMERE_QT_METATYPES OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    configure_file("${PROJECT_SOURCE_DIR}/cmake/moc-own-includes.sh.in"
        "${CMAKE_BINARY_DIR}/moc-own-includes.sh" @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    quillmere_targets_below(targets "${CMAKE_SOURCE_DIR}")
    foreach(target IN LISTS targets)
        get_target_property(automoc ${target} AUTOMOC)
        if(automoc)
            set_target_properties(${target} PROPERTIES
                AUTOMOC_EXECUTABLE "${CMAKE_BINARY_DIR}/moc-own-includes.sh")
        endif()
    endforeach()
endfunction()
