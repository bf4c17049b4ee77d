// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// Protection while the user works: the files that land in the watched folders are scanned as
// they land, with the window open or not.
//
// The mechanism is below: the inotify watch (TTreeWatch, its own thread) hears arrivals and
// puts them in the queue (TArrivalQueue), the scanning threads (TWatchScanner) scan them with
// the current engine and quarantine finds when the settings say so. The policy is here, on the
// main thread: what a find's notification says (bursts counted into one), what the history
// records (one run a day, origin "watch", every find with its fate), and when watching pauses.
// The window only shows this object's state and passes the user's choices on.

#include "desktop/DesktopNotifications.h"
#include "protection/WatchScanner.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

class QTimer;
class TArrivalQueue;
class THistoryStore;
class TTreeWatch;

struct TProtectionSettings {
    QStringList Folders;         // watched, with everything below them
    QStringList LeftAlone;       // excluded folders and the program's own
    QString QuarantineFolder;    // where finds go
    bool QuarantineFinds = true; // "Quarantine threats found in watched folders"
};

class TProtection : public QObject {
    Q_OBJECT
public:
    // History: the window's store, none when the history is off.
    explicit TProtection(THistoryStore* History, QObject* Parent = nullptr);
    ~TProtection() override; // stops watching; the day's run is closed

    // HARKAVEL_WATCH=0: no watching in this run, whatever the settings say (tests, benches).
    static bool TurnedOffForThisRun();
    // A burst of finds is gathered into one notification: it ends once no file waits or is
    // being scanned and no verdict has come for BurstMs, or MaxBurstMs after it began, so that
    // a flood still says something.
    static constexpr int BurstMs = 1500;
    static constexpr int MaxBurstMs = 30000;

    // Starts (or restarts, with new settings) watching; false when inotify is refused, with
    // the reason in ErrorText.
    bool Start(const TProtectionSettings& Settings);
    void Stop();
    bool Watching() const { return FWatch != nullptr; }
    bool Paused() const { return FPaused; }
    // Stops watching for Ms; then it resumes, and sweeps for what arrived meanwhile.
    void Pause(int Ms);
    void Resume();
    QString ErrorText() const { return FErrorText; }
    // Folders the user's inotify limit left unwatched.
    int FoldersNotWatched() const;

    // The loader has a new engine (or its first): files waiting are scanned with it.
    void EngineLoaded();
    // The files of the watched folders that wait for their scan.
    size_t Waiting() const;
    // The verdicts of this run so far, clean ones too.
    int64_t FilesScanned() const { return FFilesScanned; }
    // Sweeps the watched folders as an overflowing event queue does (tests).
    void SweepAsAfterOverflow();
    int Sweeps() const;

    // The "Quarantine" button of a notification of finds left in place: Context names them.
    void QuarantineFinds(const QString& Context);

    // The notifications' button keys.
    static inline const QString ShowAction = QStringLiteral("show");
    static inline const QString QuarantineAction = QStringLiteral("quarantine");

signals:
    void Verdict(const TWatchVerdict& Verdict); // every file's, clean ones too
    void NoticeDue(const TNotice& Notice);
    void StateChanged(); // watching, paused, or folders not watched
    void QuarantineChanged();

private:
    void VerdictArrived(const TWatchVerdict& Verdict); // main thread, from the scanning threads
    void RecordVerdict(const TWatchVerdict& Verdict);
    void BeginDayRun();
    void SaveDayRun(bool End);
    void ExtendBurst();
    void SendBurst();
    void NoticeFinds(const QList<TWatchVerdict>& Finds, bool Quarantined);
    void NoticeUnscanned(const QList<TWatchVerdict>& Unscanned);
    QString FolderOf(const QList<TWatchVerdict>& Files) const;

    THistoryStore* const FHistory;
    TProtectionSettings FSettings;
    std::unique_ptr<TArrivalQueue> FQueue;
    // Arrived but not scanned when the watch stopped: the next Start takes them.
    QStringList FWaitingAtStop;
    std::unique_ptr<TWatchScanner> FScanner;
    std::unique_ptr<TTreeWatch> FWatch;
    QString FErrorText;
    bool FPaused = false;
    int64_t FPausedSinceNs = 0;
    QTimer* FResumeTimer;
    int64_t FFilesScanned = 0;
    std::atomic<int64_t> FVerdictsPosted{0}; // by the scanning threads, before they hand one on

    // The day's history run: opened by the day's first verdict, saved with each burst.
    int64_t FRunId = 0;
    QDate FRunDay;
    int64_t FRunFiles = 0, FRunBytes = 0, FRunInfected = 0, FRunErrors = 0;
    QDateTime FRunStarted;

    // The finds and failures of the burst being gathered.
    QTimer* FBurstTimer;
    QDateTime FBurstBegan;
    QList<TWatchVerdict> FBurstQuarantined, FBurstLeft, FBurstUnscanned;
    // Finds left in place, by the context of the notification that offers to quarantine them.
    QHash<QString, QList<TWatchVerdict>> FLeftFinds;
    int FNextContext = 1;
};
