// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "LibClamAV.h"

#include "platform/DebugOutput.h"
#include "uLoadedEngine.h"

#include <mutex>

// Options starts all zero, and each listed bit ORs its flag into the set its row names. For
// example, Word 0x201 sets CL_SCAN_PARSE_ARCHIVE in parse and CL_SCAN_GENERAL_HEURISTICS in
// general.
cl_scan_options ScanOptionsFromWord(uint32_t Word) {
    cl_scan_options Options{};
    for (const TScanOptionMapping& Mapping : ScanOptionTable)
        if (Word & Mapping.WordBit)
            Options.*Mapping.Set |= Mapping.Flag;
    return Options;
}

bool IsNotScannedWholeAlert(const QString& VirusName) {
    // This is a prefix match, so "Heuristics.Limits.Exceeded.MaxFileSize" counts.
    return VirusName.startsWith(QLatin1String(LimitExceededAlert)) ||
           VirusName.startsWith(QLatin1String(EncryptedAlert));
}

cl_error_t SetScanLimits(cl_engine* Engine) {
    // The loop stops at the first setting the engine refuses and returns its status, so the rows
    // after it stay unset.
    for (const TScanLimit& Limit : ScanLimitTable)
        if (const cl_error_t Status = cl_engine_set_num(Engine, Limit.Field, Limit.Value))
            return Status;
    return CL_SUCCESS;
}

namespace {
void ForwardEngineMessage(enum cl_msg Severity, const char* FullMessage, const char* Message,
                          void*) {
    // Message, without the library's prefix, is handed to NoteEngineMessage; FullMessage is
    // trimmed of its surrounding whitespace for the debug output.
    NoteEngineMessage(Severity, Message);
    OutputDebugString(QString::fromUtf8(FullMessage).trimmed());
}
} // namespace

void RouteEngineMessages() {
    cl_set_clcb_msg(&ForwardEngineMessage);
}

int InitEngineLibrary() {
    static std::once_flag Once;
    static int Status = CL_SUCCESS;
    // Status is written only inside call_once, and a thread arriving meanwhile waits for it to
    // finish, so every caller reads the one result.
    std::call_once(Once, [] {
        RouteEngineMessages();
        Status = cl_init(CL_INIT_DEFAULT);
    });
    return Status;
}

QString EngineVersion() {
    return QString::fromUtf8(cl_retver());
}

QString EngineErrorText(int Status) {
    return QString::fromUtf8(cl_strerror(static_cast<cl_error_t>(Status)));
}
