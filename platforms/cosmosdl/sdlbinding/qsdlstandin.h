// Shared by the stand-in SDL3.dll's sources.
#pragma once

#include <SDL3/SDL.h>

#define QSDL_STANDIN_EXPORT __attribute__((ms_abi, visibility("default")))

void *qsdlStandinNative(const char *name);
[[noreturn]] void qsdlStandinRefuse(const char *name);
