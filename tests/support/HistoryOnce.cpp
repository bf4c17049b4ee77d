// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// Records one scan with finds without end into a history file, as the window records a scan:
// the process the history tests kill at random moments.
//   HistoryOnce HISTORY-FILE

#include "history/HistoryStore.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication Application(argc, argv);
    const QStringList Arguments = Application.arguments();
    if (Arguments.size() != 2)
        return 2;
    THistoryStore Store(Arguments[1]);
    THistoryRun Run;
    Run.Targets = {"/home"};
    const int64_t Handle = Store.BeginRun(Run);
    Store.Flush(); // the id is SQLite's, given as the run is written
    std::printf("%lld\n", static_cast<long long>(Store.RunId(Handle)));
    std::fflush(stdout);
    for (qint64 Find = 0;; ++Find) {
        Store.AddFind(Handle, QStringLiteral("/home/user/file %1.exe").arg(Find), "Eicar");
        if (Find % 500 == 0)
            Store.SetFate(QStringLiteral("/home/user/file %1.exe").arg(Find / 2), "quarantined");
    }
}
