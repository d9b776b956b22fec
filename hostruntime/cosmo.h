// The services of the portable runtime that the program relies on: the host word, the
// executable's archive folder and the native library loader.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Bit 4 set: the process runs on a Windows host.
extern int __hostos;

void *cosmo_dlopen(const char *path, int mode);
void *cosmo_dlsym(void *handle, const char *name);
char *cosmo_dlerror(void);

#ifdef __cplusplus
}
#endif

#define _HOSTWINDOWS 4
#define IsWindows() ((__hostos & _HOSTWINDOWS) != 0)
