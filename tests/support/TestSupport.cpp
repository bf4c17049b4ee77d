// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "TestSupport.h"

#include "engine/uClamDatabase.h"
#include "engine/uVirusScanner.h"
#include "platform/ProgramPath.h"
#include "platform/Thread.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <pwd.h>
#include <unistd.h>
#include <utime.h>

namespace support {

QByteArray EicarBytes() {
    // Two halves, joined only in memory.
    const QByteArray Head = QByteArrayLiteral("X5O!P%@AP[4\\PZX54(P^)7CC)7}$");
    const QByteArray Tail = QByteArrayLiteral("EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*");
    return Head + Tail;
}

// Two signatures in ClamAV's .ndb form, name:target:offset:hex. Target 0 means any file and offset
// * means anywhere, so each signature matches its byte string wherever it appears in a file.
QByteArray SampleDatabase() {
    return "Harkavel.Test.ClamExe:0:*:" + QByteArray("CLAMessageBoxA").toHex() + "\n" +
           "Harkavel.Test.Eicar:0:*:" + QByteArray("EICAR-STANDARD-ANTIVIRUS-TEST-FILE").toHex() +
           "\n";
}

// Every option is spelled out as yes or no, so a clamscan run with these options does not depend
// on clamscan's own defaults.
QStringList ClamscanOptionsMatchingProgram() {
    return {"--scan-archive=yes",     "--scan-mail=yes",
            "--scan-ole2=yes",        "--scan-html=yes",
            "--scan-pe=yes",          "--scan-pdf=yes",
            "--heuristic-alerts=yes", "--scan-elf=no",
            "--scan-swf=no",          "--scan-xmldocs=no",
            "--scan-hwp3=no",         "--scan-onenote=no",
            "--scan-image=no",        "--scan-image-fuzzy-hash=no",
            "--detect-structured=no", "--alert-exceeds-max=yes",
            "--alert-encrypted=yes",  "--bytecode=no",
            "--phishing-sigs=yes",    "--phishing-scan-urls=yes"};
}

// Produces little-endian UTF-16 with no byte-order mark, low byte first: "A" gives 0x41 0x00.
// Characters outside the BMP come out as their two surrogate units, since the loop walks QChar
// units.
QByteArray Utf16Bytes(const QString& Text) {
    QByteArray Bytes;
    for (QChar C : Text) {
        Bytes.append(char(C.unicode() & 0xFF));
        Bytes.append(char(C.unicode() >> 8));
    }
    return Bytes;
}

// A wrong size only produces a warning; the bytes read are returned either way, and are empty when
// the file cannot be opened.
QByteArray GenuineDatabase() {
    const QString Path = QStringLiteral(HARKAVEL_SOURCE_DIR "/tests/data/bytecode-268.cvd");
    constexpr qsizetype GenuineSize = 78992;
    const QByteArray Bytes = ReadFile(Path);
    if (Bytes.size() != GenuineSize)
        qWarning("The genuine test database %s is missing or not whole (%lld of %lld bytes)",
                 qPrintable(Path), qlonglong(Bytes.size()), qlonglong(GenuineSize));
    return Bytes;
}

// The header is the first 512 bytes: colon-separated fields padded with spaces. Field 2 holds the
// version and field 8 the build time. With Version 300, the third field becomes "300". The
// rejoined header is padded or cut back to exactly 512 bytes, so the body keeps its offset. A
// negative BuildTime keeps the old build time.
QByteArray WithHeaderVersion(const QByteArray& Database, int Version, qint64 BuildTime) {
    constexpr int HeaderSize = 512;
    constexpr int VersionField = 2;
    QList<QByteArray> Fields = Database.left(HeaderSize).trimmed().split(':');
    // Input shorter than 512 bytes, or a header with no third field, gives an empty result.
    if (Database.size() < HeaderSize || Fields.size() <= VersionField) {
        qWarning("WithHeaderVersion: %lld bytes hold no database header",
                 qlonglong(Database.size()));
        return {};
    }
    Fields[VersionField] = QByteArray::number(Version);
    constexpr int BuildTimeField = 8;
    if (BuildTime >= 0 && Fields.size() > BuildTimeField)
        Fields[BuildTimeField] = QByteArray::number(BuildTime);
    const QByteArray Header = Fields.join(':').leftJustified(HeaderSize, ' ', true);
    return Header + Database.mid(HeaderSize);
}

QByteArray ReadFile(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

bool SetWriteTime(const QString& Path, const QDateTime& Time) {
    // Sets both the access and modification times to Time, to the second; returns false when utime
    // fails.
    const utimbuf Times{Time.toSecsSinceEpoch(), Time.toSecsSinceEpoch()};
    return utime(QFile::encodeName(Path).constData(), &Times) == 0;
}

// Writes the file, then sets its times to a fixed moment long ago, so it is older than anything
// the test writes.
bool WriteLongAgo(const QString& Path, const QByteArray& Bytes) {
    return WriteFile(Path, Bytes) &&
           SetWriteTime(Path, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
}

// Creates any missing parent folders first. An existing file is truncated, and the call succeeds
// only when every byte was written.
bool WriteFile(const QString& Path, const QByteArray& Bytes) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile File(Path);
    return File.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           File.write(Bytes) == Bytes.size();
}

TTestProgramFolder::TTestProgramFolder() {
    // The folder is opened for reading and entering by group and others (0755), so a process
    // running as another user can read it. The destructor resets the program folder to empty.
    QFile::setPermissions(FFolder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther);
    testing::SetProgramFolder(FFolder.path());
}

TTestProgramFolder::~TTestProgramFolder() {
    testing::SetProgramFolder(QString());
}

QString TTestProgramFolder::Path() const {
    // The path ends in a slash, so callers append file names directly.
    return FFolder.path() + QLatin1Char('/');
}

void TTestProgramFolder::WriteSampleDatabase() {
    WriteFile(Path() + "harkavel-test.ndb", SampleDatabase());
}

namespace {
// Bitwise CRC-32 with the reflected polynomial that zip uses. 0u - (Crc & 1) is all ones when the
// low bit is set and zero otherwise, which selects whether the polynomial is xored in without a
// branch.
uint32_t Crc32(const QByteArray& Bytes) {
    uint32_t Crc = 0xFFFFFFFFu;
    for (const char Byte : Bytes) {
        Crc ^= uint8_t(Byte);
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
    return ~Crc;
}

// Writes Bytes bytes of Value, low byte first; bytes past the fourth are zero. For example, 20
// over 2 bytes gives 0x14 0x00, and 0 over 10 bytes gives ten zeros.
void PutLittle(QByteArray& Into, uint32_t Value, int Bytes) {
    for (int I = 0; I < Bytes; ++I)
        Into.append(I < 4 ? char((Value >> (8 * I)) & 0xFF) : '\0');
}
} // namespace

// Builds a zip archive in memory. Each member gets a local header followed by its data, the
// central directory gathers a matching entry with the member's offset, and the end record closes
// the archive. Encrypted only sets flag bit 0; the content itself is left as is. Times, extra
// fields and comments are all zero, and sizes are 32-bit.
QByteArray ZipArchive(const QList<TZipMember>& Members) {
    QByteArray Archive, Directory;
    for (const TZipMember& Member : Members) {
        // qCompress gives zlib's form: a 4-byte length, a 2-byte header, the deflate stream and
        // a 4-byte checksum; zip wants the stream alone.
        const QByteArray Body =
            Member.Deflated ? qCompress(Member.Content, 1).mid(6).chopped(4) : Member.Content;
        const QByteArray Name = Member.Name.toUtf8();
        // The offset of this member's local header, which its central directory entry needs.
        const uint32_t Offset = uint32_t(Archive.size());
        // These nine fields, from version needed through extra length, appear identically in the
        // local header and in the central entry, so one lambda writes both. The CRC covers the
        // uncompressed content, while the compressed size is Body's.
        const auto Fields = [&](QByteArray& Into) {
            PutLittle(Into, 20, 2);                       // version needed
            PutLittle(Into, Member.Encrypted ? 1 : 0, 2); // flags
            PutLittle(Into, Member.Deflated ? 8 : 0, 2);
            PutLittle(Into, 0, 4); // time and date
            PutLittle(Into, Crc32(Member.Content), 4);
            PutLittle(Into, uint32_t(Body.size()), 4);
            PutLittle(Into, uint32_t(Member.Content.size()), 4);
            PutLittle(Into, uint32_t(Name.size()), 2);
            PutLittle(Into, 0, 2); // extra field
        };
        Archive += QByteArray("PK\x03\x04", 4);
        Fields(Archive);
        Archive += Name + Body;
        Directory += QByteArray("PK\x01\x02", 4);
        PutLittle(Directory, 20, 2); // made by
        Fields(Directory);
        // Ten zero bytes: comment length, disk number start and internal attributes (2 each), then
        // external attributes (4).
        PutLittle(Directory, 0, 2 + 2 + 2 + 4); // comment, disk, attributes
        PutLittle(Directory, Offset, 4);
        Directory += Name;
    }
    // The central directory starts where the last member's data ends.
    const uint32_t DirectoryOffset = uint32_t(Archive.size());
    Archive += Directory + QByteArray("PK\x05\x06", 4);
    // The end record: two zero disk numbers, the entry count for this disk and in total, the
    // directory's size and offset, and a zero comment length.
    PutLittle(Archive, 0, 4);
    PutLittle(Archive, uint32_t(Members.size()), 2);
    PutLittle(Archive, uint32_t(Members.size()), 2);
    PutLittle(Archive, uint32_t(Directory.size()), 4);
    PutLittle(Archive, DirectoryOffset, 4);
    PutLittle(Archive, 0, 2);
    return Archive;
}

// Each byte of the Eicar bytes is xored with the same mask, giving content of the same length but
// different bytes; xoring again with the mask restores the original.
QByteArray EncryptedStandIn() {
    QByteArray Bytes = EicarBytes();
    for (char& Byte : Bytes)
        Byte = char(Byte ^ 0x5A);
    return Bytes;
}

// Builds a one-member ustar archive: a 512-byte header, the content padded to a multiple of 512,
// then two zero blocks. Numeric fields are octal, zero-padded to one less than their width, and
// the zero-filled header supplies their ending NUL. For 1000 bytes of content the size field is
// "00000001750" and the padding is 24 bytes.
QByteArray TarArchive(const QString& Name, const QByteArray& Content) {
    QByteArray Header(512, '\0');
    const auto Put = [&Header](int Offset, const QByteArray& Field) {
        Header.replace(Offset, Field.size(), Field);
    };
    const auto Octal = [](qint64 Value, int Width) {
        return QByteArray::number(Value, 8).rightJustified(Width - 1, '0');
    };
    // Names are cut to 99 bytes so the name field keeps a terminating zero.
    Put(0, Name.toUtf8().left(99));
    // Mode 0644, owner and group 0, then the size and a zero modification time.
    Put(100, Octal(0644, 8));
    Put(108, Octal(0, 8));
    Put(116, Octal(0, 8));
    Put(124, Octal(Content.size(), 12));
    Put(136, Octal(0, 12));
    Put(148, QByteArray(8, ' ')); // counted as spaces while the sum is made
    // Type flag '0' marks a regular file.
    Put(156, "0");
    Put(257, QByteArray("ustar\0"
                        "00",
                        8));
    // The checksum is the sum of all header bytes with its own field counted as eight spaces. It
    // is then written as six octal digits and a NUL, which leaves the last byte of the field a
    // space.
    int Sum = 0;
    for (const char Byte : std::as_const(Header))
        Sum += uint8_t(Byte);
    Put(148, Octal(Sum, 7) + '\0');
    // The outer % 512 makes the padding 0 when the size is already a multiple of 512.
    QByteArray Padding((512 - Content.size() % 512) % 512, '\0');
    return Header + Content + Padding + QByteArray(1024, '\0');
}

void KeepToTheRepository() {
    // Each variable is set only when it is empty, so a value the caller set wins. System
    // databases, automatic updates and folder watching are switched off.
    if (qEnvironmentVariableIsEmpty("HARKAVEL_SYSTEM_DATABASES"))
        qputenv("HARKAVEL_SYSTEM_DATABASES", "/nonexistent/harkavel-no-system-databases");
    if (qEnvironmentVariableIsEmpty("HARKAVEL_AUTO_UPDATE"))
        qputenv("HARKAVEL_AUTO_UPDATE", "0");
    if (qEnvironmentVariableIsEmpty("HARKAVEL_WATCH")) // the user's folders stay unwatched
        qputenv("HARKAVEL_WATCH", "0");
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")) // the user's settings stay unread
        qputenv("XDG_CONFIG_HOME", "/nonexistent/harkavel-no-settings");
    // The user's quarantine and history stay untouched: a folder of this run's own.
    if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME")) {
        // Because the folder is static, it lives until the process ends and is removed then; each
        // process gets a fresh one.
        static QTemporaryDir DataHome;
        qputenv("XDG_DATA_HOME", QFile::encodeName(DataHome.path()));
    }
    // The user's kept verdicts too: a benchmark's scans meet no verdict of the user's.
    if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME")) {
        static QTemporaryDir CacheHome;
        qputenv("XDG_CACHE_HOME", QFile::encodeName(CacheHome.path()));
    }
}

void ResetEngineHolder() {
    TClamDatabase::ReleaseInstance();
}

// Record must outlive the scanner's callbacks, since they capture it by reference. Every callback
// ANDs IsMainThread into AllOnMainThread, so a single call off the main thread makes it false for
// good. Any progress, virus, error or not-whole event arriving after OnTerminate sets
// EventAfterTermination.
void Record(TVirusScanner& Scanner, TScanRecord& Record) {
    Scanner.OnLoadProgress = [&Record](TVirusScanner*, int Percent) {
        Record.AllOnMainThread &= IsMainThread();
        Record.LoadPercents << Percent;
    };
    Scanner.OnProgress = [&Record](TVirusScanner*, const QString& Path) {
        Record.AllOnMainThread &= IsMainThread();
        Record.EventAfterTermination |= Record.Terminated;
        Record.Events << "progress " + Path;
    };
    Scanner.OnVirusFound = [&Record](TVirusScanner*, const QString& Path, const QString& Name) {
        Record.AllOnMainThread &= IsMainThread();
        Record.EventAfterTermination |= Record.Terminated;
        Record.Events << "virus " + Path + " " + Name;
        Record.Viruses << Path;
    };
    Scanner.OnError = [&Record](TVirusScanner*, const QString& Path, const QString& Text) {
        Record.AllOnMainThread &= IsMainThread();
        Record.EventAfterTermination |= Record.Terminated;
        Record.Events << "error " + Path + " " + Text;
    };
    Scanner.OnNotScannedWhole = [&Record](TVirusScanner*, const QString& Path,
                                          const QString& Reason) {
        Record.AllOnMainThread &= IsMainThread();
        Record.EventAfterTermination |= Record.Terminated;
        Record.Events << "notwhole " + Path + " " + Reason;
    };
    Scanner.OnFolderNotEntered = [&Record](TVirusScanner*, const QString& Path) {
        Record.AllOnMainThread &= IsMainThread();
        Record.Events << "not entered " + Path;
    };
    Scanner.OnTerminate = [&Record](TThread*) {
        Record.AllOnMainThread &= IsMainThread();
        Record.Terminated = true;
        // Terminations counts OnTerminate calls, so a test can detect a second one.
        ++Record.Terminations;
    };
}

bool CanRunAsNobody() {
    // True only when running as root, with a nobody account and setpriv on PATH; StartAsNobody and
    // GiveToNobody look up nobody without checking again.
    return geteuid() == 0 && getpwnam("nobody") != nullptr &&
           !QStandardPaths::findExecutable("setpriv").isEmpty();
}

void StartAsNobody(QProcess& Process, const QString& Program, const QStringList& Arguments) {
    const passwd* Nobody = getpwnam("nobody");
    // setpriv sets both the real and the effective uid and gid to nobody's and drops supplementary
    // groups before running Program with Arguments.
    Process.start("setpriv", QStringList{"--reuid=" + QString::number(Nobody->pw_uid),
                                         "--regid=" + QString::number(Nobody->pw_gid),
                                         "--clear-groups", Program} +
                                 Arguments);
}

bool GiveToNobody(const QString& Path) {
    const passwd* Nobody = getpwnam("nobody");
    const auto Give = [Nobody](const QString& File) {
        return chown(QFile::encodeName(File).constData(), Nobody->pw_uid, Nobody->pw_gid) == 0;
    };
    // Changes the owner of Path and of everything under it, hidden entries included. It carries on
    // after a failure and returns true only when every chown succeeded.
    bool Given = Give(Path);
    QDirIterator Files(Path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (Files.hasNext())
        Given &= Give(Files.next());
    return Given;
}

int StressCycles(int Default) {
    bool Valid = false;
    // A positive integer in HARKAVEL_STRESS_CYCLES overrides Default; an unset, zero, negative or
    // non-numeric value gives Default.
    const int Cycles = qEnvironmentVariableIntValue("HARKAVEL_STRESS_CYCLES", &Valid);
    return Valid && Cycles > 0 ? Cycles : Default;
}

bool WaitForTermination(TScanRecord& Record, int TimeoutMs) {
    QDeadlineTimer Deadline(TimeoutMs);
    // Runs the event loop in steps of at most 50 ms, since the scanner's callbacks are delivered
    // through it. Returns whether termination was seen within TimeoutMs.
    while (!Record.Terminated && !Deadline.hasExpired())
        QEventLoop().processEvents(QEventLoop::WaitForMoreEvents, 50);
    return Record.Terminated;
}

TScanRecord RunScan(const QStringList& Targets, int TimeoutMs) {
    TScanRecord Result;
    TVirusScanner Scanner(true, Targets);
    Record(Scanner, Result);
    // Result is returned even when TimeoutMs passes before termination; Terminated then stays
    // false.
    Scanner.Start();
    WaitForTermination(Result, TimeoutMs);
    Scanner.WaitFor();
    return Result;
}

} // namespace support
