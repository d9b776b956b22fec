// The archive's SDL3.dll in this build: an ELF library that exports SDL3's functions with the
// Windows x64 calling convention, as the Windows library does, and forwards each call to the
// system's SDL3. It lets the Windows-host build run end to end on Linux.
//
// The process may link the system SDL3 itself (the X11-host build does), so the exports carry
// SDL's own names: each is defined under another C++ name with an assembler label, looks up the
// native function with dlsym on the system library's handle (never its own), and the library is
// linked -Bsymbolic so that nothing inside it binds to another library's SDL_ symbols.
#include "qsdlstandin.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

void *qsdlStandinNative(const char *name)
{
    static void *library = dlopen("libSDL3.so.0", RTLD_NOW | RTLD_LOCAL);
    void *address = library ? dlsym(library, name) : nullptr;
    if (!address) {
        fprintf(stderr, "SDL3.dll: the system SDL3 lacks %s: %s\n", name, dlerror());
        abort();
    }
    return address;
}

void qsdlStandinRefuse(const char *name)
{
    // The native library would call an ms_abi function with its own convention.
    fprintf(stderr, "SDL3.dll: %s takes a callback, which this library does not convert\n", name);
    abort();
}

// Weak, so that a hand-written one (sdl3standin_x11.cpp) takes its place.
#define QSDL_ENTRY(name, result, params, args)                                                    \
    extern "C" QSDL_STANDIN_EXPORT __attribute__((weak)) result qsdlStandin_##name params         \
            __asm__(#name);                                                                       \
    result qsdlStandin_##name params                                                              \
    {                                                                                             \
        static const auto native = reinterpret_cast<decltype(&::name)>(qsdlStandinNative(#name)); \
        return native args;                                                                       \
    }
// Weak, so that a hand-written conversion (sdl3standin_callbacks.cpp) takes its place.
#define QSDL_CALLBACK_ENTRY(name, result, params, args)                                           \
    extern "C" QSDL_STANDIN_EXPORT __attribute__((weak)) result qsdlStandin_##name params         \
            __asm__(#name);                                                                       \
    result qsdlStandin_##name params                                                              \
    {                                                                                             \
        qsdlStandinRefuse(#name);                                                                 \
    }
#include "qsdlentries.inc"
