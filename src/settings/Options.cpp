// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "Options.h"

#include "platform/DebugOutput.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/ProgramPath.h"
#include "xml/SimpleXML.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<TOptions> TheOptions;

QString SettingsFile() {
    return SettingsFolder() + QStringLiteral("Options.xml");
}

QStringList ReadExcludedFolders(const TXmlNode& Root) {
    QStringList Folders;
    for (const IXmlNode& List : Root.ChildNodes())
        if (List->NodeName() == u"excludedFolders")
            for (const IXmlNode& Folder : List->ChildNodes())
                if (Folder->NodeName() == u"folder" && !Folder->GetText().isEmpty() &&
                    !Folders.contains(Folder->GetText()))
                    Folders << Folder->GetText();
    return Folders;
}

} // namespace

QString PendingDeletesFile() {
    return SettingsFolder() + QStringLiteral("PendingDeletes");
}

QString SettingsFolder() {
    QString Folder = UserConfigFolder();
    if (!Folder.endsWith(u'/'))
        Folder += u'/';
    Folder += QStringLiteral("Harkavel/");
    QDir().mkpath(Folder); // a failure shows later, when the file cannot be read or written
    return Folder;
}

TOptions::TOptions() {
    ReadFile();
}

TOptions::~TOptions() {
    if (FKeepDamagedFile)
        return; // the user's old settings may still be read out of it
    try {
        WriteFile();
    } catch (...) {
        // At program end there is no window left to tell; the old file is still whole.
        OutputDebugString(QStringLiteral("Options not saved: ") +
                          ExceptionMessage(std::current_exception()));
    }
}

void TOptions::ReadFile() {
    const QString File = SettingsFile();
    // Only a regular file of sensible size: a FIFO in its place would hang the start, and
    // /dev/zero would exhaust memory; either is as good as no file. A regular file that is too
    // large, or no settings file we could have written, is damaged.
    QByteArray Bytes;
    if (!ReadRegularFile(File, MaxSettingsFileSize, Bytes)) {
        if (QFileInfo(File).isFile())
            SetFileAside(File);
        return;
    }
    const IXmlDocument Document = CreateDocument("options", "1.0", QString());
    try {
        QBuffer Stream(&Bytes);
        Stream.open(QIODevice::ReadOnly);
        Document->LoadFromStream(Stream);
    } catch (...) {
        SetFileAside(File);
        return;
    }
    const IXmlElement Root = Document->DocumentElement();
    if (!Root) {
        SetFileAside(File);
        return;
    }
    Language = Root->ChildText("language", QString());
    // A file of an older version has no such element and keeps the default.
    const QString Automatic = Root->ChildText("autoUpdate", QString()).trimmed();
    if (!Automatic.isEmpty())
        AutoUpdate = Automatic != u"0";
    ExcludedFolders = ReadExcludedFolders(*Root.Get());
    ReadSchedule(*Root.Get());
    ReadProtection(*Root.Get());
    const QString Media = Root->ChildText("removableMedia", QString()).trimmed();
    if (Media == u"scan" || Media == u"nothing")
        RemovableMedia = Media;
}

// The damaged file goes aside whole (a rename keeps every byte), under a name no earlier
// damaged copy has: the user's language, excluded folders and schedule may still be read out
// of it. The defaults are used from here on.
void TOptions::SetFileAside(const QString& File) {
    const QString Base = File + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(u"yyyy-MM-dd-HHmmss");
    QString Aside = Base;
    for (int Other = 2; QFileInfo::exists(Aside) || QFileInfo(Aside).isSymLink(); ++Other)
        Aside = Base + u'-' + QString::number(Other);
    if (QFile::rename(File, Aside)) { // never over an existing file
        FSetAside = Aside;
        return;
    }
    OutputDebugString(QStringLiteral("Damaged settings not set aside: ") + File);
    FKeepDamagedFile = true;
}

void TOptions::ReadSchedule(const TXmlNode& Root) {
    for (const IXmlNode& Schedule : Root.ChildNodes()) {
        if (Schedule->NodeName() != u"schedule")
            continue;
        const QString Frequency = Schedule->GetAttribute(QStringLiteral("frequency"));
        if (Frequency == u"daily" || Frequency == u"weekly")
            ScheduleFrequency = Frequency;
        ScheduleDay = std::clamp(Schedule->GetAttribute(QStringLiteral("day")).toInt(), 1, 7);
        if (QTime::fromString(Schedule->GetAttribute(QStringLiteral("time")), u"HH:mm").isValid())
            ScheduleTime = Schedule->GetAttribute(QStringLiteral("time"));
        for (const IXmlNode& Target : Schedule->ChildNodes())
            if (Target->NodeName() == u"target" && !Target->GetText().isEmpty())
                ScheduleTargets << Target->GetText();
    }
}

// <protection watching="1" quarantine="1" login="1"><folder>...</folder></protection>; a file
// without it keeps the defaults, the download folder watched.
void TOptions::ReadProtection(const TXmlNode& Root) {
    for (const IXmlNode& Protection : Root.ChildNodes()) {
        if (Protection->NodeName() != u"protection")
            continue;
        Watching = Protection->GetAttribute(QStringLiteral("watching")) != u"0";
        QuarantineWatchedFinds = Protection->GetAttribute(QStringLiteral("quarantine")) != u"0";
        StartAtLogin = Protection->GetAttribute(QStringLiteral("login")) != u"0";
        // folders="default": the download folder, whichever it is when watching starts.
        WatchedFoldersSet = Protection->GetAttribute(QStringLiteral("folders")) != u"default";
        WatchedFolders.clear();
        for (const IXmlNode& Folder : Protection->ChildNodes())
            if (Folder->NodeName() == u"folder" && !Folder->GetText().isEmpty() &&
                !WatchedFolders.contains(Folder->GetText()))
                WatchedFolders << Folder->GetText();
    }
}

void TOptions::WriteProtection(TXmlNode& Root) const {
    if (Watching && QuarantineWatchedFinds && StartAtLogin && !WatchedFoldersSet)
        return; // the defaults
    const IXmlElement Protection = Root.AddChildElement("protection");
    const auto Bit = [](bool Value) { return Value ? QStringLiteral("1") : QStringLiteral("0"); };
    Protection->SetAttribute(QStringLiteral("watching"), Bit(Watching));
    Protection->SetAttribute(QStringLiteral("quarantine"), Bit(QuarantineWatchedFinds));
    Protection->SetAttribute(QStringLiteral("login"), Bit(StartAtLogin));
    if (!WatchedFoldersSet)
        Protection->SetAttribute(QStringLiteral("folders"), QStringLiteral("default"));
    for (const QString& Folder : WatchedFolders)
        Protection->AddChildElement("folder")->SetText(Folder);
}

void TOptions::WriteFile() const {
    if (FKeepDamagedFile)
        throw Exception(QStringLiteral("The settings file %1 is damaged and could not be set "
                                       "aside; it is kept as it is")
                            .arg(SettingsFile()));
    const IXmlDocument Document = CreateDocument("options", "1.0", QString());
    Document->DocumentElement()->AddChildElement("language")->SetText(Language);
    // Only a departure from the default is written: a file of default settings stays the one
    // older versions wrote, and they read it as it is.
    if (!AutoUpdate)
        Document->DocumentElement()->AddChildElement("autoUpdate")->SetText(QStringLiteral("0"));
    if (!ExcludedFolders.isEmpty()) {
        const IXmlElement Folders = Document->DocumentElement()->AddChildElement("excludedFolders");
        for (const QString& Folder : ExcludedFolders)
            Folders->AddChildElement("folder")->SetText(Folder);
    }
    if (ScheduleFrequency != u"off" || !ScheduleTargets.isEmpty()) {
        const IXmlElement Schedule = Document->DocumentElement()->AddChildElement("schedule");
        Schedule->SetAttribute(QStringLiteral("frequency"), ScheduleFrequency);
        Schedule->SetAttribute(QStringLiteral("day"), QString::number(ScheduleDay));
        Schedule->SetAttribute(QStringLiteral("time"), ScheduleTime);
        for (const QString& Target : ScheduleTargets)
            Schedule->AddChildElement("target")->SetText(Target);
    }
    WriteProtection(*Document->DocumentElement().Get());
    if (RemovableMedia != u"ask")
        Document->DocumentElement()->AddChildElement("removableMedia")->SetText(RemovableMedia);
    Document->SaveToFile(SettingsFile());
}

TOptions& GetOptions() {
    if (!TheOptions)
        TheOptions = std::make_unique<TOptions>();
    return *TheOptions;
}

void FreeOptions() {
    TheOptions.reset();
}
