// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uArchiveLayer.h"

#include "LibClamAV.h"
#include "uClamDatabase.h"
#include "uClamScan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {
// Written by the engine's callback inside the scan call, read after it, on the same thread.
thread_local QByteArray ScanMetadata;

int KeepScanMetadata(const char* Properties, int Status, void*) {
    ScanMetadata = Properties != nullptr ? QByteArray(Properties) : QByteArray();
    return Status; // the verdict stays the engine's
}

bool Names(const QJsonObject& Layer, const QString& VirusName) {
    return Layer.value(QLatin1String("Viruses")).toArray().contains(VirusName);
}

// The innermost layers below Layer that hold the name, by MD5 and size: libclamav also lists a
// name in every container above the layer it was found in. True when there is any.
bool CollectInside(const QJsonObject& Layer, const QString& VirusName,
                   QSet<QPair<QByteArray, int64_t>>& Found) {
    bool Any = false;
    for (const QJsonValue& Child : Layer.value(QLatin1String("ContainedObjects")).toArray()) {
        const QJsonObject Object = Child.toObject();
        if (CollectInside(Object, VirusName, Found)) {
            Any = true;
        } else if (Names(Object, VirusName)) {
            Found.insert({Object.value(QLatin1String("FileMD5")).toString().toLatin1(),
                          int64_t(Object.value(QLatin1String("FileSize")).toDouble())});
            Any = true;
        }
    }
    return Any;
}
} // namespace

void HearScanMetadata(cl_engine* Engine) {
    cl_engine_set_clcb_file_props(Engine, &KeepScanMetadata);
}

TMatchedLayer MatchedLayerIn(const QByteArray& Metadata, const QString& VirusName) {
    const QJsonObject Root = QJsonDocument::fromJson(Metadata).object();
    TMatchedLayer Layer;
    if (Root.isEmpty())
        return Layer;
    QSet<QPair<QByteArray, int64_t>> Found;
    if (!CollectInside(Root, VirusName, Found)) {
        if (Names(Root, VirusName))
            Layer.Kind = TMatchedLayer::TheFileItself;
        return Layer;
    }
    if (Found.size() != 1 || Found.begin()->first.size() != 32)
        return Layer;
    Layer.Kind = TMatchedLayer::OneLayerInside;
    Layer.Md5 = Found.begin()->first.toLower();
    Layer.Size = Found.begin()->second;
    return Layer;
}

TMatchedLayer FindMatchedLayer(int Descriptor, const QString& VirusName) {
    const TEngineShare Engine = TClamDatabase::Instance()->Acquire();
    if (Engine == nullptr)
        return {};
    cl_scan_options Options = ScanOptionsFromWord(DefaultScanOptions & ~StructuredScanOptions);
    Options.heuristic |= NotScannedWholeAlerts;
    // Every layer's names, not only the first found.
    Options.general |= CL_SCAN_GENERAL_COLLECT_METADATA | CL_SCAN_GENERAL_ALLMATCHES;
    ScanMetadata.clear();
    unsigned long Scanned = 0;
    Engine->ScanDescriptor(Descriptor, nullptr, &Scanned, &Options);
    return MatchedLayerIn(std::exchange(ScanMetadata, {}), VirusName);
}
