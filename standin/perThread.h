// One object per thread, made on the thread's first use and destroyed when the thread ends.
//
// On Linux this is a thread_local. On Windows the object lives in a fiber-local slot whose callback
// destroys it: MinGW's GCC keeps thread_local variables in emulated TLS, whose per-thread storage
// is freed at thread exit before the C++ runtime runs the thread's thread_local destructors, so a
// thread_local with a destructor (a map, a string, a shared_ptr) is destroyed in freed memory and
// corrupts the heap.
#pragma once

#if defined(_WIN32)
#if !defined(NOMINMAX)
#define NOMINMAX
#endif
#include <windows.h>

#include <new>
#endif

namespace standin::detail {

#if defined(_WIN32)
template <class T>
void WINAPI destroyPerThread(void* object) {
    delete static_cast<T*>(object);
}
#endif

template <class T>
T& perThread() {
#if defined(_WIN32)
    static const DWORD slot = FlsAlloc(&destroyPerThread<T>);
    if (slot == FLS_OUT_OF_INDEXES) {
        throw std::bad_alloc();
    }
    auto* object = static_cast<T*>(FlsGetValue(slot));
    if (object == nullptr) {
        object = new T();
        if (FlsSetValue(slot, object) == 0) {
            delete object;
            throw std::bad_alloc();
        }
    }
    return *object;
#else
    thread_local T object;
    return object;
#endif
}

}  // namespace standin::detail
