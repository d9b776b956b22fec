// The SDL entry-point table of the Windows-host build: SDL's function names in slot order, one
// entry address per slot, and the load that fills the table from an opened library. The
// forwarders (qsdlforwarders.h) read their own slot on every call.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define QSDL_SLOT_COUNT 1217

typedef void *(*qsdl_resolver)(void *handle, const char *name);

extern const char *const qsdl_names[QSDL_SLOT_COUNT];
// Hidden: the forwarders address their slots PC-relative, never through the GOT.
extern __attribute__((visibility("hidden"))) void *qsdl_table[QSDL_SLOT_COUNT];

// Fills every slot through the resolver (null where it finds nothing) and returns how many
// names did not resolve; the first of them goes to *firstMissing when that is not null.
int qsdl_load(void *handle, qsdl_resolver resolver, const char **firstMissing);

// The slot of an SDL function name, or -1.
int qsdl_slot(const char *name);

#ifdef __cplusplus
}
#endif
