# Run by `cmake --install`: writes the desktop entry with the installed program's full path, so
# that the entry starts this copy whatever the user's PATH holds and wherever the prefix is.
# Expects QUILLMERE_DESKTOP_TEMPLATE (the entry with @QUILLMERE_EXEC@ and @QUILLMERE_TRY_EXEC@)
# and QUILLMERE_DESKTOP_STAGE (a folder of the build tree to write it in).
set(program "${CMAKE_INSTALL_PREFIX}/bin/Quillmere")
foreach(code RANGE 1 31)
    string(ASCII ${code} control)
    string(FIND "${program}" "${control}" at)
    if(at GREATER_EQUAL 0)
        message(FATAL_ERROR "A desktop entry cannot name a program whose path holds control "
            "characters: ${program}")
    endif()
endforeach()

# Exec: the path in double quotes, with ", `, $ and \ escaped inside them and % doubled (it starts
# field codes); then, as in every value, each backslash written twice.
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${program}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(QUILLMERE_EXEC "\"${quoted}\"")
string(REPLACE "\\" "\\\\" QUILLMERE_EXEC "${QUILLMERE_EXEC}")
# TryExec is a plain value: only the backslashes.
string(REPLACE "\\" "\\\\" QUILLMERE_TRY_EXEC "${program}")

configure_file("${QUILLMERE_DESKTOP_TEMPLATE}" "${QUILLMERE_DESKTOP_STAGE}/quillmere.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
    FILES "${QUILLMERE_DESKTOP_STAGE}/quillmere.desktop")
