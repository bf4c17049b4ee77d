// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "HistoryExport.h"

#include <QStringList>

namespace {

// A cell a spreadsheet would read as a formula starts with one of these (OWASP's CSV injection
// advice): such a cell gets a leading apostrophe, which the spreadsheet shows as text. Virus
// names of third-party databases and file names are anybody's to choose.
bool ReadsAsFormula(const QString& Text) {
    static const QString Starts = QStringLiteral("=+-@\t\r");
    return !Text.isEmpty() && Starts.contains(Text.front());
}

QByteArray Field(const QString& Text) {
    QString Quoted = ReadsAsFormula(Text) ? u'\'' + Text : Text;
    Quoted.replace(u'"', QStringLiteral("\"\""));
    return '"' + Quoted.toUtf8() + '"';
}

QByteArray Row(const QStringList& Fields) {
    QByteArray Line;
    for (const QString& Text : Fields)
        Line += (Line.isEmpty() ? QByteArray() : QByteArray(",")) + Field(Text);
    return Line + "\r\n";
}

QString Time(const QDateTime& Time) {
    return Time.isValid() ? Time.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss") : QString();
}

} // namespace

QByteArray HistoryCsv(const QList<THistoryRun>& Runs,
                      const std::function<QList<THistoryFind>(int64_t Run)>& FindsOf) {
    QByteArray Csv = "\xEF\xBB\xBF" + Row({"Run", "Kind", "Started", "Ended", "Started by",
                                           "Targets", "Files", "Infected", "Errors", "Signatures",
                                           "Outcome", "Path", "Virus", "What became of it"});
    for (const THistoryRun& Run : Runs) {
        const QStringList Fields = {QString::number(Run.Id),
                                    Run.Kind,
                                    Time(Run.Started),
                                    Time(Run.Ended),
                                    Run.Origin,
                                    Run.Targets.join(u'\n'),
                                    QString::number(Run.Files),
                                    QString::number(Run.Infected),
                                    QString::number(Run.Errors),
                                    Run.Signatures,
                                    Run.Outcome};
        const QList<THistoryFind> Finds = FindsOf(Run.Id);
        if (Finds.isEmpty())
            Csv += Row(Fields + QStringList{QString(), QString(), QString()});
        for (const THistoryFind& Find : Finds)
            Csv += Row(Fields + QStringList{Find.Path, Find.Virus, Find.Fate});
    }
    return Csv;
}
