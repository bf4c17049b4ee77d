// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The desktop's conventions for one user's folders: where downloads land, and how a system
// autostart entry is turned off for this user alone. Main thread.

#include <QString>

// The user's download folder: XDG_DOWNLOAD_DIR from $XDG_CONFIG_HOME/user-dirs.dirs, else
// ~/Downloads. It need not exist.
QString DownloadFolder();

// The package's autostart entry (in /etc/xdg/autostart/), which starts protection at login.
inline constexpr const char* AutostartEntryName = "net.harkavel.Harkavel-protection.desktop";
// The user's override of it: $XDG_CONFIG_HOME/autostart/ with the same name.
QString AutostartOverrideFile();
// Removes the override (protection starts at login) or writes it with Hidden=true (it does
// not); false when the file could not be written or removed.
bool SetStartAtLogin(bool Start);
