// Every name of the entry-point table as a function of the Windows x64 convention that does
// nothing; SDL_GetVersion comes from fakesdl_version.c.
#define QSDL_ENTRY(name, result, params, args) \
    __attribute__((ms_abi, weak)) void name(void) { }
#define QSDL_CALLBACK_ENTRY QSDL_ENTRY
#include "qsdlentries.inc"
