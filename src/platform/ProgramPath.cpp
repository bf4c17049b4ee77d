// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "ProgramPath.h"

#include "NativePath.h"

#include <QByteArray>
#include <QDir>
#include <mutex>
#include <unistd.h>

namespace {
std::mutex OverrideLock;
// Set by the test seams and read by ProgramFilePath under OverrideLock; empty means no override.
QString OverriddenFile;
} // namespace

QString ProgramFilePath() {
    {
        std::lock_guard Guard(OverrideLock);
        // The lock covers only this check, not the readlink below.
        if (!OverriddenFile.isEmpty())
            return OverriddenFile;
    }
    QByteArray Buffer(4096, Qt::Uninitialized);
    const ssize_t Length = readlink("/proc/self/exe", Buffer.data(), size_t(Buffer.size()));
    if (Length <= 0)
        return {};
    // readlink writes no terminating zero, so the buffer is cut to the bytes it returned; a failed
    // call gives an empty path.
    Buffer.truncate(Length);
    return PathFromNative(Buffer);
}

QString ProgramFolder() {
    return ExtractFilePath(ProgramFilePath());
}

QString DatabaseFolder() {
    const QString Program = ProgramFolder();
    // Only write access decides: a writable program folder keeps the databases beside the program.
    if (access(PathToNative(Program).constData(), W_OK) == 0)
        return Program;
    return UserDataFolder();
}

namespace {
// The program's folder in one of the user's base folders: $Variable, else ~/Fallback; made on
// first use.
QString ProgramFolderIn(const char* Variable, const char* Fallback) {
    QString Base = qEnvironmentVariable(Variable);
    // An empty variable counts as unset: with XDG_DATA_HOME empty and HOME /home/u, the folder is
    // /home/u/.local/share/Harkavel/.
    if (Base.isEmpty())
        Base = qEnvironmentVariable("HOME") + QLatin1String(Fallback);
    const QString Folder = IncludeTrailingPathDelimiter(Base) + QStringLiteral("Harkavel/");
    QDir().mkpath(Folder);
    return Folder;
}
} // namespace

QString UserDataFolder() {
    return ProgramFolderIn("XDG_DATA_HOME", "/.local/share");
}

QString UserCacheFolder() {
    return ProgramFolderIn("XDG_CACHE_HOME", "/.cache");
}

QString UserConfigFolder() {
    const QByteArray ConfigHome = qgetenv("XDG_CONFIG_HOME");
    // Unlike the data and cache folders, no Harkavel subfolder is appended and nothing is created.
    if (!ConfigHome.isEmpty())
        return QFile::decodeName(ConfigHome);
    return QDir::homePath() + QStringLiteral("/.config");
}

void testing::SetProgramFilePath(const QString& Path) {
    std::lock_guard Guard(OverrideLock);
    OverriddenFile = Path;
}

void testing::SetProgramFolder(const QString& Folder) {
    // An empty folder passes an empty path, which ProgramFilePath treats as no override.
    SetProgramFilePath(Folder.isEmpty() ? QString()
                                        : IncludeTrailingPathDelimiter(Folder) + "Harkavel");
}
