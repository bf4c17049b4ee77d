// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The heavy database of the benchmarks: many signatures, so that loading and matching cost
// what they cost with the public databases.

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

// Random signatures that match nothing in the tree but make the engine work for every byte:
// body signatures of 12 to 27 bytes and MD5 hashes of sizes the tree has.
inline bool WriteHeavyDatabase(const QString& Folder, int Signatures) {
    QRandomGenerator Random(20261209);
    QByteArray Bodies, Hashes;
    for (int I = 0; I < Signatures; ++I) {
        QByteArray Pattern(12 + int(Random.bounded(16)), Qt::Uninitialized);
        for (char& Byte : Pattern)
            Byte = char(Random.bounded(256));
        Bodies += "Bench.Heavy." + QByteArray::number(I) + ":0:*:" + Pattern.toHex() + "\n";
        QByteArray Digest(16, Qt::Uninitialized);
        for (char& Byte : Digest)
            Byte = char(Random.bounded(256));
        Hashes += Digest.toHex() + ":" + QByteArray::number(1 + Random.bounded(100000)) +
                  ":Bench.Hash." + QByteArray::number(I) + "\n";
    }
    QFile Ndb(Folder + "/heavy.ndb"), Hdb(Folder + "/heavy.hdb");
    return Ndb.open(QIODevice::WriteOnly) && Ndb.write(Bodies) == Bodies.size() &&
           Hdb.open(QIODevice::WriteOnly) && Hdb.write(Hashes) == Hashes.size();
}
