// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "FolderWatch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <cstring>
#include <sys/stat.h>

TFolderWatch::TFolderWatch(QStringList Folders, bool (*Counts)(const QString& Name))
    : FFolders(std::move(Folders)), FCounts(Counts) {}

bool TFolderWatch::Changed() {
    const uint64_t Look = LookNow();
    return std::exchange(FLastLook, Look) != Look;
}

// One digest of every counted file's name, inode, size and change time: a file replaced by a
// rename has another inode, one written in place another time or size.
uint64_t TFolderWatch::LookNow() const {
    QCryptographicHash Digest(QCryptographicHash::Sha1);
    for (const QString& Folder : FFolders) {
        Digest.addData(QFile::encodeName(Folder));
        const QDir Listing(Folder);
        for (const QString& Name : Listing.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            if (FCounts != nullptr && !FCounts(Name))
                continue;
            struct stat Info {};
            if (stat(QFile::encodeName(Listing.filePath(Name)).constData(), &Info) != 0)
                continue;
            const int64_t Fields[] = {int64_t(Info.st_ino),         int64_t(Info.st_size),
                                      int64_t(Info.st_mtim.tv_sec), int64_t(Info.st_mtim.tv_nsec),
                                      int64_t(Info.st_ctim.tv_sec), int64_t(Info.st_ctim.tv_nsec)};
            Digest.addData(QFile::encodeName(Name));
            Digest.addData(QByteArrayView(reinterpret_cast<const char*>(Fields), sizeof Fields));
        }
    }
    uint64_t Value = 0;
    memcpy(&Value, Digest.result().constData(), sizeof Value);
    return Value;
}
