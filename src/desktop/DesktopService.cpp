// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "DesktopService.h"

#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "settings/GnuGetText.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace {

// A second start waits this long at most for the running program to answer.
constexpr int HandOverTimeoutMs = 5000;

const QString NotLocalText = QStringLiteral(N_("Not scanned: not a local file or folder"));
const QString MissingText = QStringLiteral(N_("Not scanned: no such file or folder"));
const QString UnreadableNameText =
    QStringLiteral(N_("Not scanned: a name no file system can hold"));

QString ServiceName() {
    return QString::fromLatin1(DesktopServiceName);
}

// The local path of a file: address, or the reason it has none.
QString LocalPathOf(const QString& Uri, QString& Reason) {
    const QUrl Url(Uri, QUrl::StrictMode);
    if (!Url.isValid()) {
        Reason = UnreadableNameText;
        return QString();
    }
    if (Url.scheme() != u"file" || !(Url.host().isEmpty() || Url.host() == u"localhost")) {
        Reason = NotLocalText;
        return QString();
    }
    // The path's own bytes: a name that is no UTF-8 comes percent-encoded, byte by byte.
    const QByteArray Native =
        QByteArray::fromPercentEncoding(Url.path(QUrl::FullyEncoded).toLatin1());
    if (Native.isEmpty() || Native.contains('\0') || !Native.startsWith('/')) {
        Reason = UnreadableNameText;
        return QString();
    }
    const QString Path = PathFromNative(Native);
    if (GetFileAttributes(Path) == harkavel::INVALID_FILE_ATTRIBUTES)
        Reason = MissingText;
    return Reason.isEmpty() ? Path : QString();
}

} // namespace

QString ScheduledScanCommand() {
    QString Gdbus = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
    if (Gdbus.isEmpty())
        Gdbus = QStringLiteral("/usr/bin/gdbus");
    return QStringLiteral("%1 call --session --dest %2 --object-path %3 --method "
                          "%4.ActivateAction %5 \"@av []\" \"@a{sv} {}\"")
        .arg(Gdbus, QLatin1String(DesktopServiceName), QLatin1String(DesktopObjectPath),
             QLatin1String(ApplicationInterface), QLatin1String(ScheduledScanAction));
}

TOpenRequest ReadOpenRequest(const QStringList& Uris) {
    TOpenRequest Request;
    QSet<QString> Listed; // a request may name ten thousand targets: each is looked up once
    for (const QString& Uri : Uris) {
        QString Reason;
        const QString Path = LocalPathOf(Uri, Reason);
        if (Path.isEmpty())
            Request.Refused << TRefusedTarget{Uri, Reason};
        else if (!Listed.contains(Path)) {
            Listed.insert(Path);
            Request.Paths << Path;
        }
    }
    return Request;
}

// org.freedesktop.Application, as GApplication and the launchers call it.
class TApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit TApplicationAdaptor(TDesktopService* Service)
        : QDBusAbstractAdaptor(Service), FService(Service) {}

public slots:
    void Activate(const QVariantMap& PlatformData) {
        Q_UNUSED(PlatformData);
        emit FService->ActivateRequested();
    }
    void Open(const QStringList& Uris, const QVariantMap& PlatformData) {
        Q_UNUSED(PlatformData);
        emit FService->OpenRequested(ReadOpenRequest(Uris));
    }
    void ActivateAction(const QString& Name, const QVariantList& Parameter,
                        const QVariantMap& PlatformData) {
        Q_UNUSED(Parameter);
        Q_UNUSED(PlatformData);
        emit FService->ActionRequested(Name);
    }

private:
    TDesktopService* FService;
};

TDesktopService::TDesktopService(QObject* Parent) : QObject(Parent) {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!Bus.isConnected())
        return; // no session: alone, as before
    // The object first: a call may follow the name at once.
    new TApplicationAdaptor(this);
    if (!Bus.registerObject(QString::fromLatin1(DesktopObjectPath), this,
                            QDBusConnection::ExportAdaptors))
        return;
    // The bus gives the name to one of two programs starting at once; the other hands over.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> Reply =
        Bus.interface()->registerService(ServiceName(), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (Reply.isValid() && Reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        FState = TState::Serving;
        return;
    }
    Bus.unregisterObject(QString::fromLatin1(DesktopObjectPath));
    if (HandOver())
        FState = TState::RunsElsewhere;
}

TDesktopService::~TDesktopService() {
    if (FState != TState::Serving)
        return;
    QDBusConnection Bus = QDBusConnection::sessionBus();
    Bus.unregisterObject(QString::fromLatin1(DesktopObjectPath));
    Bus.interface()->unregisterService(ServiceName());
}

bool TDesktopService::StartedByBus() {
    return qEnvironmentVariableIsSet("DBUS_STARTER_BUS_TYPE");
}

// Asks the owner of the name to come to the front; false when it does not answer, and the
// program then runs alone rather than not at all.
bool TDesktopService::HandOver() {
    QDBusMessage Call = QDBusMessage::createMethodCall(
        ServiceName(), QString::fromLatin1(DesktopObjectPath),
        QString::fromLatin1(ApplicationInterface), QStringLiteral("Activate"));
    Call << QVariantMap();
    const QDBusMessage Answer =
        QDBusConnection::sessionBus().call(Call, QDBus::Block, HandOverTimeoutMs);
    if (Answer.type() == QDBusMessage::ReplyMessage)
        return true;
    HARKAVEL_DEBUG_LINE(QStringLiteral("The running Harkavel did not answer: ") +
                        Answer.errorMessage());
    return false;
}

#include "DesktopService.moc"
