// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// Scheduled scans as systemd user units: harkavel-scan.timer starts harkavel-scan.service at
// the chosen time, and Persistent=true makes systemd run a time missed while the machine was
// off at its next start. The service runs one command (the program's own request over D-Bus).
// The units live in $XDG_CONFIG_HOME/systemd/user/ (~/.config/systemd/user/) and are enabled
// and removed with systemctl --user. Main thread; each call waits for systemctl.

#include <QString>
#include <QTime>

struct TScanTimer {
    enum class TFrequency { Off, Daily, Weekly };
    TFrequency Frequency = TFrequency::Off;
    int Day = 1; // Monday 1 to Sunday 7, for Weekly
    QTime Time = QTime(12, 0);
};

inline constexpr const char* ScanTimerUnit = "harkavel-scan.timer";
inline constexpr const char* ScanServiceUnit = "harkavel-scan.service";

// The folder of the user's own units, with its trailing delimiter.
QString UserUnitFolder();
// The units' text.
QString ScanTimerText(const TScanTimer& Timer);
QString ScanServiceText(const QString& Command);
// Whether a systemd user instance serves this session and its units reach this session's bus
// (where the scheduled scan's request goes); Why says what is missing when not.
bool UserTimersAvailable(QString& Why);
// Whether units started with the user manager's Environment (lines NAME=VALUE, as systemctl
// --user show-environment prints them) reach the session bus at OurBus (this program's
// DBUS_SESSION_BUS_ADDRESS); Why says why not.
bool UnitsReachSessionBus(const QStringList& Environment, const QString& OurBus, QString& Why);
// Writes both units and enables the timer; with Off, disables and removes them. False, with
// Error, when a unit cannot be written or systemctl refuses.
bool ApplyScanTimer(const TScanTimer& Timer, const QString& Command, QString& Error);
