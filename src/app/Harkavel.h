// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#pragma once
// The program: its start in the designed order, and the standard error report that shows an
// error escaping an event handler and lets the program go on.

#include <QApplication>
#include <exception>

class THarkavelApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* Receiver, QEvent* Event) override;
};

// The standard error report: a message box headed with the application's name, with an error
// icon and an OK button; the program then goes on.
void HandleException(const std::exception_ptr& Error);

// Runs a handler and shows an error escaping it in the standard error report. Handlers are
// guarded where they are connected, so that no error has to travel through Qt's own code,
// which is not built for exceptions; THarkavelApplication::notify catches what is left.
template <class THandler> void RunGuarded(const THandler& Handler) {
    try {
        Handler();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

// The guarded handler for a signal, whatever arguments the signal carries.
template <class THandler> auto Guarded(THandler Handler) {
    return [Handler = std::move(Handler)](auto&&...) { RunGuarded(Handler); };
}

// The error report's text: the message, with a full stop when its last character sorts after
// one.
QString ErrorReportText(const QString& Message);

// Qt's own texts (dialog buttons, the file pickers, type names of files) in Locale's language,
// from Qt's catalogues of the system (qt6-translations-l10n). False when no catalogue exists:
// Qt's texts are then its English ones.
bool InstallPlatformTranslation(const QLocale& Locale);
// The whole program in the language the window speaks (Code, as the translation service names
// it): Qt's own dialogs, and dates and numbers, which QLocale() formats from then on.
void FollowLanguage(const QString& Code);

// Program load, before any start-up step: the language list is built while the translation
// service still has the user's default language, so the languages are named in that one.
void LoadProgram();

// Program start to program end; the return value is the process's exit code.
int RunHarkavel(int argc, char* argv[]);

class TfrmClamAV;
class TDesktopService;
class TDesktopNotifications;
// Hands the desktop's requests to the window, and the window's ends to the notifications.
void ConnectToDesktop(TfrmClamAV& Window, TDesktopService& Service,
                      TDesktopNotifications& Notifications);
