// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The signatures as the window shows them: the loader thread's load at start and its reloads,
// the signatures' age in the status bar and on the update page, and the updates that start by
// themselves. Everything here runs on the main thread; the loader's reports are handed over.

#include "Harkavel.h"
#include "Main.h"

#include "engine/LibClamAV.h"
#include "engine/uClamDatabase.h"
#include "engine/uVirusScanner.h"
#include "protection/Protection.h"
#include "settings/Options.h"
#include "update/uUpdatePolicy.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

namespace {
constexpr int AgeRefreshIntervalMs = 10 * 60 * 1000;

QString LoadFailureText(const TLoadOutcome& Outcome) {
    if (Outcome.Status == CL_EOPEN || Outcome.Status == CL_ESTAT)
        return Translate(NoDatabasesText);
    return Translate("The signatures could not be loaded: %1").arg(Outcome.ErrorText);
}
} // namespace

void TfrmClamAV::StartEngineLoader() {
    FEngineLoader = std::make_unique<TEngineLoader>();
    FEngineLoader->OnProgress = [this](int Percent) {
        QMetaObject::invokeMethod(this, Guarded([this, Percent] { EngineLoadProgress(Percent); }),
                                  Qt::QueuedConnection);
    };
    FEngineLoader->OnLoaded = [this](const TLoadOutcome& Outcome) {
        QMetaObject::invokeMethod(this, Guarded([this, Outcome] { EngineLoaded(Outcome); }),
                                  Qt::QueuedConnection);
    };
    FEngineLoader->SetUpdateRunning(bool(FFreshClam));
    FEngineLoader->Start();

    FAgeTimer = new QTimer(this);
    connect(FAgeTimer, &QTimer::timeout, this, Guarded([this] { ShowSignatureState(); }));
    FAgeTimer->start(AgeRefreshIntervalMs);
    FAutoUpdateTimer = new QTimer(this);
    connect(FAutoUpdateTimer, &QTimer::timeout, this, Guarded([this] { StartAutomaticUpdate(); }));
    FAutoUpdateTimer->start(AutoUpdateCheckIntervalMs);
    StartAutomaticUpdate();
}

void TfrmClamAV::EngineLoadProgress(int Percent) {
    // Shown where nothing else is: at start, or while a scan waits for the first engine. A
    // reload leaves a scan's status line and "Scan finished" alone.
    const bool ScanWaits = FVirusScanner != nullptr && !TClamDatabase::Instance()->IsLoaded();
    if (!ScanWaits && (FVirusScanner != nullptr || !FStatusShowsLoad))
        return;
    StatusPanel1->setText(Translate("Loading signature databases...") +
                          QStringLiteral(" %1%").arg(Percent));
}

void TfrmClamAV::EngineLoaded(const TLoadOutcome& Outcome) {
    FServing = Outcome.Serving;
    const bool First = !std::exchange(FSignaturesKnown, true);
    QString Said;
    if (Outcome.Status == CL_SUCCESS)
        Said = Translate(IdleText);
    else if (Outcome.Replaced)
        Said = Translate("The new signatures could not be loaded: %1; scans keep using daily %2")
                   .arg(Outcome.ErrorText, QString::number(FServing.DailyVersion));
    else
        Said = LoadFailureText(Outcome);
    // Once a scan has said something there ("Scan finished"), that stays.
    if (FVirusScanner == nullptr && FStatusShowsLoad)
        StatusPanel1->setText(Said);
    if (FReloadAfterUpdate && Outcome.Requested) {
        memLog->appendPlainText(Outcome.Status == CL_SUCCESS ? Translate(NewSignaturesNotice)
                                                             : Said);
        FReloadAfterUpdate = false;
        NotifyUpdateEnd(&Outcome);
    }
    ShowSignatureState();
    const bool PassedOver = TellDatabasesPassedOver();
    TellListsSetAside();
    FProtection->EngineLoaded(); // files waiting in the watched folders are scanned with it
    // The daily that serves may be older than the newest copy's header said at the open.
    if (First && PassedOver)
        StartAutomaticUpdate();
}

// A database file the engine was built without (damaged, unreadable; an older copy may stand
// in): said once, in panel 1 and in the update page's journal. True when there was any.
bool TfrmClamAV::TellDatabasesPassedOver() {
    QStringList Said;
    for (const TPassedOverDatabase& Database : TClamDatabase::Instance()->TakePassedOver()) {
        const qsizetype Slash = Database.Path.lastIndexOf(u'/');
        Said << Translate("%1 in %2 could not be used: %3")
                    .arg(Database.Path.mid(Slash + 1), Database.Path.left(Slash + 1),
                         Database.Reason);
        memLog->appendPlainText(Said.last());
    }
    if (!Said.isEmpty() && FVirusScanner == nullptr)
        StatusPanel1->setText(Said.join(QStringLiteral("; ")));
    return !Said.isEmpty();
}

void TfrmClamAV::ShowSignatureState() {
    RequestOverview();
    if (!FSignaturesKnown) // still loading: the status line says so
        return;
    bool Warning = false;
    const QDateTime Now = QDateTime::currentDateTimeUtc();
    StatusSignatures->setText(SignatureStateText(FServing, Now, false, Warning));
    StatusSignatures->setToolTip(Warning ? StatusSignatures->text() : QString());
    lblSignatures->setText(SignatureStateText(FServing, Now, true, Warning));
    StatusSignatures->setProperty("warning", Warning);
    lblSignatures->setProperty("warning", Warning);
    if (Warning) {
        // A warning sign before the text: a status bar panel holds one label.
        StatusSignatures->setText(QStringLiteral("⚠ ") + StatusSignatures->text());
        lblSignatures->setText(QStringLiteral("⚠ ") + lblSignatures->text());
    }
    StatusSignatures->setVisible(FVirusScanner == nullptr && !FDestroying);
}

void TfrmClamAV::StartAutomaticUpdate() {
    if (!AutoUpdateEnabled(GetOptions().AutoUpdate) || FDestroying)
        return;
    // The daily that serves; while the engine still loads at the window's open, the newest of
    // both folders (a damaged newer copy gives way to an older one in the load).
    const QDateTime Daily = FSignaturesKnown
                                ? FServing.DailyBuildTime
                                : ChooseSignatureFiles(SignatureFolders()).Info.DailyBuildTime;
    if (!AutoUpdateDue(Daily, QDateTime::currentDateTimeUtc(), bool(FFreshClam)))
        return;
    FNextUpdateOrigin = history::Automatic;
    actStartUpdateExecute();
}

void TfrmClamAV::cbAutoUpdateClick() {
    GetOptions().AutoUpdate = cbAutoUpdate->isChecked();
    StartAutomaticUpdate();
}

void TfrmClamAV::UpdateRunningChanged(bool Running) {
    if (FEngineLoader)
        FEngineLoader->SetUpdateRunning(Running);
}
