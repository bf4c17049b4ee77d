// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// Everything the program takes from libclamav: the library's own header, the old scan option
// word and its translation into libclamav 1.4's option sets, the fixed scan limits, and the
// routing of the library's messages.

#include <QString>
#include <clamav.h>
#include <cstdint>

// The scan option word, in the bit numbering libclamav used before its option sets.
namespace ScanOption {
inline constexpr uint32_t Archive = 0x1;
inline constexpr uint32_t Mail = 0x2;
inline constexpr uint32_t OLE2 = 0x4;
inline constexpr uint32_t HTML = 0x10;
inline constexpr uint32_t PE = 0x20;
inline constexpr uint32_t Algorithmic = 0x200;
inline constexpr uint32_t PDF = 0x4000;
inline constexpr uint32_t Structured = 0x8000;
inline constexpr uint32_t StructuredSSNNormal = 0x10000;
inline constexpr uint32_t StructuredSSNStripped = 0x20000;
} // namespace ScanOption

// One bit of the option word and the flag it sets in one of libclamav's option sets.
struct TScanOptionMapping {
    uint32_t WordBit;
    uint32_t cl_scan_options::*Set;
    uint32_t Flag;
};

// The whole translation: a bit of the word not listed here turns nothing on, and every
// feature of libclamav that no listed bit names stays off.
inline constexpr TScanOptionMapping ScanOptionTable[] = {
    {ScanOption::Archive, &cl_scan_options::parse, CL_SCAN_PARSE_ARCHIVE},
    {ScanOption::Mail, &cl_scan_options::parse, CL_SCAN_PARSE_MAIL},
    {ScanOption::OLE2, &cl_scan_options::parse, CL_SCAN_PARSE_OLE2},
    {ScanOption::HTML, &cl_scan_options::parse, CL_SCAN_PARSE_HTML},
    {ScanOption::PE, &cl_scan_options::parse, CL_SCAN_PARSE_PE},
    {ScanOption::PDF, &cl_scan_options::parse, CL_SCAN_PARSE_PDF},
    {ScanOption::Algorithmic, &cl_scan_options::general, CL_SCAN_GENERAL_HEURISTICS},
    {ScanOption::Structured, &cl_scan_options::heuristic, CL_SCAN_HEURISTIC_STRUCTURED},
    {ScanOption::StructuredSSNNormal, &cl_scan_options::heuristic,
     CL_SCAN_HEURISTIC_STRUCTURED_SSN_NORMAL},
    {ScanOption::StructuredSSNStripped, &cl_scan_options::heuristic,
     CL_SCAN_HEURISTIC_STRUCTURED_SSN_STRIPPED},
};

cl_scan_options ScanOptionsFromWord(uint32_t Word);

// The scan limits every scan runs under. libclamav 1.4 takes them as engine settings, so they
// are set on the engine before it is compiled.
struct TScanLimit {
    cl_engine_field Field;
    long long Value;
};

// libclamav 1.4's own defaults, as clamscan scans: smaller limits report a file that was never
// scanned as clean. What each gives in 1.4.6 when a file goes past it, with the alerts below on
// (without them the file is reported clean):
// - a file, or an archive's member, over 100 MiB: Heuristics.Limits.Exceeded.MaxFileSize, the
//   file itself unscanned (a top-level archive over it too, whatever it holds);
// - more than 400 MiB unpacked from one file: Heuristics.Limits.Exceeded.MaxScanSize;
// - archives nested deeper than 17: Heuristics.Limits.Exceeded.MaxRecursion;
// - more than 10,000 files in one archive: Heuristics.Limits.Exceeded.MaxFiles;
// - more than 120 s on one file: Heuristics.Limits.Exceeded.MaxScanTime.
// A real detection elsewhere in the same file still wins over them.
inline constexpr long long MaxFileSizeLimit = 100LL << 20;
inline constexpr long long MaxScanSizeLimit = 400LL << 20;
inline constexpr long long MaxRecursionLimit = 17;
inline constexpr long long MaxFilesLimit = 10000;
inline constexpr long long MaxScanTimeLimitMs = 120000;

// The old archive memory limit (off) has no counterpart in libclamav 1.4, so it has no row.
inline constexpr TScanLimit ScanLimitTable[] = {
    {CL_ENGINE_MAX_SCANSIZE, MaxScanSizeLimit},
    {CL_ENGINE_MAX_FILESIZE, MaxFileSizeLimit},
    {CL_ENGINE_MAX_RECURSION, MaxRecursionLimit},
    {CL_ENGINE_MAX_FILES, MaxFilesLimit},
    {CL_ENGINE_MAX_SCANTIME, MaxScanTimeLimitMs},
    {CL_ENGINE_MIN_CC_COUNT, 100},
    {CL_ENGINE_MIN_SSN_COUNT, 100},
    // Not a limit but set with them, before the load: libclamav's cache of clean content would
    // keep a layer whose unpacking failed without a word as clean, for good, and reuse it after
    // a failed scan was repeated on disk.
    {CL_ENGINE_DISABLE_CACHE, 1},
};

// The alerts those give: Heuristics.Limits.Exceeded.* and Heuristics.Encrypted.*.
inline constexpr const char* LimitExceededAlert = "Heuristics.Limits.Exceeded.";
inline constexpr const char* EncryptedAlert = "Heuristics.Encrypted.";
bool IsNotScannedWholeAlert(const QString& VirusName);

// Turned on for every scan beside the option word: what could not be scanned whole (a limit,
// an encrypted archive or document) is reported under a Heuristics name, not as clean.
inline constexpr uint32_t NotScannedWholeAlerts = CL_SCAN_HEURISTIC_EXCEEDS_MAX |
                                                  CL_SCAN_HEURISTIC_ENCRYPTED_ARCHIVE |
                                                  CL_SCAN_HEURISTIC_ENCRYPTED_DOC;

cl_error_t SetScanLimits(cl_engine* Engine);

// The database options of cl_load: phishing signatures and phishing URL checks.
inline constexpr unsigned int DatabaseOptions = CL_DB_PHISHING | CL_DB_PHISHING_URLS;

// libclamav writes its warnings to stderr unless told otherwise; send them to the debug
// output instead. Safe to call more than once.
void RouteEngineMessages();

// cl_init once for the process, with the messages routed, whichever thread comes first (the
// scanner loading its engine, the updater verifying a download); its status every time.
int InitEngineLibrary();

// The linked engine library's own version ("1.4.6").
QString EngineVersion();

// The engine's text for an engine status.
QString EngineErrorText(int Status);
