// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The processes the verdict tests kill at random moments:
//   VerdictsOnce STORE-FILE
//     keeps clean verdicts without end, as scans keep them; prints "committed" once the first
//     thousand are in the file;
//   VerdictsOnce STORE-FILE PROGRAM-FOLDER TARGET
//     scans TARGET keeping its verdicts; prints "scanning" at the first file.

#include "engine/uVirusScanner.h"
#include "platform/NativePath.h"
#include "platform/ProgramPath.h"
#include "support/TestSupport.h"
#include "verdicts/VerdictStore.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

[[noreturn]] void KeepWithoutEnd(TVerdictStore& Store) {
    for (int64_t Inode = 1;; ++Inode) {
        Store.KeepClean({1, uint64_t(Inode), Inode, Inode, Inode}, 7);
        if (Inode == 1000) {
            Store.Flush();
            std::printf("committed\n");
            std::fflush(stdout);
        }
    }
}

int Scan(const std::shared_ptr<TVerdictStore>& Store, const QString& Target) {
    TVirusScanner Scanner(true, {Target});
    Scanner.Verdicts = Store;
    support::TScanRecord Record;
    support::Record(Scanner, Record);
    auto Recorded = Scanner.OnProgress;
    Scanner.OnProgress = [&](TVirusScanner* Sender, const QString& Path) {
        if (Record.Events.isEmpty()) {
            std::printf("scanning\n");
            std::fflush(stdout);
        }
        Recorded(Sender, Path);
    };
    Scanner.Start();
    return support::WaitForTermination(Record, 600000) ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication Application(argc, argv);
    const QStringList Arguments = Application.arguments();
    if (Arguments.size() == 2) {
        TVerdictStore Store(Arguments[1], 50000);
        KeepWithoutEnd(Store);
    }
    if (Arguments.size() != 4)
        return 2;
    testing::SetProgramFolder(Arguments[2]);
    return Scan(std::make_shared<TVerdictStore>(Arguments[1]), Arguments[3]);
}
