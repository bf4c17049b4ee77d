// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// How late the main thread's event loop runs: the lateness of a 10 ms timer, which is how late
// a click or a repaint would be handled. Shared by the benches that measure the window.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <functional>

inline constexpr int ProbeInterval = 10; // ms

// Records how late each tick of a 10 ms timer comes while it runs.
class TLatencyProbe {
public:
    TLatencyProbe() {
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            FLateness << std::max<double>(0, FClock.nsecsElapsed() / 1e6 - ProbeInterval);
            FClock.restart();
        });
        FClock.start();
        FTimer.start(ProbeInterval);
    }
    double At(double Share) {
        std::sort(FLateness.begin(), FLateness.end());
        return FLateness.isEmpty() ? 0 : FLateness[qsizetype(Share * (FLateness.size() - 1))];
    }
    QString Summary() {
        if (FLateness.isEmpty())
            return QStringLiteral("no ticks");
        return QStringLiteral("late by median %1 ms, p99 %2 ms, worst %3 ms over %4 ticks")
            .arg(At(0.5), 0, 'f', 2)
            .arg(At(0.99), 0, 'f', 2)
            .arg(FLateness.last(), 0, 'f', 2)
            .arg(FLateness.size());
    }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    QList<double> FLateness;
};

inline void RunUntil(const std::function<bool()>& Done) {
    while (!Done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
