// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "DesktopService.h"

#include "platform/ChildProcess.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "settings/GnuGetText.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace {

const QString NotLocalText = QStringLiteral(N_("Not scanned: not a local file or folder"));
const QString MissingText = QStringLiteral(N_("Not scanned: no such file or folder"));
const QString UnreadableNameText =
    QStringLiteral(N_("Not scanned: a name no file system can hold"));
const QString NotPlainText =
    QStringLiteral(N_("Not scanned: a file address has no query or fragment (? or #)"));

QString ServiceName() {
    return QString::fromLatin1(DesktopServiceName);
}

// The path's own bytes, segment by segment: a name that is no UTF-8 comes percent-encoded,
// byte by byte. "." and ".." are resolved here, on the address (RFC 3986, 5.2.4), so that the
// file system never walks ".." through a link. Empty when a segment decodes to a "/" or a zero
// byte: no file name holds either.
QByteArray NativePathOf(const QString& EncodedPath) {
    if (!EncodedPath.startsWith(u'/'))
        return {};
    QList<QByteArray> Segments;
    const QList<QByteArray> Encoded = EncodedPath.toLatin1().split('/');
    for (qsizetype Index = 1; Index < Encoded.size(); ++Index) {
        const QByteArray Segment = QByteArray::fromPercentEncoding(Encoded[Index]);
        if (Segment.contains('/') || Segment.contains('\0'))
            return {};
        const bool Last = Index + 1 == Encoded.size();
        if (Segment == "." || Segment == "..") {
            if (Segment == ".." && !Segments.isEmpty())
                Segments.removeLast();
            if (Last)
                Segments << QByteArray(); // the folder itself, with its trailing "/"
        } else {
            Segments << Segment;
        }
    }
    QByteArray Native;
    for (const QByteArray& Segment : std::as_const(Segments))
        Native += '/' + Segment;
    return Native.isEmpty() ? QByteArray("/") : Native;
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
    // Dropped silently, either would scan another file than the one the address names.
    if (Url.hasQuery() || Url.hasFragment()) {
        Reason = NotPlainText;
        return QString();
    }
    const QByteArray Native = NativePathOf(Url.path(QUrl::FullyEncoded));
    if (Native.isEmpty()) {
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
        FService->FRequestReceived = true;
        emit FService->ActivateRequested();
    }
    void Open(const QStringList& Uris, const QVariantMap& PlatformData) {
        Q_UNUSED(PlatformData);
        FService->FRequestReceived = true;
        emit FService->OpenRequested(ReadOpenRequest(Uris));
    }
    void ActivateAction(const QString& Name, const QVariantList& Parameter,
                        const QVariantMap& PlatformData) {
        Q_UNUSED(Parameter);
        Q_UNUSED(PlatformData);
        FService->FRequestReceived = true;
        emit FService->ActionRequested(Name);
    }

private:
    TDesktopService* FService;
};

TDesktopService::TDesktopService(QObject* Parent) : QObject(Parent) {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!Bus.isConnected())
        return; // no session: alone, as before
    // Who started this process, asked before the name is taken: the helper the bus daemon
    // forks to start a service goes once the service owns its name, and init adopts it.
    const uint Starter = ParentProcessOf();
    FStarters = {Starter, ParentProcessOf(Starter)};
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
    FOwner = Bus.interface()->servicePid(ServiceName()).value();
    FState = HandOver() ? TState::RunsElsewhere : TState::Unanswered;
}

TDesktopService::~TDesktopService() {
    if (FState != TState::Serving)
        return;
    QDBusConnection Bus = QDBusConnection::sessionBus();
    Bus.unregisterObject(QString::fromLatin1(DesktopObjectPath));
    Bus.interface()->unregisterService(ServiceName());
}

bool TDesktopService::StartedByBus() const {
    if (FState != TState::Serving || !qEnvironmentVariableIsSet("DBUS_STARTER_BUS_TYPE"))
        return false;
    const QDBusReply<uint> Daemon = QDBusConnection::sessionBus().interface()->servicePid(
        QStringLiteral("org.freedesktop.DBus"));
    if (!Daemon.isValid() || Daemon.value() == 0)
        return false;
    return FStarters.contains(Daemon.value());
}

// Asks the owner of the name to come to the front; false when it does not answer in time.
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
