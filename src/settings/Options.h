// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The settings the program remembers: the interface language, whether signatures update by
// themselves, and the folders excluded from scans, in Options.xml in the folder "Harkavel" of
// the user's settings folder. Read when the object is created at program start, written when
// it is destroyed at program end, and by Save when a change must outlive a crash. Main thread
// only.

#include <QString>
#include <QStringList>

// A settings file larger than this is treated as a broken one.
inline constexpr qint64 MaxSettingsFileSize = 1 << 20;

class TOptions {
public:
    TOptions();  // sets the defaults, then reads the settings file
    ~TOptions(); // writes the settings file
    TOptions(const TOptions&) = delete;
    TOptions& operator=(const TOptions&) = delete;

    QString Language = QStringLiteral("en");
    bool AutoUpdate = true; // "Update signatures automatically"
    QStringList ExcludedFolders;
    // The scheduled scan: "off", "daily" or "weekly" on Day (Monday 1 to Sunday 7) at Time
    // ("HH:mm"), of Targets (empty: the home folder).
    QString ScheduleFrequency = QStringLiteral("off");
    int ScheduleDay = 1;
    QString ScheduleTime = QStringLiteral("12:00");
    QStringList ScheduleTargets;
    // Protection: whether the watched folders are watched, which (unset: the download folder
    // alone, whatever it is when asked), whether finds there go to the quarantine, and whether
    // protection starts at login.
    bool Watching = true;
    bool WatchedFoldersSet = false;
    QStringList WatchedFolders; // as the user set them, once WatchedFoldersSet
    bool QuarantineWatchedFinds = true;
    bool StartAtLogin = true;
    // "When a removable medium is connected": "ask", "scan" or "nothing".
    QString RemovableMedia = QStringLiteral("ask");

    // Writes the file now, replacing it whole; raises an error when it cannot.
    void Save() const { WriteFile(); }

    // A damaged settings file (cut short, not XML, too large) found at the start and set aside
    // beside it as "Options.xml.damaged-DATE", as it was; empty when none was. The defaults are
    // used, and the window tells the user once.
    QString SetAside() const { return FSetAside; }

private:
    void ReadFile();
    void SetFileAside(const QString& File);
    void ReadSchedule(const class TXmlNode& Root);
    void ReadProtection(const class TXmlNode& Root);
    void WriteProtection(class TXmlNode& Root) const;
    void WriteFile() const;

    QString FSetAside;
    // A damaged file that could not be set aside stays where it is, and nothing writes over it.
    bool FKeepDamagedFile = false;
};

// The process's settings object; the first call creates it.
TOptions& GetOptions();
// Destroys it, which writes the file; once, at program end.
void FreeOptions();

// The settings folder, with its trailing delimiter, created when missing: on Linux
// $XDG_CONFIG_HOME/Harkavel/, or ~/.config/Harkavel/ when XDG_CONFIG_HOME is unset or empty.
QString SettingsFolder();
// Where files that cannot be deleted now wait for the next program start.
QString PendingDeletesFile();
