// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "DesktopFolders.h"

#include "platform/FileSystem.h"
#include "platform/ProgramPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace {
// user-dirs.dirs is a few lines; a larger file is no such list.
constexpr qint64 MaxUserDirsSize = 64 * 1024;

// Joins the folder and the name with exactly one slash, whether or not UserConfigFolder ends with
// one.
QString ConfigFile(const QString& Name) {
    QString Folder = UserConfigFolder();
    if (!Folder.endsWith(u'/'))
        Folder += u'/';
    return Folder + Name;
}

// XDG_DOWNLOAD_DIR="$HOME/Downloads": a quoted path, absolute or below $HOME.
QString ReadDownloadDir(const QByteArray& Lines) {
    // The first line that yields a usable path wins; a later line is looked at only when earlier
    // ones were relative or the home folder. For example "$HOME/Downloads" gives the home path
    // followed by /Downloads.
    for (const QByteArray& Line : Lines.split('\n')) {
        const QByteArray Trimmed = Line.trimmed();
        if (!Trimmed.startsWith("XDG_DOWNLOAD_DIR="))
            continue;
        QString Value = QString::fromUtf8(Trimmed.mid(int(strlen("XDG_DOWNLOAD_DIR="))));
        // Quotes are stripped only when both ends have one. The length check keeps a lone quote
        // from being taken as both ends.
        if (Value.size() >= 2 && Value.startsWith(u'"') && Value.endsWith(u'"'))
            Value = Value.mid(1, Value.size() - 2);
        // $HOME is replaced only at the start, and mid(5) drops its five characters.
        if (Value.startsWith(QLatin1String("$HOME")))
            Value = QDir::homePath() + Value.mid(5);
        Value = QDir::cleanPath(Value);
        // The home folder itself means "no download folder" in this file's convention.
        if (QDir::isAbsolutePath(Value) && Value != QDir::cleanPath(QDir::homePath()))
            return Value;
    }
    return QString();
}
} // namespace

QString DownloadFolder() {
    QByteArray Lines;
    if (ReadRegularFile(ConfigFile(QStringLiteral("user-dirs.dirs")), MaxUserDirsSize, Lines))
        if (const QString Folder = ReadDownloadDir(Lines); !Folder.isEmpty())
            return Folder;
    // This fallback is used when the file is missing or too large, or when no line gives a usable
    // folder.
    return QDir::homePath() + QStringLiteral("/Downloads");
}

QString AutostartOverrideFile() {
    return ConfigFile(QStringLiteral("autostart/") + QLatin1String(AutostartEntryName));
}

bool SetStartAtLogin(bool Start) {
    const QString File = AutostartOverrideFile();
    if (Start)
        return !QFile::exists(File) || QFile::remove(File);
    // If the folder cannot be made, open fails below and the function returns false.
    QDir().mkpath(QFileInfo(File).absolutePath());
    QFile Override(File);
    if (!Override.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray Entry = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Harkavel\n"
                             "Hidden=true\n";
    // Any earlier content is truncated away. Success needs every byte written and flushed.
    return Override.write(Entry) == Entry.size() && Override.flush();
}
