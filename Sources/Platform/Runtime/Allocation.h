#pragma once

// Object creation on the C heap, for code that links without the C++ runtime library (which is
// where the global operator new lives). Allocation failure gives a null pointer, never a throw.
#include <new>
#include <stdlib.h>
#include <utility>

namespace quillmere {

template <typename T, typename... Arguments> T* createObject(Arguments&&... arguments) {
    void* memory = malloc(sizeof(T));
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) T(std::forward<Arguments>(arguments)...);
}

template <typename T> void destroyObject(T* object) {
    if (object != nullptr) {
        object->~T();
        free(object);
    }
}

} // namespace quillmere
