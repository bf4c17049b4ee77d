// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The scan's progress on the program's taskbar entry: the launcher-entry signal
// (com.canonical.Unity.LauncherEntry.Update on the session bus) that KDE Plasma's task manager
// and the common docks read, for application://net.harkavel.Harkavel.desktop. Without a bus,
// or with nobody listening, nothing happens. Main thread.

#include <optional>

inline constexpr const char* LauncherEntryApplication =
    "application://net.harkavel.Harkavel.desktop";
inline constexpr const char* LauncherEntryInterface = "com.canonical.Unity.LauncherEntry";
inline constexpr const char* LauncherEntryPath = "/net/harkavel/Harkavel/LauncherEntry";

class TLauncherEntry {
public:
    // Shows Fraction (0.0 to 1.0) of the progress; a change under a whole percent sends nothing,
    // so a scan of many small files does not flood the bus.
    void ShowProgress(double Fraction);
    // Takes the progress away (the scan ended); nothing when none is shown.
    void ClearProgress();

private:
    void Send(double Fraction, bool Visible);
    std::optional<int> FShownPercent;
};
