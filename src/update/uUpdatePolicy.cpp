// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uUpdatePolicy.h"

#include "settings/GnuGetText.h"

#include <QLocale>

namespace {
// The interface language's way with dates and numbers; English where none is set ("C" would
// run the digits of 8,000,000 together).
QLocale InterfaceLocale() {
    const QLocale Locale(CurrentLanguage());
    return Locale.language() == QLocale::C ? QLocale(QLocale::English) : Locale;
}

QString AgeText(qint64 Seconds) {
    // Both divisions truncate: 7199 s gives 1 hour, and 47 h 59 min gives Days 1.
    const qint64 Hours = Seconds / 3600;
    const qint64 Days = Hours / 24;
    if (Hours < 1)
        return Translate("less than an hour old");
    if (Hours == 1)
        return Translate("1 hour old");
    // Up to 47 hours the age is given in hours; from 48 hours ("2 days old") it is given in days.
    if (Days < 2)
        return Translate("%1 hours old").arg(Hours);
    return Translate("%1 days old").arg(Days);
}
} // namespace

bool AutoUpdateEnabled(bool Saved) {
    // Only the exact value "0" turns updates off; an unset variable or any other value leaves the
    // saved setting in force.
    return Saved && qEnvironmentVariable("HARKAVEL_AUTO_UPDATE") != u"0";
}

bool AutoUpdateDue(const QDateTime& NewestDaily, const QDateTime& Now, bool UpdateRunning) {
    if (UpdateRunning)
        return false;
    // The age must exceed a day strictly: exactly 24 h is not yet due, and a build time ahead of
    // Now gives a negative age, which is never due.
    return !NewestDaily.isValid() || NewestDaily.secsTo(Now) > StaleAfterSeconds;
}

QString SignatureStateText(const TSignatureInfo& Info, const QDateTime& Now, bool WithCount,
                           bool& Warning) {
    if (Info.DailyVersion == 0 || !Info.DailyBuildTime.isValid()) {
        Warning = true;
        return Translate("There are no daily signatures: Start Update on the Update page");
    }
    // Clamped at 0, so a build time ahead of the clock reads as less than an hour old.
    const qint64 Age = std::max<qint64>(0, Info.DailyBuildTime.secsTo(Now));
    Warning = Age > WarnAfterSeconds;
    if (Warning)
        return Translate("Signatures are %1 days old: Start Update on the Update page")
            .arg(Age / (24 * 3600));
    const QLocale Locale = InterfaceLocale();
    // Converted to local time first, so the date shown is the user's calendar day.
    const QString Date =
        Locale.toString(Info.DailyBuildTime.toLocalTime().date(), QLocale::ShortFormat);
    QString Text = Translate("Signatures: daily %1 of %2 (%3)")
                       .arg(QString::number(Info.DailyVersion), Date, AgeText(Age));
    if (WithCount)
        Text += Translate(", %1 signatures").arg(Locale.toString(qulonglong(Info.SignatureCount)));
    return Text;
}
