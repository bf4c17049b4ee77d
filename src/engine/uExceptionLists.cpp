// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "uExceptionLists.h"

#include "LibClamAV.h"
#include "platform/FileReplacement.h"
#include "platform/NativePath.h"
#include "settings/GnuGetText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <mutex>

namespace {

// The comment before an allowed file's line: "#harkavel-allowed WHEN PATH", the path
// percent-encoded so that any bytes of a name stay on one line of ASCII.
const QByteArray AllowedMark = QByteArrayLiteral("#harkavel-allowed ");
// libclamav reads a list in pieces of 8,192 bytes, and the rest of a longer line, a comment too,
// is a line of its own that fails the whole load. A longer path is cut short in the comment and
// kept whole in a file of ours beside the list, which the engine never reads.
constexpr qsizetype MaxCommentPath = 1024;
const char* const AllowedPathsName = "harkavel-allowed.paths";
const QString UnofficialSuffix = QStringLiteral(".UNOFFICIAL");
constexpr qint64 MaxListSize = 64 << 20; // far beyond any list a user makes by hand

std::mutex SetAsideLock;
QStringList SetAsideNames; // guarded by SetAsideLock

bool IsHex(const QByteArray& Text) {
    for (const char C : Text)
        if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F')))
            return false;
    return !Text.isEmpty();
}

bool IsDecimal(const QByteArray& Text) {
    for (const char C : Text)
        if (C < '0' || C > '9')
            return false;
    return !Text.isEmpty();
}

bool HasControlCharacters(const QByteArray& Text) {
    for (const char C : Text)
        if (uint8_t(C) < 0x20 || C == 0x7f)
            return true;
    return false;
}

// The lines of a list as libclamav reads them: split at line ends, a CR before one dropped.
QList<QByteArray> ListLines(const QByteArray& Content) {
    QList<QByteArray> Lines = Content.split('\n');
    if (!Lines.isEmpty() && Lines.last().isEmpty())
        Lines.removeLast(); // the end of the last line, not a line
    for (QByteArray& Line : Lines)
        if (Line.endsWith('\r'))
            Line.chop(1);
    return Lines;
}

// HASH:SIZE:NAME, with a flevel or two after it as libclamav allows.
bool IsAllowLine(const QByteArray& Line) {
    const QList<QByteArray> Fields = Line.split(':');
    if (Fields.size() < 3 || Fields.size() > 5)
        return false;
    const qsizetype HashLength = Fields[0].size();
    if (!IsHex(Fields[0]) || (HashLength != 32 && HashLength != 40 && HashLength != 64))
        return false;
    if (!IsDecimal(Fields[1]) || Fields[2].isEmpty() || HasControlCharacters(Fields[2]))
        return false;
    for (qsizetype Field = 3; Field < Fields.size(); ++Field)
        if (!Fields[Field].isEmpty() && !IsDecimal(Fields[Field]))
            return false;
    return true;
}

// NAME, or NAME:MD5 of the signature's line.
bool IsIgnoreLine(const QByteArray& Line) {
    const QList<QByteArray> Fields = Line.split(':');
    if (Fields[0].isEmpty() || HasControlCharacters(Line) || Fields.size() > 2)
        return false;
    return Fields.size() == 1 || (Fields[1].size() == 32 && IsHex(Fields[1]));
}

// The key of an allowed file in the side file of long paths.
QByteArray AllowedKey(const QByteArray& Sha256, int64_t Size) {
    return Sha256.toLower() + ':' + QByteArray::number(Size);
}

// The percent-encoded path cut to fit a comment, never inside an escape.
QByteArray CommentPath(const QByteArray& Encoded) {
    if (Encoded.size() <= MaxCommentPath)
        return Encoded;
    qsizetype Cut = MaxCommentPath;
    const qsizetype Escape = Encoded.lastIndexOf('%', Cut - 1);
    if (Escape >= 0 && Escape + 3 > Cut)
        Cut = Escape;
    return Encoded.left(Cut);
}

// A signature name as a list line may hold it: no separator, nothing that ends a line.
bool IsListableName(const QString& Name) {
    const QByteArray Bytes = Name.toUtf8();
    return !Bytes.isEmpty() && !Bytes.contains(':') && !Bytes.startsWith('#') &&
           !HasControlCharacters(Bytes);
}

QByteArray AllowEntry(const TAllowedFile& File, const QString& VirusName) {
    QString Name = SignatureNameOf(VirusName);
    if (!IsListableName(Name))
        Name = QStringLiteral("Harkavel.Allowed");
    return AllowedMark + File.When.toUTC().toString(Qt::ISODate).toLatin1() + ' ' +
           CommentPath(File.Path.toPercentEncoding()) + '\n' + File.Sha256 + ':' +
           QByteArray::number(File.Size) + ':' + Name.toUtf8() + '\n';
}

// The SHA-256 of the file a scan judged, read through the same opened file as its stamp, so that
// another file that took the path since is never the one taken.
bool DigestJudgedFile(const TReadableFile& Opened, const TFileStamp& Stamp, QByteArray& Sha256,
                      QString& ErrorText) {
    if (Opened.Descriptor() < 0 || !Opened.IsRegular()) {
        ErrorText = Translate("The file cannot be read.");
        return false;
    }
    if (!(Opened.Stamp() == Stamp)) {
        ErrorText = Translate("The file has changed since the scan; scan it again.");
        return false;
    }
    QFile Reader;
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    if (!Reader.open(Opened.Descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) ||
        !Hash.addData(&Reader)) {
        ErrorText = Translate("The file cannot be read.");
        return false;
    }
    Sha256 = Hash.result().toHex();
    return true;
}

// What Allow this file puts on the list: the judged file's digest, or that of the layer inside
// it that the detection came from.
bool DigestFoundFile(const QString& Path, const TFileStamp& Stamp, const QString& VirusName,
                     TAllowedFile& File, QByteArray& WholeSha256, TMatchedLayer& Layer,
                     QString& ErrorText) {
    const TReadableFile Opened(PathToNative(Path));
    if (!DigestJudgedFile(Opened, Stamp, File.Sha256, ErrorText))
        return false;
    File.Size = Stamp.Size;
    File.Path = PathToNative(Path);
    File.When = QDateTime::currentDateTimeUtc();
    WholeSha256 = File.Sha256;
    Layer = FindMatchedLayer(Opened.Descriptor(), VirusName); // after the digest: it rewinds
    if (Layer.Kind == TMatchedLayer::OneLayerInside) {
        File.Sha256 = Layer.Md5;
        File.Size = Layer.Size;
    }
    return true;
}

} // namespace

bool DigestOfFoundFile(const QString& Path, const TFileStamp& Stamp, QByteArray& Sha256) {
    QString ErrorText;
    return DigestJudgedFile(TReadableFile(PathToNative(Path)), Stamp, Sha256, ErrorText);
}

QString TAllowedFile::Name() const {
    const QString Full = PathFromNative(Path);
    return Full.mid(Full.lastIndexOf(u'/') + 1);
}

QString SignatureNameOf(const QString& VirusName) {
    return VirusName.endsWith(UnofficialSuffix) ? VirusName.chopped(UnofficialSuffix.size())
                                                : VirusName;
}

bool EngineAcceptsList(const QString& Path) {
    QByteArray Content; // a regular file of a sane size: libclamav would wait on a FIFO for good
    if (!ReadRegularFile(Path, MaxListSize, Content) || InitEngineLibrary() != CL_SUCCESS)
        return false;
    cl_engine* Scratch = cl_engine_new();
    if (Scratch == nullptr)
        return false;
    unsigned int Count = 0;
    const int Status = cl_load(PathToNative(Path).constData(), Scratch, &Count, DatabaseOptions);
    cl_engine_free(Scratch);
    return Status == CL_SUCCESS;
}

bool CanBeIgnored(const QString& VirusName) {
    // Names the engine makes while it scans; .ign2 is applied only while signatures load.
    for (const char* Prefix : {"Heuristics.", "BC.Heuristics.", "YARA."})
        if (VirusName.startsWith(QLatin1String(Prefix)))
            return false;
    return IsListableName(SignatureNameOf(VirusName));
}

QStringList TakeListsSetAside() {
    std::lock_guard Guard(SetAsideLock);
    return std::exchange(SetAsideNames, {});
}

TExceptionLists::TExceptionLists(QString Folder) : FFolder(std::move(Folder)) {
    if (!FFolder.endsWith(u'/'))
        FFolder += u'/';
}

QByteArray TExceptionLists::ReadList(const char* Name) const {
    QByteArray Content;
    ReadRegularFile(FFolder + QLatin1String(Name), MaxListSize, Content);
    return Content;
}

bool TExceptionLists::ReadListToEdit(const char* Name, QByteArray& Content) {
    const QString Path = FFolder + QLatin1String(Name);
    if (ReadRegularFile(Path, MaxListSize, Content) || !QFileInfo::exists(Path))
        return true;
    FErrorText = Translate("%1 cannot be read, so it is left as it is.").arg(Path);
    return false;
}

bool TExceptionLists::WriteList(const char* Name, const QByteArray& Content) {
    const QString Path = FFolder + QLatin1String(Name);
    if (Content.isEmpty()) {
        if (QFile::remove(Path) || !QFile::exists(Path))
            return true;
        FErrorText = Translate("The list %1 cannot be removed.").arg(Path);
        return false;
    }
    TFileReplacement Replacement(Path);
    if (Replacement.Open() && Replacement.Stream()->write(Content) == Content.size() &&
        Replacement.Install())
        return true;
    FErrorText = Replacement.ErrorText().isEmpty()
                     ? Translate("The list %1 cannot be written.").arg(Path)
                     : Replacement.ErrorText();
    return false;
}

QList<TAllowedFile> TExceptionLists::AllowedFiles() const {
    const QHash<QByteArray, QByteArray> LongPaths = ReadLongPaths();
    QList<TAllowedFile> Files;
    TAllowedFile Described; // from the comment before the line, if any
    for (const QByteArray& Line : ListLines(ReadList(AllowListName))) {
        if (Line.startsWith(AllowedMark)) {
            const QList<QByteArray> Parts = Line.mid(AllowedMark.size()).split(' ');
            Described.When = QDateTime::fromString(QString::fromLatin1(Parts[0]), Qt::ISODate);
            Described.Path = QByteArray::fromPercentEncoding(Parts.value(1));
            continue;
        }
        if (Line.startsWith('#') || !IsAllowLine(Line))
            continue;
        const QList<QByteArray> Fields = Line.split(':');
        TAllowedFile File = std::exchange(Described, {});
        File.Sha256 = Fields[0].toLower();
        File.Size = Fields[1].toLongLong();
        File.Path = LongPaths.value(AllowedKey(File.Sha256, File.Size), File.Path);
        Files << File;
    }
    return Files;
}

QHash<QByteArray, QByteArray> TExceptionLists::ReadLongPaths() const {
    QHash<QByteArray, QByteArray> Paths;
    for (const QByteArray& Line : ListLines(ReadList(AllowedPathsName))) {
        const qsizetype Space = Line.indexOf(' ');
        if (Space > 0)
            Paths.insert(Line.left(Space), QByteArray::fromPercentEncoding(Line.mid(Space + 1)));
    }
    return Paths;
}

bool TExceptionLists::WriteLongPaths(const QHash<QByteArray, QByteArray>& Paths) {
    QByteArray Content;
    for (auto Entry = Paths.cbegin(); Entry != Paths.cend(); ++Entry)
        Content += Entry.key() + ' ' + Entry.value().toPercentEncoding() + '\n';
    return WriteList(AllowedPathsName, Content);
}

QStringList TExceptionLists::IgnoredDetections() const {
    QStringList Names;
    for (const QByteArray& Line : ListLines(ReadList(IgnoreListName)))
        if (!Line.startsWith('#') && IsIgnoreLine(Line))
            Names << QString::fromUtf8(Line.split(':').first());
    return Names;
}

bool TExceptionLists::PlanAllow(const QString& Path, const TFileStamp& Stamp,
                                const QString& VirusName, TAllowPlan& Plan) {
    TMatchedLayer Layer;
    if (!DigestFoundFile(Path, Stamp, VirusName, Plan.File, Plan.FileSha256, Layer, FErrorText))
        return false;
    Plan.Layer = Layer.Kind;
    return true;
}

bool TExceptionLists::AllowFoundFile(const QString& Path, const TFileStamp& Stamp,
                                     const QString& VirusName) {
    TAllowPlan Plan;
    return PlanAllow(Path, Stamp, VirusName, Plan) && Allow(Plan.File, VirusName);
}

bool TExceptionLists::Allow(const TAllowedFile& File, const QString& VirusName) {
    for (const TAllowedFile& Known : AllowedFiles())
        if (Known.Sha256 == File.Sha256.toLower() && Known.Size == File.Size)
            return true;
    TAllowedFile Entry = File;
    Entry.Sha256 = File.Sha256.toLower();
    const qsizetype Length = Entry.Sha256.size();
    if ((Length != 64 && Length != 32) || !IsHex(Entry.Sha256) || Entry.Size < 0) {
        FErrorText = Translate("The file's content is not known.");
        return false;
    }
    // The whole path first, so that the list never names a file whose path is lost.
    if (CommentPath(Entry.Path.toPercentEncoding()).size() <
        Entry.Path.toPercentEncoding().size()) {
        QHash<QByteArray, QByteArray> LongPaths = ReadLongPaths();
        LongPaths.insert(AllowedKey(Entry.Sha256, Entry.Size), Entry.Path);
        if (!WriteLongPaths(LongPaths))
            return false;
    }
    QByteArray Content;
    if (!ReadListToEdit(AllowListName, Content))
        return false;
    if (!Content.isEmpty() && !Content.endsWith('\n'))
        Content += '\n';
    return WriteList(AllowListName, Content + AllowEntry(Entry, VirusName));
}

bool TExceptionLists::RemoveAllowed(const QByteArray& Sha256, int64_t Size) {
    const QByteArray Entry = Sha256.toLower() + ':' + QByteArray::number(Size) + ':';
    QByteArray Kept;
    QByteArray Comment; // held until the line it describes is kept or dropped
    QByteArray Content;
    if (!ReadListToEdit(AllowListName, Content))
        return false;
    for (const QByteArray& Line : ListLines(Content)) {
        if (Line.startsWith(AllowedMark)) {
            Kept += std::exchange(Comment, Line + '\n');
            continue;
        }
        if (!Line.toLower().startsWith(Entry))
            Kept += Comment + Line + '\n';
        Comment.clear();
    }
    Kept += Comment;
    // Comments alone would make a list the engine loads to no purpose.
    bool AnyEntry = false;
    for (const QByteArray& Line : ListLines(Kept))
        AnyEntry |= !Line.startsWith('#');
    if (!WriteList(AllowListName, AnyEntry ? Kept : QByteArray()))
        return false;
    QHash<QByteArray, QByteArray> LongPaths = ReadLongPaths();
    return LongPaths.remove(AllowedKey(Sha256, Size)) == 0 || WriteLongPaths(LongPaths);
}

bool TExceptionLists::Ignore(const QString& VirusName) {
    const QString Name = SignatureNameOf(VirusName);
    if (!CanBeIgnored(VirusName)) {
        FErrorText = Translate("This detection's name cannot be ignored.");
        return false;
    }
    if (IgnoredDetections().contains(Name))
        return true;
    QByteArray Content;
    if (!ReadListToEdit(IgnoreListName, Content))
        return false;
    if (!Content.isEmpty() && !Content.endsWith('\n'))
        Content += '\n';
    return WriteList(IgnoreListName, Content + Name.toUtf8() + '\n');
}

bool TExceptionLists::RemoveIgnored(const QString& SignatureName) {
    QByteArray Kept, Content;
    if (!ReadListToEdit(IgnoreListName, Content))
        return false;
    for (const QByteArray& Line : ListLines(Content))
        if (Line.startsWith('#') || QString::fromUtf8(Line.split(':').first()) != SignatureName)
            Kept += Line + '\n';
    return WriteList(IgnoreListName, Kept);
}

QStringList TExceptionLists::SetAsideDamagedLists() {
    QStringList SetAside;
    const auto Check = [&](const char* Name) {
        const QString Path = FFolder + QLatin1String(Name);
        if (!QFile::exists(Path) || EngineAcceptsList(Path))
            return;
        const QString Aside = Path + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTime().toString(u"yyyy-MM-dd-HHmmss");
        // Another thread about to load may have set it aside first: only the renamer tells.
        if (QFile::rename(Path, Aside))
            SetAside << Aside;
    };
    Check(AllowListName);
    Check(IgnoreListName);
    if (!SetAside.isEmpty()) {
        std::lock_guard Guard(SetAsideLock);
        SetAsideNames << SetAside;
    }
    return SetAside;
}
