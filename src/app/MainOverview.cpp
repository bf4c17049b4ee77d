// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The window's side of the overview at the head of the Protection page: it gathers the facts
// from each part's own interface, has the overview model judge them, shows the lines, the
// tray's image and tooltip and the tab's mark, and carries out the lines' buttons. Removable
// media offers go out as notifications from here too. Everything here runs on the main thread.

#include "Harkavel.h"
#include "Main.h"
#include "ProtectionOverviewBox.h"
#include "ProtectionPage.h"
#include "QuarantinePage.h"

#include "desktop/DesktopNotifications.h"
#include "engine/uEngineLoader.h"
#include "platform/FreedMemory.h"
#include "protection/Protection.h"
#include "settings/GnuGetText.h"
#include "settings/Options.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QLocale>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>

namespace {

// Changes come in bursts (a scan's end reloads nothing, an update's end reloads the engine and
// refills the quarantine): they are shown together.
constexpr int OverviewDelayMs = 200;

QString ScheduleText(const TOptions& Options) {
    if (Options.ScheduleFrequency == u"daily")
        return Translate("daily at %1").arg(Options.ScheduleTime);
    const QString Day = QLocale(CurrentLanguage()).dayName(Options.ScheduleDay);
    return Translate("every %1 at %2").arg(Day, Options.ScheduleTime);
}

// The places where threats arrive or start, for the quick scan: the watched folders, what
// starts with the session and the user's own programs, those that exist.
QStringList QuickScanPlaces() {
    const QString Home = QDir::homePath();
    QStringList Places = TProtectionPage::WatchedFolders();
    for (const QString& Folder : {QStringLiteral("/.config/autostart"),
                                  QStringLiteral("/.local/bin"), QStringLiteral("/bin")})
        if (QDir(Home + Folder).exists())
            Places << Home + Folder;
    Places.removeDuplicates();
    return Places;
}

} // namespace

void TfrmClamAV::CreateOverview() {
    FOverview = new TProtectionOverviewBox;
    FOverview->setObjectName(QStringLiteral("frmOverview"));
    // The window keeps its size: the overview scrolls where the page has no room for it.
    auto* Scroll = new QScrollArea;
    Scroll->setWidget(FOverview);
    Scroll->setWidgetResizable(true);
    Scroll->setFrameShape(QFrame::NoFrame);
    tsProtection->AddOverview(Scroll);
    FOverviewTimer = new QTimer(this);
    FOverviewTimer->setSingleShot(true);
    FOverviewTimer->setInterval(OverviewDelayMs);
    connect(FOverviewTimer, &QTimer::timeout, this, Guarded([this] { ShowOverview(); }));
    connect(FOverview, &TProtectionOverviewBox::ActionChosen, this,
            [this](TOverviewAction Action) { RunGuarded([&] { OverviewActionChosen(Action); }); });
    connect(FOverview, &TProtectionOverviewBox::MediaChoiceChanged, this,
            [this](TMediumChoice Choice) {
                RunGuarded([&] {
                    GetOptions().RemovableMedia = MediumChoiceWord(Choice);
                    GetOptions().Save();
                    FMedia->SetChoice(Choice);
                    ShowOverview();
                });
            });
    connect(FProtection, &TProtection::Verdict, this, [this](const TWatchVerdict& Verdict) {
        FLastWatched = Verdict.Path;
        FLastWatchedAt = QDateTime::currentDateTimeUtc();
        RequestOverview();
    });
    connect(FProtection, &TProtection::StateChanged, this, [this] { RequestOverview(); });
    connect(FProtection, &TProtection::QuarantineChanged, this, [this] { RequestOverview(); });
    if (FHistory && FHistory->IsOpen()) {
        const QList<THistoryRun> Runs = FHistory->Runs();
        FLastQuickScan = LastQuickScan(Runs);
        FLastFullScan = LastFullScan(Runs);
    }
    ShowOverview();
}

void TfrmClamAV::RequestOverview() {
    if (FOverviewTimer != nullptr && !FDestroying)
        FOverviewTimer->start();
}

// A scan has ended: it may be the newest quick or full scan.
void TfrmClamAV::OverviewScanEnded(const THistoryRun& Run) {
    if (const auto Quick = LastQuickScan({Run}))
        FLastQuickScan = Quick;
    if (const auto Full = LastFullScan({Run}))
        FLastFullScan = Full;
    RequestOverview();
}

TOverviewFacts TfrmClamAV::OverviewFacts() const {
    const TOptions& Options = GetOptions();
    TOverviewFacts Facts;
    Facts.Now = QDateTime::currentDateTimeUtc();
    Facts.Signatures = FServing;
    Facts.Watching = FProtection->Watching() || FProtection->Paused();
    Facts.WatchError = FProtection->ErrorText();
    Facts.WatchedFolders = TProtectionPage::WatchedFolders();
    Facts.LastWatchedFile = FLastWatched;
    Facts.LastWatchedAt = FLastWatchedAt;
    Facts.LastQuickScan = FLastQuickScan;
    Facts.LastFullScan = FLastFullScan;
    Facts.ScheduleOn = Options.ScheduleFrequency != u"off";
    if (Facts.ScheduleOn)
        Facts.ScheduleText = ScheduleText(Options);
    Facts.Media = FMedia->Choice();
    Facts.MediaMounted = int(FMedia->Media().size());
    const QList<TQuarantineItem> Items = FQuarantine.Items();
    Facts.QuarantineItems = int(Items.size());
    Facts.QuarantineBytes = FQuarantine.SpaceUsed();
    Facts.EngineLoaded = FSignaturesKnown && FServing.SignatureCount > 0;
    Facts.EngineSignatures = FServing.SignatureCount;
    Facts.MemoryInUse = ResidentMemory();
    return Facts;
}

void TfrmClamAV::ShowOverview() {
    if (FOverview == nullptr || FDestroying)
        return;
    FOverviewTimer->stop();
    FOverview->ShowLines(OverviewLines(OverviewFacts()), FMedia->Choice());
    const bool Attention = FOverview->State() == TPartState::Attention;
    // The tab's title carries the mark; a language change sets the plain title, then this.
    const int Tab = PageControl->indexOf(tsProtection);
    const QString Title = Translate("Pro&tection");
    PageControl->setTabText(Tab, Attention ? Title + QStringLiteral(" ⚠") : Title);
    ShowTrayState();
}

void TfrmClamAV::OverviewActionChosen(TOverviewAction Action) {
    switch (Action) {
    case TOverviewAction::UpdateNow:
        PageControl->setCurrentWidget(tsUpdate);
        if (actStartUpdate->isEnabled())
            actStartUpdate->trigger();
        break;
    case TOverviewAction::TurnOnWatching:
        GetOptions().Watching = true;
        GetOptions().Save();
        StartProtection();
        tsProtection->ShowState();
        break;
    case TOverviewAction::QuickScan:
        OpenTargets({QuickScanPlaces(), {}}, QuickScanOrigin);
        break;
    case TOverviewAction::FullScan:
        OpenTargets({{QStringLiteral("/")}, {}}, FullScanOrigin);
        break;
    case TOverviewAction::SetUpSchedule:
        ShowPage(QLatin1String(HistoryPageName)); // the schedule is set up there
        break;
    case TOverviewAction::SetUpMedia:
        if (auto* Choice = FOverview->findChild<QComboBox*>(QStringLiteral("cmbRemovableMedia")))
            Choice->setFocus();
        break;
    case TOverviewAction::OpenQuarantine:
        PageControl->setCurrentWidget(tsQuarantine);
        break;
    case TOverviewAction::None:
        break;
    }
    RequestOverview();
}

// "Ask": a notification offers the scan; its Scan button answers the offer.
void TfrmClamAV::OfferMediumScan(const TMedium& Medium) {
    TNotice Notice;
    Notice.Summary = Translate("%1 was connected").arg(Medium.Label);
    Notice.Body = MediumDescription(Medium);
    Notice.Page = QLatin1String(ScanPageName);
    Notice.Actions = {MediumScanAction, Translate("Scan")};
    Notice.Context = Medium.MountPoint;
    emit NoticeDue(Notice);
}
