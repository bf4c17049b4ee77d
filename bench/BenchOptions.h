// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// What several benchmarks share: their "--name N" options and a tree of ClamAV's sample files.

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QStringList>
#include <algorithm>

// Reads "--name N" pairs into the fields named; a value below 1 counts as 1.
inline void ReadNumberOptions(const QStringList& Arguments,
                              const QList<QPair<const char*, int*>>& Fields) {
    for (int I = 1; I + 1 < Arguments.size(); I += 2)
        for (const auto& [Name, Field] : Fields)
            if (Arguments[I] == QLatin1String(Name))
                *Field = std::max(1, Arguments[I + 1].toInt());
}

// Copies ClamAV's sample files into Tree, once per folder copy0, copy1...; the files written.
inline int CopySampleTree(const QString& Tree, int Copies) {
    const QStringList Names = QDir(support::ClamTestFiles).entryList(QDir::Files);
    for (int Copy = 0; Copy < Copies; ++Copy) {
        const QString Folder = Tree + QStringLiteral("/copy%1").arg(Copy);
        QDir().mkpath(Folder);
        for (const QString& Name : Names)
            QFile::copy(support::ClamTestFiles + "/" + Name, Folder + "/" + Name);
    }
    return int(Names.size()) * Copies;
}
