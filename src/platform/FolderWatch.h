// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// Tells whether the files of a few folders changed since the last look, whoever changed them:
// a look lists the folders and compares each file's name, identity, size and time. Cheap
// enough to repeat every few seconds for folders of a few dozen files, and it needs no watch
// that a full inotify table, another mount or a file written through a mapping would defeat.

#include <QString>
#include <QStringList>
#include <cstdint>

class TFolderWatch {
public:
    explicit TFolderWatch(QStringList Folders, bool (*Counts)(const QString& Name) = nullptr);

    // Looks now; true when what it sees differs from the previous look. Not thread-safe: one
    // thread looks.
    bool Changed();
    // Takes what is there now as seen, without reporting it.
    void Accept() { Changed(); }

private:
    uint64_t LookNow() const;

    const QStringList FFolders;
    bool (*const FCounts)(const QString& Name);
    uint64_t FLastLook = 0;
};
