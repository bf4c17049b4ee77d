// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uClamScan.h"

#include "LibClamAV.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/ProgramPath.h"
#include "platform/Thread.h"
#include "settings/GnuGetText.h"
#include "uClamDatabase.h"
#include "uSignatureSet.h"

#include <cstring>

// Hands out this object as IClamScan for either interface ID and counts the reference; any other
// ID leaves Obj null and returns E_NOINTERFACE.
HRESULT TClamScan::QueryInterface(const TGUID& IID, void** Obj) {
    if (IID == IClamScan::IID || IID == IInterface::IID) {
        *Obj = static_cast<IClamScan*>(this);
        _AddRef();
        return S_OK;
    }
    *Obj = nullptr;
    return E_NOINTERFACE;
}

HRESULT TClamScan::ScanFile(const QString& Path, QString& VirusName, uint32_t& ScannedTotal,
                            int32_t& Status) {
    // The stamp is filled in but thrown away: ScanFile is ScanStampedFile for callers that need no
    // stamp.
    TFileStamp File;
    return ScanStampedFile(Path, VirusName, ScannedTotal, Status, File);
}

// The file is opened once, without blocking, and the engine reads that descriptor: checking a
// path and then letting the engine open it again by name let a FIFO swapped in between block
// the scan for good, and let the find name a file the engine never read. What is not a regular
// file (FIFO, device, socket) is never handed to the engine. A file that cannot be opened gets
// the status cl_scanfile gives for it.
HRESULT TClamScan::ScanStampedFile(const QString& Path, QString& VirusName, uint32_t& ScannedTotal,
                                   int32_t& Status, TFileStamp& File) {
    // All three outputs are reset first, so a return before the scan leaves nothing from a
    // previous file in them.
    VirusName.clear();
    Status = CL_CLEAN;
    File = {};
    return SafeCallBoundary([&] {
        // An engine held by this service wins, so its scans keep the signatures they started with;
        // otherwise a share of the holder's current engine is taken, and it keeps that engine
        // alive to the end of this call even if a reload swaps it out.
        const TEngineShare Engine = FEngine ? FEngine : TClamDatabase::Instance()->Acquire();
        if (Engine == nullptr) {
            Status = CL_ENULLARG;
            throw Exception(QStringLiteral("No signatures are loaded to scan with"));
        }
        const QByteArray NativePath = PathToNative(Path);
        const TReadableFile Opened(NativePath);
        if (Opened.Descriptor() < 0) {
            // The same two statuses cl_scanfile gives for a file it cannot open.
            Status = Opened.AccessDenied() ? CL_EACCES : CL_EOPEN;
            return;
        }
        // Status stays CL_CLEAN and File stays invalid.
        if (!Opened.IsRegular())
            return;
        cl_scan_options Options = ScanOptionsOfEveryScan(FScanOptions);
        // The engine adds to an unsigned long, so the caller's total is widened for the call and
        // narrowed back after it.
        unsigned long Scanned = ScannedTotal;
        const TEngineVerdict Verdict =
            Engine->ScanDescriptor(Opened.Descriptor(), NativePath.constData(), &Scanned, &Options);
        Status = Verdict.Status;
        // One output serves both cases: the signature's name on a find, otherwise the engine's
        // error text.
        VirusName = Status == CL_VIRUS ? Verdict.VirusName : Verdict.ErrorText;
        ScannedTotal = uint32_t(Scanned);
        File = Opened.Stamp();
    });
}

HRESULT TClamScan::GetSignatureCount(uint32_t& Count) {
    return SafeCallBoundary([&] { Count = TClamDatabase::Instance()->SignatureCount(); });
}

HRESULT TClamScan::UnloadDatabase() {
    return SafeCallBoundary([] { TClamDatabase::Instance()->Unload(); });
}

HRESULT TClamScan::GetErrorText(int32_t Status, QString& Text) {
    Text.clear();
    return SafeCallBoundary([&] { Text = EngineErrorText(Status); });
}

HRESULT TClamScan::LoadDatabase(int32_t& Status) {
    return SafeCallBoundary([&] {
        // The load waits for a build that can take seconds, and it must not block the window.
        HARKAVEL_ASSERT(!IsMainThread(), "uClamScan");
        TClamDatabase* Holder = TClamDatabase::Instance();
        Status = Holder->LoadSignatures(SignaturesToLoad(), TClamDatabase::TLoadMode::UnlessCurrent,
                                        FLoadProgress, FStop);
        // Only a successful load replaces the held engine; after a failure or CL_BREAK the service
        // keeps whatever it held before.
        if (Status == CL_SUCCESS)
            FEngine = Holder->Acquire();
    });
}

cl_scan_options ScanOptionsOfEveryScan(uint32_t Word) {
    // Structured bits are cleared before the alerts are added: 0x3C237 & ~0x38000 gives 0x4237,
    // while the default word 0x4237 shares no bit with 0x38000 and passes unchanged.
    cl_scan_options Options = ScanOptionsFromWord(Word & ~StructuredScanOptions);
    Options.heuristic |= NotScannedWholeAlerts;
    return Options;
}

QString NotScannedWholeReason(const QString& VirusName) {
    if (!IsNotScannedWholeAlert(VirusName))
        return QString();
    if (VirusName.startsWith(QLatin1String(EncryptedAlert))) {
        // PDF, Doc or OLE2 anywhere in the name counts as a document; any other encrypted find is
        // called an archive.
        const bool Document =
            VirusName.contains(u"PDF") || VirusName.contains(u"Doc") || VirusName.contains(u"OLE2");
        return Document ? QStringLiteral(N_("Not scanned whole: encrypted document"))
                        : QStringLiteral(N_("Not scanned whole: encrypted archive"));
    }
    // What follows the prefix names the limit that was hit, and it is compared whole.
    const QStringView Limit = QStringView(VirusName).mid(qsizetype(strlen(LimitExceededAlert)));
    if (Limit == u"MaxFileSize")
        return QStringLiteral(N_("Not scanned whole: larger than 100 MiB"));
    if (Limit == u"MaxScanSize")
        return QStringLiteral(N_("Not scanned whole: more than 400 MiB to unpack"));
    if (Limit == u"MaxRecursion")
        return QStringLiteral(N_("Not scanned whole: archives nested more than 17 deep"));
    if (Limit == u"MaxFiles")
        return QStringLiteral(N_("Not scanned whole: more than 10,000 files in one archive"));
    if (Limit == u"MaxScanTime")
        return QStringLiteral(N_("Not scanned whole: took longer than 2 minutes"));
    // Any limit name not listed above gets this general reason.
    return QStringLiteral(N_("Not scanned whole: beyond the engine's limits"));
}
