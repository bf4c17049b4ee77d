// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "WindowParts.h"

namespace support {
namespace {

// Finds a descendant of Window by object name and type; findChild searches at any depth. A part
// that is missing, or whose name belongs to another type, ends the whole run through qFatal
// instead of returning null, so callers never check the pointer.
template <class T> T* Part(const QWidget& Window, const char* Name) {
    T* Found = Window.findChild<T*>(QString::fromLatin1(Name));
    if (Found == nullptr)
        qFatal("the window has no part named %s", Name);
    return Found;
}

} // namespace

// Every part is looked up here, one recursive search per member. A layout lacking any one of them
// fails at once, even when the caller uses a different part. The pointers belong to the window and
// hold only while it lives.
TWindowParts::TWindowParts(const QWidget& Window)
    : tbiStartScan(Part<QToolButton>(Window, "tbiStartScan")),
      ToolButton1(Part<QToolButton>(Window, "ToolButton1")),
      ToolButton2(Part<QToolButton>(Window, "ToolButton2")),
      tbiStartUpdate(Part<QToolButton>(Window, "tbiStartUpdate")),
      ToolButton4(Part<QToolButton>(Window, "ToolButton4")), Label2(Part<QLabel>(Window, "Label2")),
      cmbLang(Part<QComboBox>(Window, "cmbLang")),
      PageControl(Part<QTabWidget>(Window, "PageControl")), tsScan(Part<QWidget>(Window, "tsScan")),
      tsUpdate(Part<QWidget>(Window, "tsUpdate")),
      lvBrowser(Part<QTreeWidget>(Window, "lvBrowser")),
      lvScanner(Part<QTreeWidget>(Window, "lvScanner")),
      Button1(Part<QPushButton>(Window, "Button1")), Label1(Part<QLabel>(Window, "Label1")),
      lblScanTime(Part<QLabel>(Window, "lblScanTime")), Label3(Part<QLabel>(Window, "Label3")),
      lblDBName(Part<QLabel>(Window, "lblDBName")), Label7(Part<QLabel>(Window, "Label7")),
      pbDBUpdate(Part<QProgressBar>(Window, "pbDBUpdate")),
      memLog(Part<QPlainTextEdit>(Window, "memLog")),
      StatusPanel0(Part<QLabel>(Window, "StatusPanel0")),
      StatusPanel1(Part<QLabel>(Window, "StatusPanel1")),
      actStartScan(Part<QAction>(Window, "actStartScan")),
      actStopScan(Part<QAction>(Window, "actStopScan")),
      actAddFile(Part<QAction>(Window, "actAddFile")),
      actAddFolder(Part<QAction>(Window, "actAddFolder")),
      actDeleteViruses(Part<QAction>(Window, "actDeleteViruses")),
      actStartUpdate(Part<QAction>(Window, "actStartUpdate")),
      actCancelUpdate(Part<QAction>(Window, "actCancelUpdate")),
      actExit(Part<QAction>(Window, "actExit")),
      tsQuarantine(Part<QWidget>(Window, "tsQuarantine")),
      lvQuarantine(Part<QTreeWidget>(Window, "lvQuarantine")),
      lblQuarantine(Part<QLabel>(Window, "lblQuarantine")),
      btnRestore(Part<QPushButton>(Window, "btnRestore")),
      btnDeleteForGood(Part<QPushButton>(Window, "btnDeleteForGood")),
      StatusSignatures(Part<QLabel>(Window, "StatusSignatures")),
      lblSignatures(Part<QLabel>(Window, "lblSignatures")),
      cbAutoUpdate(Part<QCheckBox>(Window, "cbAutoUpdate")),
      btnRestoreAndAllow(Part<QPushButton>(Window, "btnRestoreAndAllow")),
      tsExceptions(Part<QWidget>(Window, "tsExceptions")),
      lvAllowed(Part<QTreeWidget>(Window, "lvAllowed")),
      lvIgnored(Part<QTreeWidget>(Window, "lvIgnored")),
      lvExcluded(Part<QTreeWidget>(Window, "lvExcluded")),
      btnRemoveAllowed(Part<QPushButton>(Window, "btnRemoveAllowed")),
      btnRemoveIgnored(Part<QPushButton>(Window, "btnRemoveIgnored")),
      btnRemoveExcluded(Part<QPushButton>(Window, "btnRemoveExcluded")),
      actAllowFile(Part<QAction>(Window, "actAllowFile")),
      actIgnoreDetection(Part<QAction>(Window, "actIgnoreDetection")),
      actExcludeFolder(Part<QAction>(Window, "actExcludeFolder")) {}

// A running scan is read from what the user sees: the scan tool button's default action is Stop
// Scan. A fresh TWindowParts is built on each call, so the answer reflects the window as it is
// now.
bool ScanRuns(const QWidget& Window) {
    const TWindowParts Parts(Window);
    return Parts.tbiStartScan->defaultAction() == Parts.actStopScan;
}

// Same test for the update button: an update runs while its default action is Cancel Update.
bool UpdateRuns(const QWidget& Window) {
    const TWindowParts Parts(Window);
    return Parts.tbiStartUpdate->defaultAction() == Parts.actCancelUpdate;
}

// Collects the text of column 1 of each top-level row of the result list, in list order.
QStringList InfectedFiles(const QWidget& Window) {
    const QTreeWidget* Results = TWindowParts(Window).lvScanner;
    QStringList Files;
    // Rows starting "Error: " or "Not scanned whole: " report a failed or partial scan rather than
    // a detection, so they are skipped. A row reading "Error: x" is left out, while any other row
    // is kept as it stands.
    for (int I = 0; I < Results->topLevelItemCount(); ++I)
        if (!Results->topLevelItem(I)->text(1).startsWith(QLatin1String("Error: ")) &&
            !Results->topLevelItem(I)->text(1).startsWith(QLatin1String("Not scanned whole: ")))
            Files << Results->topLevelItem(I)->text(1);
    return Files;
}

} // namespace support
