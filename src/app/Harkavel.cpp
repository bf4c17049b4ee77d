// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// Program start, in the designed order: the translation service (set up at load), the settings
// and the saved language, the application object, the main window, the message loop; at the
// end the settings are written.

#include "Harkavel.h"
#include "Main.h"
#include "desktop/DesktopNotifications.h"
#include "desktop/DesktopService.h"
#include "engine/uClamDatabase.h"
#include "platform/DeleteOnRestart.h"
#include "platform/Exceptions.h"
#include "platform/Thread.h"
#include "settings/GTLanguageList.h"
#include "settings/GnuGetText.h"
#include "settings/Options.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace {

// The translation service has no widgets; its "Localization problem" reaches the user here.
void ShowLocalizationProblem(const QString& Caption, const QString& Text) {
    QMetaObject::invokeMethod(qApp,
                              [Caption, Text] { QMessageBox::warning(nullptr, Caption, Text); });
}

} // namespace

QString ErrorReportText(const QString& Message) {
    return !Message.isEmpty() && Message.back() > u'.' ? Message + u'.' : Message;
}

void HandleException(const std::exception_ptr& Error) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                          ErrorReportText(ExceptionMessage(Error)));
}

bool THarkavelApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        HandleException(std::current_exception());
        return true;
    }
}

bool InstallPlatformTranslation(const QLocale& Locale) {
    static QTranslator* Installed = nullptr;
    auto Translator = std::make_unique<QTranslator>();
    const bool Loaded = Translator->load(Locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Without a catalogue for this language Qt speaks its own English, not the last language's.
    if (Installed != nullptr)
        QCoreApplication::removeTranslator(Installed);
    delete std::exchange(Installed, nullptr);
    if (!Loaded)
        return false;
    Installed = Translator.release();
    return QCoreApplication::installTranslator(Installed);
}

void FollowLanguage(const QString& Code) {
    const QLocale Locale(Code);
    QLocale::setDefault(Locale);
    InstallPlatformTranslation(Locale);
}

void LoadProgram() {
    DefaultInstance().SetMessageHandler(&ShowLocalizationProblem);
    LanguageList();
}

namespace {
// How long a scheduled scan without the window waits at most for its notification to go.
constexpr int WindowlessLingerMs = 30 * 60 * 1000;
// How long a program the bus started waits for the request it was started for. The bus hands a
// queued request over as soon as the name is taken, so this is long only for a loaded machine.
constexpr int BusRequestWaitMs = 10000;

// Without a display (the user manager may run a missed scheduled scan before the session has
// one) the program runs on the offscreen platform: a windowless scan needs no display, and its
// notification is its only face. Qt would otherwise abort at the start.
void UseOffscreenWithoutDisplay() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Runs Step once, on the main thread, after the window first shows: what asks the user
// something waits for a window to ask in, and a windowless scheduled scan never asks.
class TAtFirstShow : public QObject {
public:
    TAtFirstShow(QWidget& Window, std::function<void()> Step)
        : QObject(&Window), FStep(std::move(Step)) {
        Window.installEventFilter(this);
    }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Show) {
            Watched->removeEventFilter(this);
            QMetaObject::invokeMethod(Watched, Guarded(FStep), Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> FStep;
};

// A damaged Options.xml was set aside at the start: the user hears of it once.
void TellOptionsSetAside(QWidget& Window) {
    if (GetOptions().SetAside().isEmpty())
        return;
    QMessageBox::warning(&Window, QStringLiteral("Harkavel"),
                         Translate("The settings could not be read and have been set aside; the "
                                   "default settings are used. The old file is kept as:") +
                             u'\n' + GetOptions().SetAside());
}

// The name is held by a program that does not answer: this one does not run beside it, on the
// same history and settings, and says which program holds it.
int RefuseBesideUnanswered(const TDesktopService& Desktop) {
    LoadProgram(); // the user's language, for the message
    const QString Text =
        Translate("Harkavel is already running (process %1) but does not answer: it may be hung. "
                  "End that process, then start Harkavel again.")
            .arg(Desktop.Owner());
    std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::critical(nullptr, QStringLiteral("Harkavel"), Text);
    return 1;
}
} // namespace

void ConnectToDesktop(TfrmClamAV& Window, TDesktopService& Service,
                      TDesktopNotifications& Notifications) {
    QObject::connect(&Service, &TDesktopService::ActivateRequested, &Window,
                     Guarded([&Window] { Window.ShowPage(QString()); }));
    QObject::connect(&Service, &TDesktopService::OpenRequested, &Window,
                     [&Window](const TOpenRequest& Request) {
                         RunGuarded([&] { Window.OpenTargets(Request); });
                     });
    // An action this program does not know still shows the window rather than nothing.
    QObject::connect(&Service, &TDesktopService::ActionRequested, &Window,
                     [&Window](const QString& Action) {
                         RunGuarded([&] {
                             if (Action == QLatin1String(ScheduledScanAction))
                                 Window.RunScheduledScan();
                             else if (Action == QLatin1String(BackgroundAction))
                                 Window.RunInBackground();
                             else if (!Window.RunScanAction(Action))
                                 Window.ShowPage(QString());
                         });
                     });
    // A scheduled scan without the window ends the program once its notification is gone
    // (clicked: the window shows, and the program stays), or at once without a server.
    const auto EndUnlessShown = [&Window, &Notifications] {
        if (!Window.isVisible() && !Notifications.Outstanding() && !Window.KeepsRunning())
            QCoreApplication::quit();
    };
    QObject::connect(&Window, &TfrmClamAV::WindowlessWorkDone, &Notifications,
                     [&Window, &Notifications, EndUnlessShown] {
                         QObject::connect(&Notifications, &TDesktopNotifications::Settled,
                                          EndUnlessShown);
                         // A server that never says its notification is gone does not keep the
                         // program.
                         QTimer::singleShot(WindowlessLingerMs, &Window, [&Window] {
                             if (!Window.isVisible() && !Window.KeepsRunning())
                                 QCoreApplication::quit();
                         });
                         EndUnlessShown();
                     });
    QObject::connect(&Window, &TfrmClamAV::NotificationDue, &Notifications,
                     &TDesktopNotifications::Notify);
    QObject::connect(&Window, &TfrmClamAV::NoticeDue, &Notifications,
                     &TDesktopNotifications::NotifyNotice);
    QObject::connect(&Window, &TfrmClamAV::NoticeWithdrawn, &Notifications,
                     &TDesktopNotifications::Withdraw);
    QObject::connect(&Notifications, &TDesktopNotifications::NoticeActionChosen, &Window,
                     [&Window](const QString& Action, const QString& Context) {
                         RunGuarded([&] { Window.NoticeActionChosen(Action, Context); });
                     });
    QObject::connect(
        &Notifications, &TDesktopNotifications::PageRequested, &Window,
        [&Window](const QString& Page) { RunGuarded([&] { Window.ShowPage(Page); }); });
}

int RunHarkavel(int argc, char* argv[]) {
    int Result;
    UseOffscreenWithoutDisplay();
    {
        THarkavelApplication Application(argc, argv);
        Application.setApplicationName(QStringLiteral("Harkavel"));
        // A second start hands over to the running program before it loads anything.
        TDesktopService Desktop;
        if (Desktop.State() == TDesktopService::TState::RunsElsewhere)
            return 0;
        if (Desktop.State() == TDesktopService::TState::Unanswered)
            return RefuseBesideUnanswered(Desktop);
        LoadProgram();
        SetCurrentLanguage(GetOptions().Language); // the saved language, from here on
        FollowLanguage(CurrentLanguage());
        TDesktopNotifications Notifications;
        TfrmClamAV Window;
        ConnectToDesktop(Window, Desktop, Notifications);
        new TAtFirstShow(Window, [&Window] {
            TellOptionsSetAside(Window);
            Window.DeleteFilesNotedEarlier();
        });
        // Started by the bus for a request, the window shows when the request needs it; a
        // start that gets none shows it all the same rather than hold the name unseen.
        if (Desktop.StartedByBus())
            QTimer::singleShot(BusRequestWaitMs, &Window, [&Window, &Desktop] {
                if (!Desktop.RequestReceived())
                    Window.ShowPage(QString());
            });
        else
            Window.show();
        Result = Application.exec();
    } // the window's end has flushed the history
    FreeOptions();
    // A load broken off at the window's close reads on to the end of its database file, seconds
    // with the official databases: the program does not wait, the system frees the engine.
    if (TClamDatabase* Holder = TClamDatabase::AccessInstance(0);
        Holder && Holder->LoadInProgress())
        EndProcessNow(Result);
    TClamDatabase::ReleaseInstance();
    return Result;
}
