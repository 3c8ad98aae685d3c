# Libraries that other programs load (the bridge library inside perl, and the CoreFoundation and
# dispatch stand-ins it links against) are C++ without exceptions or RTTI and must not bring the
# C++ runtime library with them: they link like C, and an unresolved runtime symbol fails the link.
function(quillmere_runtime_free target)
    target_compile_options(${target} PRIVATE
        -fno-exceptions -fno-rtti -fno-threadsafe-statics
        -fvisibility=hidden -fvisibility-inlines-hidden
        # Optimised even in debug builds: the artwork hash and encoding have speed goals.
        -O2)
    target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--as-needed)
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
endfunction()
