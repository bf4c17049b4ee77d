// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// How a scan reaches the clean verdicts kept from earlier scans, without knowing where they are
// kept. A verdict holds for one version of one file (platform/FileVersion.h) under one edition
// of the engine (uEngineEdition.h); anything else about the file or the engine voids it.
//
// Only clean verdicts are ever kept: a find, an error or a file not scanned whole is judged
// again at every scan.

#include "platform/FileVersion.h"

#include <cstdint>
#include <memory>

// Looks verdicts up for one scan under one edition. Made, used and dropped on one thread (the
// scanner thread): a store may give each reading thread a connection of its own.
class IVerdictReader {
public:
    virtual ~IVerdictReader() = default;
    virtual bool IsKnownClean(const TFileVersion& File) = 0;
};

class IVerdictStore {
public:
    virtual ~IVerdictStore() = default;
    // On the thread that will read; null when the store cannot be read.
    virtual std::unique_ptr<IVerdictReader> OpenReader(uint64_t Edition) = 0;
    // Any thread; kept later, in batches, never waited for.
    virtual void KeepClean(const TFileVersion& File, uint64_t Edition) = 0;
};
