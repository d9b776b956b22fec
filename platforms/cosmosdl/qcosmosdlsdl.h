// How the plugin reaches SDL. The plugin's sources are compiled once per host: the X11-host
// build (QCosmoSdlX11) calls the linked SDL3 directly; the Windows-host build (QCosmoSdlWin)
// reaches every SDL function through its forwarding function of the SDL entry-point table,
// which follows the Windows x64 calling convention. Call sites are spelled the same in both:
// this header is the only place that knows the difference.
#pragma once

#include <SDL3/SDL.h>

#if defined(QCOSMOSDL_WINDOWS_HOST)
#  include "sdlbinding/qsdlforwarders.h"
// The plugin's callbacks are called by the library's convention, and the forwarders take
// only functions of that convention.
#  define QCOSMOSDL_SDLCALL QSDL_MSABI
#else
#  define QCOSMOSDL_SDLCALL SDLCALL
#endif

#ifndef QCOSMOSDL_NAMESPACE
#  error "QCOSMOSDL_NAMESPACE must name the host build's namespace"
#endif
