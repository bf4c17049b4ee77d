// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// Which layer of a file a detection came from. libclamav checks an allowed content against every
// layer of an archive, so allowing a whole archive would allow every file inside it, now and
// later. The engine's scan metadata (a tree of the layers, each with its MD5, its size and the
// names found in it) names the layer, so that Allow can take that layer alone.
//
// FindMatchedLayer runs on the thread that asks (the window's, for Allow) and scans one file.

#include <QByteArray>
#include <QString>
#include <cstdint>

struct cl_engine;

struct TMatchedLayer {
    enum TKind { TheFileItself, OneLayerInside, Unknown };
    TKind Kind = Unknown;
    QByteArray Md5; // hexadecimal, of the layer inside
    int64_t Size = 0;
};

// Scans the open file again with the current engine, collecting the metadata, and finds where
// VirusName came from. Unknown without an engine, or when the name sits in several layers.
TMatchedLayer FindMatchedLayer(int Descriptor, const QString& VirusName);
// The same from libclamav's metadata of a scan.
TMatchedLayer MatchedLayerIn(const QByteArray& Metadata, const QString& VirusName);

// Set on every engine before it is compiled: the metadata of a scan that asks for it reaches
// FindMatchedLayer on the scanning thread. Scans that do not ask collect none.
void HearScanMetadata(cl_engine* Engine);
