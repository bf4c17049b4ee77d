// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "FreedMemory.h"

#include <cstdio>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ReturnFreedMemoryToSystem() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

int64_t ResidentMemory() {
    // /proc/self/statm: size resident shared text lib data dirty, in pages.
    FILE* Statm = fopen("/proc/self/statm", "re");
    if (!Statm)
        return 0;
    long long Size = 0, Resident = 0;
    const int Read = fscanf(Statm, "%lld %lld", &Size, &Resident);
    fclose(Statm);
    return Read == 2 ? int64_t(Resident) * sysconf(_SC_PAGESIZE) : 0;
}
