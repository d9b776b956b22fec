// The SDL3.dll of the cursor's Windows-host test: the archive's stand-in, on which it depends,
// with the global mouse position its own. It reports the position the test sets, fractions and
// negative values included, which no X server reports, and keeps the last warp instead of
// moving the pointer. The loader looks each name up in this library and then in its
// dependencies, so every other function is the stand-in's.
#include <atomic>
#include <cmath>
#include <cstdint>

namespace {

std::atomic<float> globalX = 0;
std::atomic<float> globalY = 0;
std::atomic<float> warpX = NAN;
std::atomic<float> warpY = NAN;

} // namespace

#define CURSOR_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

// SDL's own prototypes, with the Windows x64 convention of the library they stand in for.
CURSOR_STANDIN_EXPORT __attribute__((ms_abi)) uint32_t SDL_GetGlobalMouseState(float *x, float *y)
{
    if (x)
        *x = globalX;
    if (y)
        *y = globalY;
    return 0;
}

CURSOR_STANDIN_EXPORT __attribute__((ms_abi)) bool SDL_WarpMouseGlobal(float x, float y)
{
    warpX = x;
    warpY = y;
    return true;
}

// For the test's own process, with its native convention.
CURSOR_STANDIN_EXPORT void cursorStandinSetGlobal(float x, float y)
{
    globalX = x;
    globalY = y;
}

CURSOR_STANDIN_EXPORT void cursorStandinLastWarp(float *x, float *y)
{
    *x = warpX;
    *y = warpY;
}
