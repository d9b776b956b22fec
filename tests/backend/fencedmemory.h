// SDL's allocations, each on pages of its own that are closed for good when SDL frees it: SDL
// reading or writing what it has freed ends the process with a segmentation fault at that very
// access, also inside the system's SDL3, which no sanitizer watches. For a short run only: freed
// pages keep their addresses.
#pragma once

#include <SDL3/SDL.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace FencedMemory {

struct Header
{
    size_t mapped;
    size_t size;
};
static_assert(sizeof(Header) == 16, "allocations stay 16-byte aligned");

inline void *allocate(size_t size)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t mapped = (sizeof(Header) + size + page - 1) / page * page;
    void *base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    *static_cast<Header *>(base) = { mapped, size };
    return static_cast<Header *>(base) + 1;
}

inline void release(void *memory)
{
    if (!memory)
        return;
    Header *header = static_cast<Header *>(memory) - 1;
    const size_t mapped = header->mapped;
    madvise(header, mapped, MADV_DONTNEED);
    mprotect(header, mapped, PROT_NONE);
}

inline void *SDLCALL fencedMalloc(size_t size)
{
    return allocate(size);
}

inline void *SDLCALL fencedCalloc(size_t count, size_t size)
{
    return allocate(count * size); // fresh anonymous pages are zero
}

inline void *SDLCALL fencedRealloc(void *memory, size_t size)
{
    void *moved = allocate(size);
    if (moved && memory) {
        const size_t old = (static_cast<Header *>(memory) - 1)->size;
        std::memcpy(moved, memory, old < size ? old : size);
        release(memory);
    }
    return moved;
}

inline void SDLCALL fencedFree(void *memory)
{
    release(memory);
}

// Before SDL allocates anything: before the application starts the back end.
inline bool install()
{
    return SDL_SetMemoryFunctions(fencedMalloc, fencedCalloc, fencedRealloc, fencedFree);
}

} // namespace FencedMemory
