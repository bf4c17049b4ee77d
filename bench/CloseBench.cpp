// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// How long the program takes to end when its window is closed while the heavy database loads:
// from the close until the process has ended (goal <= 1 s), against the load's own length,
// which the program waited for before it broke loads off.
//
// Each round runs the real program (RunHarkavel, history on) in a child process of this bench,
// with its own program folder holding the heavy database and nothing of the user's. The child
// closes its window once panel 1 says the load has begun, and prints when.
//
//   CloseBench [--rounds N] [--heavy-signatures N]

#include "Harkavel.h"
#include "HeavyDatabase.h"
#include "Median.h"
#include "engine/uClamDatabase.h"
#include "platform/ProgramPath.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

constexpr int LookIntervalMs = 10;

// CLOCK_MONOTONIC, which parent and child share.
double MonotonicSeconds() {
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return double(Now.tv_sec) + Now.tv_nsec / 1e9;
}

// In the child, once the application exists: closes the window as soon as the load shows.
void CloseWhenLoading() {
    auto* Look = new QTimer(qApp);
    QObject::connect(Look, &QTimer::timeout, [Look] {
        for (QWidget* Window : QApplication::topLevelWidgets()) {
            const auto* Panel = Window->findChild<QLabel*>("StatusPanel1");
            if (Panel == nullptr || !Panel->text().startsWith("Loading signature databases"))
                continue;
            Look->stop();
            std::printf("closing %.6f\n", MonotonicSeconds());
            std::fflush(stdout);
            Window->close();
            return;
        }
    });
    Look->start(LookIntervalMs);
}

int RunChild(int argc, char* argv[], const QString& Folder) {
    testing::SetProgramFilePath(Folder + "/Harkavel"); // its databases are the heavy ones
    qAddPreRoutine(&CloseWhenLoading);
    return RunHarkavel(argc, argv);
}

struct TRound {
    double CloseToEnd = -1; // seconds
    bool Ended = false;
};

TRound RunRound(const QString& Folder, const QString& Home) {
    QProcess Child;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert("QT_QPA_PLATFORM", "offscreen");
    Environment.insert("XDG_CONFIG_HOME", Home + "/config");
    Environment.insert("XDG_DATA_HOME", Home + "/data");
    Environment.remove("DBUS_SESSION_BUS_ADDRESS"); // the program runs alone
    Child.setProcessEnvironment(Environment);
    Child.start(QCoreApplication::applicationFilePath(), {"--child", Folder});
    TRound Round;
    if (!Child.waitForFinished(120000))
        return Round;
    const double End = MonotonicSeconds();
    for (const QByteArray& Line : Child.readAllStandardOutput().split('\n'))
        if (Line.startsWith("closing "))
            Round.CloseToEnd = End - Line.mid(8).toDouble();
    Round.Ended = Child.exitStatus() == QProcess::NormalExit && Child.exitCode() == 0;
    return Round;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return RunChild(1, argv, QString::fromLocal8Bit(argv[2]));
    QCoreApplication Application(argc, argv);
    support::KeepToTheRepository();
    int Rounds = 5, Signatures = 250000;
    const QStringList Arguments = Application.arguments();
    for (int I = 1; I + 1 < Arguments.size(); ++I) {
        if (Arguments[I] == "--rounds")
            Rounds = Arguments[I + 1].toInt();
        if (Arguments[I] == "--heavy-signatures")
            Signatures = Arguments[I + 1].toInt();
    }
    QTemporaryDir Folder, Home;
    if (!WriteHeavyDatabase(Folder.path(), Signatures))
        return 1;

    QElapsedTimer Timer;
    Timer.start();
    TClamDatabase::Instance()->Load(QFile::encodeName(Folder.path()));
    const double Load = Timer.nsecsElapsed() / 1e9;
    TClamDatabase::ReleaseInstance();

    QList<double> Ends;
    for (int Round = 0; Round < Rounds; ++Round) {
        const TRound Result = RunRound(Folder.path(), Home.path());
        if (!Result.Ended || Result.CloseToEnd < 0) {
            std::printf("round %d: the program did not end cleanly after the close\n", Round + 1);
            return 1;
        }
        Ends << Result.CloseToEnd;
    }
    std::printf("heavy database (%d signatures of each kind): load %.3f s\n", Signatures, Load);
    std::printf("%-44s %.3f s %s (goal <= 1 s)\n", "close during the load until the end",
                Median(Ends), qPrintable(Spread(Ends)));
    return Median(Ends) <= 1.0 ? 0 : 1;
}
