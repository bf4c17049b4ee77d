// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
// The window's side of removable media: a row in the target list while a medium is mounted,
// the scan of a medium as the user chose, and the end of that scan when the medium goes. The
// policy (what is a medium, what to offer) is TRemovableMedia's. Main thread only.

#include "Harkavel.h"
#include "Main.h"

#include "engine/uVirusScanner.h"
#include "platform/DebugOutput.h"
#include "platform/NativePath.h"
#include "protection/RemovableMedia.h"
#include "settings/GnuGetText.h"
#include "settings/Options.h"

#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QTreeWidget>

namespace {

// Marks the rows of mounted media; UserRole + 1 is the quick and full scan rows' target.
constexpr int MediumRole = Qt::UserRole + 2;

} // namespace

void TfrmClamAV::StartRemovableMedia() {
    FMedia = std::make_unique<TRemovableMedia>();
    FMedia->SetChoice(MediumChoiceFromWord(GetOptions().RemovableMedia));
    connect(FMedia.get(), &TRemovableMedia::MediumAdded, this,
            [this](const TMedium& Medium) { RunGuarded([&] { AddMediumRow(Medium); }); });
    connect(FMedia.get(), &TRemovableMedia::MediumRemoved, this,
            [this](const TMedium& Medium) { RunGuarded([&] { MediumGone(Medium); }); });
    connect(FMedia.get(), &TRemovableMedia::OfferScan, this,
            [this](const TMedium& Medium) { RunGuarded([&] { OfferMediumScan(Medium); }); });
    connect(FMedia.get(), &TRemovableMedia::OfferWithdrawn, this,
            [this](const TMedium& Medium) { emit NoticeWithdrawn(Medium.MountPoint); });
    connect(FMedia.get(), &TRemovableMedia::ScanDue, this, [this](const TMedium& Medium) {
        RunGuarded([&] { OpenTargets({{Medium.MountPoint}, {}}, history::FromRemovable); });
    });
    if (!FMedia->Start())
        HARKAVEL_DEBUG_LINE(QStringLiteral("Removable media not watched: ") + FMedia->ErrorText());
}

// "STICK: removable medium, 7.8 MB"
QString TfrmClamAV::MediumDescription(const TMedium& Medium) {
    const QString Size = QLocale(CurrentLanguage())
                             .formattedDataSize(Medium.Size, 1, QLocale::DataSizeTraditionalFormat);
    return Translate("%1: removable medium, %2").arg(Medium.Label, Size);
}

// A medium mounted at start is among the drives' rows already: that row becomes its own.
void TfrmClamAV::AddMediumRow(const TMedium& Medium) {
    const QList<QTreeWidgetItem*> Listed =
        lvBrowser->findItems(Medium.MountPoint, Qt::MatchExactly, 0);
    if (Listed.isEmpty())
        AddTargetRow(Medium.MountPoint, false);
    QTreeWidgetItem* Row = Listed.isEmpty()
                               ? lvBrowser->topLevelItem(lvBrowser->topLevelItemCount() - 1)
                               : Listed.first();
    Row->setText(1, MediumDescription(Medium));
    Row->setData(0, MediumRole, true);
    RequestOverview();
}

void TfrmClamAV::MediumGone(const TMedium& Medium) {
    for (int I = lvBrowser->topLevelItemCount() - 1; I >= 0; --I) {
        QTreeWidgetItem* Row = lvBrowser->topLevelItem(I);
        if (Row->data(0, MediumRole).toBool() && Row->text(0) == Medium.MountPoint)
            delete lvBrowser->takeTopLevelItem(I);
    }
    RequestOverview();
    FWaiting.Paths.removeIf([&](const QString& Path) { return LiesOnMedium(Path, Medium); });
    ShowWaitingTargets();
    if (FVirusScanner == nullptr || FMediumGone ||
        std::none_of(FScanRecord.Targets.begin(), FScanRecord.Targets.end(),
                     [&](const QString& Target) { return LiesOnMedium(Target, Medium); }))
        return;
    // What is left of the medium's scan cannot be read any more: the scan ends now, with one
    // row for all the files it did not reach rather than an error for each.
    FMediumGone = Medium;
    FVirusScanner->Stop();
    static const QIcon ErrorImage(QStringLiteral(":/images/error.png"));
    const int64_t NotReached = FilesNotReached(Medium, FVirusScanner->FilesReported());
    AddResultRow(Medium.MountPoint,
                 Translate("Not scanned: the medium was removed (%1 files not reached)")
                     .arg(QLocale(CurrentLanguage()).toString(qlonglong(NotReached))),
                 ErrorImage);
    ++FScanRecord.Errors;
}

// During a scan whose medium went: its files' errors are the removal's, told in one row.
bool TfrmClamAV::ErrorOfMediumGone(const QString& Path) const {
    return FMediumGone && LiesOnMedium(Path, *FMediumGone);
}
