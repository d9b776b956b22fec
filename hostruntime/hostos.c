// Native stand-in for the portable runtime. The host word says "not Windows" unless the
// environment variable COSMO_HOSTOS names another host ("windows", or a number); tests use
// that to run the Windows-host paths on Linux. It is read in a constructor that runs before
// every constructor of default priority, so the program's own start-up code already sees it.
//
// The archive folder is /zip. Outside a launcher that provides it, the folder "zip" beside the
// executable stands in for it where the toolkit would look for the application's fonts.
#define _GNU_SOURCE
#include "cosmo.h"

#include <dlfcn.h>
#include <stdio.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

int __hostos = 0;

static int parseHost(const char *value)
{
    if (!value || !*value)
        return 0;
    if (strcasecmp(value, "windows") == 0)
        return _HOSTWINDOWS;
    if (strcasecmp(value, "linux") == 0)
        return 0;
    return (int)strtol(value, NULL, 0);
}

static void useArchiveBesideExecutable(void)
{
    struct stat st;
    if (stat("/zip", &st) == 0)
        return;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return;
    exe[n] = 0;
    char *slash = strrchr(exe, '/');
    if (!slash)
        return;
    *slash = 0;
    char fonts[PATH_MAX];
    if ((size_t)snprintf(fonts, sizeof fonts, "%s/zip/fonts", exe) >= sizeof fonts)
        return;
    if (stat(fonts, &st) == 0 && S_ISDIR(st.st_mode))
        setenv("QT_QPA_FONTDIR", fonts, 0);
}

__attribute__((constructor(101))) static void hostruntimeInit(void)
{
    __hostos = parseHost(getenv("COSMO_HOSTOS"));
    useArchiveBesideExecutable();
}

void *cosmo_dlopen(const char *path, int mode)
{
    return dlopen(path, (mode & 2) ? RTLD_NOW : RTLD_LAZY);
}

void *cosmo_dlsym(void *handle, const char *name)
{
    return dlsym(handle, name);
}

char *cosmo_dlerror(void)
{
    return dlerror();
}
