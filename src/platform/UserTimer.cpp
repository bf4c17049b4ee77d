// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "UserTimer.h"

#include "ProgramPath.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <algorithm>

namespace {

constexpr int SystemctlTimeoutMs = 20000;
const char* const DayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// systemctl --user with Arguments; false, with Error, when it fails. Output: what it printed.
bool Systemctl(const QStringList& Arguments, QString& Error, QString* Output = nullptr) {
    QProcess Process;
    // Merged channels put what systemctl writes to stderr into the same stream, so the failure
    // text read below includes its error messages.
    Process.setProcessChannelMode(QProcess::MergedChannels);
    Process.start(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + Arguments);
    // A timeout of twenty seconds, a crash or any nonzero exit code all fail alike, and whatever
    // was printed so far becomes Error.
    if (!Process.waitForFinished(SystemctlTimeoutMs) ||
        Process.exitStatus() != QProcess::NormalExit || Process.exitCode() != 0) {
        Error = QString::fromLocal8Bit(Process.readAll()).trimmed();
        // When nothing was printed, for instance because systemctl could not be started at all,
        // Qt's description of the process error is used instead.
        if (Error.isEmpty())
            Error = Process.errorString();
        return false;
    }
    if (Output != nullptr)
        *Output = QString::fromLocal8Bit(Process.readAll());
    return true;
}

// A bus address by what it reaches: its socket's path or abstract name. Two spellings of one
// address (a guid or not, the keys in another order) reach the same bus.
QString BusEndpoint(const QString& Address) {
    // Only the first address before ';' counts, and after the transport prefix its comma-separated
    // keys are searched. For "unix:guid=1,path=/run/b" the parts are "guid=1" and "path=/run/b",
    // so "path=/run/b" is returned, as it is for "unix:path=/run/b".
    for (const QString& Part : Address.section(u';', 0, 0).section(u':', 1).split(u','))
        if (Part.startsWith(QLatin1String("path=")) || Part.startsWith(QLatin1String("abstract=")))
            return Part;
    // An address with neither key is compared whole, up to its first ';'.
    return Address.section(u';', 0, 0);
}

bool WriteUnit(const QString& Path, const QString& Text, QString& Error) {
    QSaveFile File(Path); // whole or not at all
    // The write's result is checked, and commit refuses after a failed write, so a unit file is
    // replaced only by its complete new text.
    if (File.open(QIODevice::WriteOnly) && File.write(Text.toUtf8()) >= 0 && File.commit())
        return true;
    Error = File.errorString();
    return false;
}

} // namespace

QString UserUnitFolder() {
    // The trailing slash lets callers append a unit file name directly.
    return UserConfigFolder() + QStringLiteral("/systemd/user/");
}

QString ScanTimerText(const TScanTimer& Timer) {
    // Day is clamped to 1..7 before indexing DayNames, so 0 gives "Mon" and 9 gives "Sun" instead
    // of reading past the table. The trailing space separates the weekday from the date pattern.
    const QString Day = Timer.Frequency == TScanTimer::TFrequency::Weekly
                            ? QLatin1String(DayNames[std::clamp(Timer.Day, 1, 7) - 1]) + u' '
                            : QString();
    // Weekly with Day 3 at 07:30 yields "OnCalendar=Wed *-*-* 07:30:00", while Daily at the same
    // time yields "OnCalendar=*-*-* 07:30:00". Seconds are always zero.
    return QStringLiteral("[Unit]\n"
                          "Description=Harkavel scheduled virus scan\n"
                          "\n"
                          "[Timer]\n"
                          "OnCalendar=%1*-*-* %2\n"
                          "Persistent=true\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=timers.target\n")
        .arg(Day, Timer.Time.toString(u"HH:mm:00"));
}

QString ScanServiceText(const QString& Command) {
    return QStringLiteral("[Unit]\n"
                          "Description=Harkavel scheduled virus scan\n"
                          "\n"
                          "[Service]\n"
                          "Type=oneshot\n"
                          "ExecStart=%1\n")
        .arg(Command);
}

bool UnitsReachSessionBus(const QStringList& Environment, const QString& OurBus, QString& Why) {
    QString Address, RuntimeFolder;
    for (const QString& Line : Environment) {
        // section('=', 1) keeps everything after the first '=', so
        // "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/b" yields "unix:path=/run/b" with its own '='
        // intact.
        if (Line.startsWith(QLatin1String("DBUS_SESSION_BUS_ADDRESS=")))
            Address = Line.section(u'=', 1);
        else if (Line.startsWith(QLatin1String("XDG_RUNTIME_DIR=")))
            RuntimeFolder = Line.section(u'=', 1);
    }
    // Without the variable, gdbus looks for the user bus in the runtime folder.
    if (Address.isEmpty() && !RuntimeFolder.isEmpty())
        Address = QStringLiteral("unix:path=") + RuntimeFolder + QStringLiteral("/bus");
    if (Address.isEmpty()) {
        Why = QStringLiteral("the user manager has no session bus");
        return false;
    }
    // An empty OurBus skips the comparison and accepts whatever bus the units have. Addresses are
    // compared by endpoint, so a guid present in only one spelling still matches.
    if (!OurBus.isEmpty() && BusEndpoint(Address) != BusEndpoint(OurBus)) {
        Why = QStringLiteral("the user manager's session bus %1 is not this session's %2")
                  .arg(Address, OurBus);
        return false;
    }
    return true;
}

bool UserTimersAvailable(QString& Why) {
    QString Environment;
    // show-environment prints the variables units are started with, one NAME=VALUE per line.
    if (!Systemctl({QStringLiteral("show-environment")}, Why, &Environment)) {
        if (Why.isEmpty())
            Why = QStringLiteral("systemctl --user failed");
        return false;
    }
    QString OurBus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    // This is the same runtime-folder fallback the units' side gets in UnitsReachSessionBus, so
    // both addresses are built alike before they are compared.
    if (OurBus.isEmpty() && qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        OurBus = QStringLiteral("unix:path=") + qEnvironmentVariable("XDG_RUNTIME_DIR") +
                 QStringLiteral("/bus");
    return UnitsReachSessionBus(Environment.split(u'\n', Qt::SkipEmptyParts), OurBus, Why);
}

bool ApplyScanTimer(const TScanTimer& Timer, const QString& Command, QString& Error) {
    const QString Folder = UserUnitFolder();
    const QString TimerFile = Folder + QLatin1String(ScanTimerUnit);
    const QString ServiceFile = Folder + QLatin1String(ScanServiceUnit);
    if (Timer.Frequency == TScanTimer::TFrequency::Off) {
        QString Ignored; // a timer never enabled cannot be disabled: nothing to undo
        // The disable's result is ignored, and both files are removed whether or not they existed.
        // daemon-reload then makes the manager drop the units, and only the reload's failure is
        // reported.
        Systemctl(
            {QStringLiteral("disable"), QStringLiteral("--now"), QLatin1String(ScanTimerUnit)},
            Ignored);
        QFile::remove(TimerFile);
        QFile::remove(ServiceFile);
        return Systemctl({QStringLiteral("daemon-reload")}, Error);
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(Folder)) {
        Error = QStringLiteral("cannot make ") + Folder;
        return false;
    }
    // The chain stops at the first failing step, leaving that step's message in Error. Both files
    // are written before daemon-reload, so the manager loads them together. enable --now both
    // links the timer under timers.target and starts it. A failure after the service file is
    // written leaves that file in place.
    return WriteUnit(ServiceFile, ScanServiceText(Command), Error) &&
           WriteUnit(TimerFile, ScanTimerText(Timer), Error) &&
           Systemctl({QStringLiteral("daemon-reload")}, Error) &&
           Systemctl(
               {QStringLiteral("enable"), QStringLiteral("--now"), QLatin1String(ScanTimerUnit)},
               Error);
}
