// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "LauncherEntry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

void TLauncherEntry::ShowProgress(double Fraction) {
    // Clamping keeps Percent within 0 to 100 even when the caller passes a value out of range.
    Fraction = std::clamp(Fraction, 0.0, 1.0);
    // With floor, 0.451 and 0.459 both give 45, so the second call sends nothing; 0.46 gives 46
    // and sends the exact fraction.
    const int Percent = int(std::floor(Fraction * 100));
    if (FShownPercent == Percent)
        return;
    FShownPercent = Percent;
    Send(Fraction, true);
}

void TLauncherEntry::ClearProgress() {
    // An empty optional also makes the next ShowProgress send, since no percent compares equal to
    // it.
    if (!FShownPercent)
        return;
    FShownPercent.reset();
    Send(0.0, false);
}

void TLauncherEntry::Send(double Fraction, bool Visible) {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!Bus.isConnected())
        return;
    QDBusMessage Signal = QDBusMessage::createSignal(QString::fromLatin1(LauncherEntryPath),
                                                     QString::fromLatin1(LauncherEntryInterface),
                                                     QStringLiteral("Update"));
    const QVariantMap Properties = {{QStringLiteral("progress"), Fraction},
                                    {QStringLiteral("progress-visible"), Visible}};
    Signal << QString::fromLatin1(LauncherEntryApplication) << Properties;
    Bus.send(Signal);
}
