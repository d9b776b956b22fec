/* A header in SDL's manner with a handful of functions, for the generator's test. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#define SDL_DECLSPEC
#define SDLCALL
typedef uint8_t Uint8;
typedef struct SDL_Tiny SDL_Tiny;
typedef void (SDLCALL *SDL_TinyCallback)(void *userdata);

extern SDL_DECLSPEC int SDLCALL SDL_TinyCount(int (*cb)(void));
extern SDL_DECLSPEC void SDLCALL SDL_TinyKeep(SDL_Tiny *t,
                                              bool keep, int n);
extern SDL_DECLSPEC void * SDLCALL SDL_TinyCopy(void *dst, const void *src, size_t len);
extern SDL_DECLSPEC bool SDLCALL SDL_TinyRun(SDL_TinyCallback callback, void *userdata);
extern SDL_DECLSPEC int SDLCALL SDL_TinyAndroid(void);

#ifdef SDL_WIKI_DOCUMENTATION_SECTION
/* Declared for the documentation only: not exported. */
extern SDL_DECLSPEC int SDLCALL SDL_TinyDocumented(void);
#endif
