// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// Hands memory the program has freed back to the system. The allocator keeps freed blocks for
// reuse; after an engine of several hundred megabytes is freed, the program would otherwise
// keep its size until the next engine happens to reuse them.

#include <cstdint>

void ReturnFreedMemoryToSystem();
// The bytes of memory the program holds now (resident); 0 when the system does not say.
int64_t ResidentMemory();
