// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The edition of an engine: everything that decides its verdicts. The signature files it loads
// (each by name, size, and modification and change time: an update, a patch or an added third-
// party file changes them), the user's allowed and ignored lists by their content, the scan
// options and limits, and the engine library's version. A clean verdict holds only under the
// edition that gave it: a new one voids every earlier verdict.

#include <QStringList>
#include <cstdint>

// Of the files an engine is about to load (full paths), read before the load begins: a file
// changed during the load is loaded again anyway, under a new edition.
uint64_t EngineEdition(const QStringList& SignatureFiles, uint32_t ScanOptions);
