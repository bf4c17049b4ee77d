// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "TestMirror.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace support {
namespace {

// Binds to loopback only. Port 0 lets the kernel pick a free port, which PortOf reads back.
// SO_REUSEADDR lets a recently closed port be bound again. On a failed bind or listen the socket
// is closed and -1 is returned.
int Listen(uint16_t Port) {
    const int Socket = socket(AF_INET, SOCK_STREAM, 0);
    const int One = 1;
    setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(Port);
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
        listen(Socket, 16) != 0) {
        close(Socket);
        return -1;
    }
    return Socket;
}

uint16_t PortOf(int Socket) {
    sockaddr_in Address{};
    socklen_t Length = sizeof Address;
    // getsockname reports the port the kernel actually assigned, in network byte order, hence the
    // ntohs.
    getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
    return ntohs(Address.sin_port);
}

// A successful connect means something is listening on Port; the connection is closed at once. The
// mirror's constructor polls this to learn when nginx is up.
bool Answers(uint16_t Port) {
    const int Socket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(Port);
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool Connected =
        ::connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
    close(Socket);
    return Connected;
}

// Starts nginx as a child that dies with this process: a test that crashes must not leave a
// server behind that holds CTest's output pipe open (CTest then waits for its time-out).
pid_t StartDying(const QString& Program, const QStringList& Arguments) {
    // argv is built before fork, because the child may make only async-signal-safe calls and so
    // must not allocate. Words owns the bytes that Argv points into.
    QList<QByteArray> Words{QFile::encodeName(Program)};
    for (const QString& Argument : Arguments)
        Words << QFile::encodeName(Argument);
    std::vector<char*> Argv;
    for (QByteArray& Word : Words)
        Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    // The parent's pid is taken before fork so the child can compare it with getppid afterwards.
    const pid_t Parent = getpid();
    const pid_t Pid = fork();
    if (Pid == 0) {
        // Only async-signal-safe calls between fork and exec: other threads may hold locks.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != Parent)
            _exit(1); // the test ended before the death signal was armed
        execv(Argv[0], Argv.data());
        // 127 follows the shell's convention for a program that could not be run.
        _exit(127);
    }
    return Pid;
}

} // namespace

// Gets a free loopback port from the kernel through Listen(0), then closes the socket so that
// nginx can bind the same port.
uint16_t FreePort() {
    const int Socket = Listen(0);
    const uint16_t Port = PortOf(Socket);
    close(Socket);
    return Port;
}

// Everything nginx needs lives in the temporary FPrefix: the logs, temporary bodies, served root,
// key, certificate, configuration and pid file. If the configuration cannot be written or the fork
// fails, the constructor returns without starting nginx.
TNginxMirror::TNginxMirror() {
    const QString Prefix = FPrefix.path();
    QDir(Prefix).mkpath("logs");
    QDir(Prefix).mkpath("tmp");
    QDir(Prefix).mkpath("root");
    // nginx's workers run as nobody: the served folder and the way to it must be readable.
    chmod(QFile::encodeName(Prefix), 0755);
    chmod(QFile::encodeName(Root()), 0755);
    // FPort serves plain HTTP and FTlsPort serves HTTPS with the self-signed certificate.
    FPort = FreePort();
    FTlsPort = FreePort();
    // A certificate nobody signed: a client that verifies certificates must refuse it.
    QProcess Openssl;
    Openssl.setStandardOutputFile(QProcess::nullDevice());
    Openssl.setStandardErrorFile(QProcess::nullDevice());
    Openssl.start("openssl",
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-keyout", Prefix + "/key.pem", "-out", Prefix + "/cert.pem"});
    Openssl.waitForFinished(30000);
    // %1 is the prefix, %2 FPort and %3 FTlsPort. AccessLog reads each request in the mirror
    // format. /redirect/ redirects to the same file at the root. /upload accepts bodies up to 10
    // MB. /unavailable answers 503. /slow/ and /crawl/ serve the root at 100 KB/s and at 1 byte/s.
    // /refused/ answers 403 and /limited/ answers 429 with Retry-After whenever the request has no
    // Range header.
    const QString Config = QStringLiteral(R"(daemon off;
worker_processes 1;
pid %1/nginx.pid;
error_log %1/logs/error.log error;
events { worker_connections 64; }
http {
    log_format mirror '$request_method $request_uri $status $request_length "$http_pragma" "$http_range" $body_bytes_sent "$http_if_modified_since"';
    access_log %1/logs/access.log mirror;
    client_body_temp_path %1/tmp/body;
    proxy_temp_path %1/tmp/proxy;
    fastcgi_temp_path %1/tmp/fastcgi;
    uwsgi_temp_path %1/tmp/uwsgi;
    scgi_temp_path %1/tmp/scgi;
    types { application/octet-stream cvd; }
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:%2;
        root %1/root;
        if_modified_since before;
        location /redirect/ { rewrite ^/redirect/(.*)$ /$1 redirect; }
        location = /upload { client_max_body_size 10m; client_body_buffer_size 1m; return 200 "ok"; }
        location = /unavailable { return 503; }
        location /slow/ { alias %1/root/; limit_rate 100k; }
        location /crawl/ { alias %1/root/; limit_rate 1; }
        # The official network's refusals, which it gives a download but not a check.
        location /refused/ { alias %1/root/; if ($http_range = "") { return 403; } }
        location /limited/ {
            alias %1/root/;
            if ($http_range = "") { add_header Retry-After 3600 always; return 429; }
        }
    }
    server {
        listen 127.0.0.1:%3 ssl;
        ssl_certificate %1/cert.pem;
        ssl_certificate_key %1/key.pem;
        root %1/root;
    }
}
)")
                               .arg(Prefix)
                               .arg(FPort)
                               .arg(FTlsPort);
    QFile File(Prefix + "/nginx.conf");
    if (!File.open(QIODevice::WriteOnly) || File.write(Config.toUtf8()) < 0)
        return;
    File.close();
    // daemon off in the configuration keeps nginx in the foreground, so Pid is nginx itself; -e
    // sends its startup errors to the prefix's log.
    const pid_t Pid = StartDying("/usr/sbin/nginx", {"-p", Prefix, "-c", Prefix + "/nginx.conf",
                                                     "-e", Prefix + "/logs/error.log"});
    if (Pid <= 0)
        return;
    // Polls every 10 ms, for at most 10 s, until nginx accepts a connection.
    QDeadlineTimer Deadline(10000);
    while (!Answers(FPort) && !Deadline.hasExpired())
        QThread::msleep(10); // nginx starts in about 40 ms; this bounds a failed start
    // The sign of FPid records whether nginx came up: positive when it answers, and the negated
    // pid when it never did, so the destructor can still stop and reap the child in either case.
    FPid = Answers(FPort) ? long(Pid) : -long(Pid);
}

TNginxMirror::~TNginxMirror() {
    const long Pid = FPid > 0 ? FPid : -FPid;
    if (Pid > 0) {
        // SIGTERM lets nginx shut down, then waitpid reaps it; after 5 s the wait gives up without
        // reaping.
        kill(pid_t(Pid), SIGTERM);
        QDeadlineTimer Deadline(5000);
        while (waitpid(pid_t(Pid), nullptr, WNOHANG) == 0 && !Deadline.hasExpired())
            QThread::msleep(5);
    }
}

QString TNginxMirror::Root() const {
    return FPrefix.path() + "/root";
}

QString TNginxMirror::Url(const QString& Path) const {
    // Path goes after the slash, so Url(QString()) gives the server's root.
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(FPort).arg(Path);
}

QString TNginxMirror::TlsUrl(const QString& Path) const {
    return QStringLiteral("https://127.0.0.1:%1/%2").arg(FTlsPort).arg(Path);
}

// Name may contain folders, which are created under the root first. The file is made readable by
// others because nginx's workers run as nobody.
bool TNginxMirror::Serve(const QString& Name, const QByteArray& Bytes) {
    QFile File(Root() + "/" + Name);
    QDir().mkpath(QFileInfo(File).path());
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Bytes) != Bytes.size())
        return false;
    File.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

// Each non-empty line is one request in the mirror format; a missing log gives an empty list.
QStringList TNginxMirror::AccessLog() const {
    QFile File(FPrefix.path() + "/logs/access.log");
    if (!File.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(File.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The listener is open and its port is known before the thread starts, so Url works as soon as
// construction ends.
TRawServer::TRawServer(TScript Script) : FScript(std::move(Script)) {
    FListener = Listen(0);
    FPort = PortOf(FListener);
    FThread = std::thread(&TRawServer::AcceptLoop, this);
}

TRawServer::~TRawServer() {
    // AcceptLoop checks FStop at least every 20 ms. Joining it also waits for every connection
    // thread, so FScript never runs after the destructor. The listener is closed only after the
    // join, so accept never sees a closed descriptor.
    FStop = true;
    FThread.join();
    close(FListener);
}

QString TRawServer::Url(const QString& Path) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(FPort).arg(Path);
}

void TRawServer::AcceptLoop() {
    std::vector<std::thread> Connections;
    while (!FStop) {
        pollfd Wait{FListener, POLLIN, 0};
        // The 20 ms timeout bounds how long AcceptLoop takes to notice FStop; a timeout or an
        // error simply loops again.
        if (poll(&Wait, 1, 20) <= 0)
            continue;
        const int Socket = accept(FListener, nullptr, nullptr);
        if (Socket < 0)
            continue;
        ++FAccepted;
        // Each connection runs FScript on its own thread, which closes the socket when the script
        // returns.
        Connections.emplace_back([this, Socket] {
            FScript(Socket);
            close(Socket);
        });
    }
    // Connection threads are joined only when the loop ends, so a script that stalls holds up the
    // destructor until it returns.
    for (std::thread& Connection : Connections)
        Connection.join();
}

// Reads one byte at a time so that nothing past the blank line ending the head is consumed,
// leaving any body in the socket for the script. If the peer closes or recv fails first, it
// returns the partial head.
QByteArray TRawServer::ReadRequestHead(int Socket) {
    QByteArray Head;
    char C;
    while (!Head.endsWith("\r\n\r\n") && recv(Socket, &C, 1, 0) == 1)
        Head.append(C);
    return Head;
}

// Holds the connection open and drains whatever the client sends, stopping when the client closes
// or when 15 s pass with no data.
void TRawServer::StallUntilClosed(int Socket) {
    pollfd Wait{Socket, POLLIN, 0};
    char Byte;
    while (poll(&Wait, 1, 15000) > 0 && recv(Socket, &Byte, 1, 0) > 0) {
    }
}

void TRawServer::Send(int Socket, const QByteArray& Bytes) {
    ::send(Socket, Bytes.constData(), size_t(Bytes.size()), MSG_NOSIGNAL);
}

} // namespace support
