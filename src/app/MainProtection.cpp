// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The window's side of protection: the Protection page it hosts, the settings it hands to the
// protection, the tray icon, and running on in the background once the window is closed while
// watching is on. The protection decides and acts by itself; the window shows its state and
// passes the user's choices on. Everything here runs on the main thread.

#include "Harkavel.h"
#include "Main.h"
#include "ProtectionOverviewBox.h"
#include "ProtectionPage.h"

#include "platform/ProgramPath.h"
#include "protection/Protection.h"
#include "settings/GetTextIgnores.h"
#include "settings/GnuGetText.h"
#include "settings/Options.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTabWidget>

namespace {
constexpr int PauseMs = 60 * 60 * 1000; // "Pause protection for 1 hour"
} // namespace

void TfrmClamAV::CreateProtectionPage() {
    FProtection = new TProtection(FHistory && FHistory->IsOpen() ? FHistory.get() : nullptr, this);
    tsProtection = new TProtectionPage(*FProtection);
    tsProtection->setObjectName(QStringLiteral("tsProtection")); // its parts are named by the page
    PageControl->addTab(tsProtection, N_("Pro&tection"));        // Alt+P is Pause Scan
    connect(tsProtection, &TProtectionPage::SettingsChanged, this,
            Guarded([this] { StartProtection(); }));
    connect(FProtection, &TProtection::NoticeDue, this, &TfrmClamAV::NoticeDue);
    connect(FProtection, &TProtection::QuarantineChanged, this,
            Guarded([this] { FillQuarantineList(); }));
    connect(FProtection, &TProtection::StateChanged, this, [this] { ShowTrayState(); });
    CreateTrayIcon();
}

// Applies the settings: watching (re)starts with them, or stops.
void TfrmClamAV::StartProtection() {
    const TOptions& Options = GetOptions();
    if (!Options.Watching || TProtection::TurnedOffForThisRun()) {
        FProtection->Stop();
        return;
    }
    TProtectionSettings Settings;
    Settings.Folders = TProtectionPage::WatchedFolders();
    Settings.LeftAlone =
        QStringList{DatabaseFolder(), FQuarantine.Folder()} + Options.ExcludedFolders;
    Settings.QuarantineFolder = FQuarantine.Folder();
    Settings.QuarantineFinds = Options.QuarantineWatchedFinds;
    FProtection->Start(Settings);
}

bool TfrmClamAV::KeepsRunning() const {
    return FProtection != nullptr && (FProtection->Watching() || FProtection->Paused());
}

// Started by the desktop at login: the signatures load and watching starts, no window shows.
void TfrmClamAV::RunInBackground() {
    if (!FEngineLoader)
        StartEngineLoader();
    if (!KeepsRunning())
        StartProtection();
    if (!KeepsRunning() && !isVisible())
        QCoreApplication::quit(); // nothing to do in the background
}

// Exit and the tray's Quit: the program ends, watching included.
void TfrmClamAV::Quit() {
    FQuitting = true;
    const bool Shown = isVisible();
    close();
    if (!Shown)
        QCoreApplication::quit(); // no window closes, so none ends the program
}

void TfrmClamAV::NoticeActionChosen(const QString& Action, const QString& Context) {
    if (Action == TProtection::QuarantineAction)
        FProtection->QuarantineFinds(Context);
    else if (Action == MediumScanAction)
        FMedia->AcceptOffer(Context); // the medium's mount point
    else if (Action == TProtection::ShowAction)
        ShowPage(Context.section(u'#', 0, 0)); // the context starts with the page's name
}

void TfrmClamAV::CreateTrayIcon() {
    actTrayOpen = new QAction(N_("Open Harkavel"), this);
    actTrayPause = new QAction(N_("Pause protection for 1 hour"), this);
    actTrayResume = new QAction(N_("Resume protection"), this);
    actTrayQuit = new QAction(N_("Quit"), this);
    connect(actTrayOpen, &QAction::triggered, this, Guarded([this] { ShowPage(QString()); }));
    connect(actTrayPause, &QAction::triggered, this,
            Guarded([this] { FProtection->Pause(PauseMs); }));
    connect(actTrayResume, &QAction::triggered, this, Guarded([this] { FProtection->Resume(); }));
    connect(actTrayQuit, &QAction::triggered, this, Guarded([this] { Quit(); }));
    // Where the desktop has no tray, the notifications are the only sign of protection, and a
    // new start from the menu opens the window through the single instance.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    FTray = new QSystemTrayIcon(windowIcon(), this);
    FTray->setProperty(NoTranslateProperty, true); // its tip is made in the current language
    auto* Menu = new QMenu(this);
    Menu->addActions({actTrayOpen, actTrayPause, actTrayResume});
    Menu->addActions({actPauseScan, actResumeScan}); // a scan's, enabled while one runs
    Menu->addAction(actTrayQuit);
    FTray->setContextMenu(Menu);
    connect(FTray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason Reason) {
                if (Reason == QSystemTrayIcon::Trigger)
                    RunGuarded([this] { ShowPage(QString()); });
            });
}

void TfrmClamAV::ShowTrayState() {
    actTrayPause->setVisible(FProtection->Watching());
    actTrayResume->setVisible(FProtection->Paused());
    if (FTray == nullptr)
        return;
    const bool Attention = FOverview != nullptr && FOverview->State() == TPartState::Attention;
    FTray->setIcon(
        TProtectionOverviewBox::StateIcon(Attention ? TPartState::Attention : TPartState::Good));
    FTray->setToolTip(Attention ? Translate("Harkavel: your protection needs attention")
                      : FProtection->Paused() ? Translate("Harkavel: protection is paused")
                                              : Translate("Harkavel: protection is on"));
    FTray->setVisible(KeepsRunning());
}
