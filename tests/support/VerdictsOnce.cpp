// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// Keeps clean verdicts without end in a verdict store, as scans keep them: the process the
// verdict tests kill at random moments. Prints a line once the first ones are committed.
//   VerdictsOnce STORE-FILE

#include "verdicts/VerdictStore.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication Application(argc, argv);
    const QStringList Arguments = Application.arguments();
    if (Arguments.size() != 2)
        return 2;
    TVerdictStore Store(Arguments[1], 50000);
    for (int64_t Inode = 1;; ++Inode) {
        Store.KeepClean({1, uint64_t(Inode), Inode, Inode, Inode}, 7);
        if (Inode == 1000) {
            Store.Flush();
            std::printf("committed\n");
            std::fflush(stdout);
        }
    }
}
