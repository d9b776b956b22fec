// Slot order and calling convention of the forwarders are fixed by generate.py; this file only
// expands its list into the name table.
#include "qsdltable.h"

#include <string.h>

#define QSDL_ENTRY(name, result, params, args) #name,
#define QSDL_CALLBACK_ENTRY QSDL_ENTRY
const char *const qsdl_names[] = {
#include "qsdlentries.inc"
};
#undef QSDL_ENTRY
#undef QSDL_CALLBACK_ENTRY

_Static_assert(sizeof qsdl_names / sizeof qsdl_names[0] == QSDL_ENTRY_COUNT,
               "the name table and the entry list differ");
_Static_assert(QSDL_ENTRY_COUNT == QSDL_SLOT_COUNT, "the entry list and the table size differ");

void *qsdl_table[QSDL_SLOT_COUNT];

int qsdl_load(void *handle, qsdl_resolver resolver, const char **firstMissing)
{
    int missing = 0;
    for (int k = 0; k < QSDL_SLOT_COUNT; ++k) {
        void *address = resolver(handle, qsdl_names[k]);
        qsdl_table[k] = address;
        if (!address) {
            if (missing == 0 && firstMissing)
                *firstMissing = qsdl_names[k];
            ++missing;
        }
    }
    return missing;
}

int qsdl_slot(const char *name)
{
    for (int k = 0; k < QSDL_SLOT_COUNT; ++k) {
        if (strcmp(qsdl_names[k], name) == 0)
            return k;
    }
    return -1;
}
