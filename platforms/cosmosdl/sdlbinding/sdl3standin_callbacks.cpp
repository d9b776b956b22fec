// Exports of the stand-in SDL3.dll whose callbacks are converted: the caller hands over a
// function of the Windows x64 convention, the system SDL3 calls a native one.
//
// For tests: while SDL3DLL_REFUSE_MAIN_THREAD is set and not empty, SDL_RunOnMainThread refuses
// every function, as SDL does when it cannot queue one, with SDL's error set to
// "SDL3.dll: SDL_RunOnMainThread refused (SDL3DLL_REFUSE_MAIN_THREAD)".
#include "qsdlstandin.h"

#include <stdio.h>
#include <stdlib.h>

extern "C" unsigned qsdlStandinCallWindows(void(__attribute__((ms_abi)) * callback)(void *),
                                           void *userdata);

namespace {

typedef void(__attribute__((ms_abi)) * MainThreadCallback)(void *userdata);

struct MainThreadCall
{
    MainThreadCallback callback;
    void *userdata;
};

void SDLCALL runMainThreadCall(void *data)
{
    const MainThreadCall call = *static_cast<MainThreadCall *>(data);
    delete static_cast<MainThreadCall *>(data);
    // Called as the Windows library would, which keeps values of its own across the call.
    if (const unsigned changed = qsdlStandinCallWindows(call.callback, call.userdata)) {
        fprintf(stderr, "SDL3.dll: a main-thread callback changed registers it must preserve "
                        "(bit 0 rsi, 1 rdi, n xmm n): %#x\n", changed);
        abort();
    }
}

} // namespace

extern "C" QSDL_STANDIN_EXPORT bool qsdlStandin_SDL_RunOnMainThread(MainThreadCallback callback,
                                                                    void *userdata,
                                                                    bool wait_complete)
        __asm__("SDL_RunOnMainThread");

bool qsdlStandin_SDL_RunOnMainThread(MainThreadCallback callback, void *userdata, bool wait_complete)
{
    static const auto native =
            reinterpret_cast<decltype(&::SDL_RunOnMainThread)>(qsdlStandinNative("SDL_RunOnMainThread"));
    if (const char *refuse = getenv("SDL3DLL_REFUSE_MAIN_THREAD"); refuse && *refuse) {
        static const auto setError =
                reinterpret_cast<decltype(&::SDL_SetError)>(qsdlStandinNative("SDL_SetError"));
        return setError("SDL3.dll: SDL_RunOnMainThread refused (SDL3DLL_REFUSE_MAIN_THREAD)");
    }
    // Freed by whoever runs it; a refused call never runs.
    auto *call = new MainThreadCall { callback, userdata };
    if (native(runMainThreadCall, call, wait_complete))
        return true;
    delete call;
    return false;
}
