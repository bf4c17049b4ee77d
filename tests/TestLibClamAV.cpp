// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The Harkavel developers
#include "engine/LibClamAV.h"
#include "platform/DebugOutput.h"
#include "support/TestSupport.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The five option words of a cl_scan_options, as plain fields so that each can be compared on its
// own.
struct TOptionSets {
    uint32_t General, Parse, Heuristic, Mail, Dev;
};

TOptionSets SetsOf(uint32_t Word) {
    // Each test converts a single word and compares all five words the conversion fills.
    const cl_scan_options O = ScanOptionsFromWord(Word);
    return {O.general, O.parse, O.heuristic, O.mail, O.dev};
}

// Captures what the process writes on stderr while it lives.
class TStderrCapture {
public:
    // stderr is flushed before dup2, so text buffered earlier still goes to the real stderr; the
    // saved descriptor lets Finish put it back. stderr stays redirected until Finish is called.
    TStderrCapture() {
        FFile.open();
        fflush(stderr);
        FSaved = dup(STDERR_FILENO);
        dup2(FFile.handle(), STDERR_FILENO);
    }
    // The flush moves buffered text into the file before stderr is restored; the read starts from
    // the file's beginning.
    QByteArray Finish() {
        fflush(stderr);
        dup2(FSaved, STDERR_FILENO);
        close(FSaved);
        FFile.seek(0);
        return FFile.readAll();
    }

private:
    QTemporaryFile FFile;
    // -1 until the constructor has saved the real stderr.
    int FSaved = -1;
};

} // namespace

class TestLibClamAV : public QObject {
    Q_OBJECT
private slots:
    void MapsEachOptionBit_data();
    void MapsEachOptionBit();
    void LeavesUnlistedBitsOff();
    void DefaultWordTurnsOnExactlyTheDesignedFeatures();
    void SetsTheScanLimitsOnTheEngine();
    void RoutesLibraryWarningsToTheDebugOutput();
    void ShowsTheDiagnosticsUnderTheReadmesRule_data();
    void ShowsTheDiagnosticsUnderTheReadmesRule();
};

// One row per mapped bit of the word; for example 0x200 turns on the general heuristics and
// nothing in the parse or heuristic words.
void TestLibClamAV::MapsEachOptionBit_data() {
    QTest::addColumn<uint32_t>("Bit");
    QTest::addColumn<uint32_t>("General");
    QTest::addColumn<uint32_t>("Parse");
    QTest::addColumn<uint32_t>("Heuristic");
    QTest::newRow("archive") << 0x1u << 0u << uint32_t(CL_SCAN_PARSE_ARCHIVE) << 0u;
    QTest::newRow("mail") << 0x2u << 0u << uint32_t(CL_SCAN_PARSE_MAIL) << 0u;
    QTest::newRow("ole2") << 0x4u << 0u << uint32_t(CL_SCAN_PARSE_OLE2) << 0u;
    QTest::newRow("html") << 0x10u << 0u << uint32_t(CL_SCAN_PARSE_HTML) << 0u;
    QTest::newRow("pe") << 0x20u << 0u << uint32_t(CL_SCAN_PARSE_PE) << 0u;
    QTest::newRow("algorithmic") << 0x200u << uint32_t(CL_SCAN_GENERAL_HEURISTICS) << 0u << 0u;
    QTest::newRow("pdf") << 0x4000u << 0u << uint32_t(CL_SCAN_PARSE_PDF) << 0u;
    QTest::newRow("structured") << 0x8000u << 0u << 0u << uint32_t(CL_SCAN_HEURISTIC_STRUCTURED);
    QTest::newRow("ssn normal") << 0x10000u << 0u << 0u
                                << uint32_t(CL_SCAN_HEURISTIC_STRUCTURED_SSN_NORMAL);
    QTest::newRow("ssn stripped") << 0x20000u << 0u << 0u
                                  << uint32_t(CL_SCAN_HEURISTIC_STRUCTURED_SSN_STRIPPED);
}

void TestLibClamAV::MapsEachOptionBit() {
    QFETCH(uint32_t, Bit);
    QFETCH(uint32_t, General);
    QFETCH(uint32_t, Parse);
    QFETCH(uint32_t, Heuristic);
    const TOptionSets Sets = SetsOf(Bit);
    QCOMPARE(Sets.General, General);
    QCOMPARE(Sets.Parse, Parse);
    QCOMPARE(Sets.Heuristic, Heuristic);
    // No listed bit reaches the mail or dev words.
    QCOMPARE(Sets.Mail, 0u);
    QCOMPARE(Sets.Dev, 0u);
}

void TestLibClamAV::LeavesUnlistedBitsOff() {
    // 0x38000 is the three structured bits of the table, 0x8000, 0x10000 and 0x20000; every other
    // single bit of the 32 must map to nothing, for example 0x8 gives all five words 0.
    const uint32_t Listed = 0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x200 | 0x4000 | 0x38000;
    for (int Bit = 0; Bit < 32; ++Bit) {
        const uint32_t Word = 1u << Bit;
        if (Word & Listed)
            continue;
        const TOptionSets Sets = SetsOf(Word);
        QVERIFY2(Sets.General == 0 && Sets.Parse == 0 && Sets.Heuristic == 0 && Sets.Mail == 0 &&
                     Sets.Dev == 0,
                 qPrintable(QString("bit 0x%1").arg(Word, 0, 16)));
    }
}

void TestLibClamAV::DefaultWordTurnsOnExactlyTheDesignedFeatures() {
    // 0x4237 is the bits 0x1, 0x2, 0x4, 0x10, 0x20, 0x200 and 0x4000: archive, mail, OLE2, HTML,
    // PE, algorithmic and PDF in the table above.
    const TOptionSets Sets = SetsOf(0x4237 & ~0x38000u);
    QCOMPARE(Sets.Parse, uint32_t(CL_SCAN_PARSE_ARCHIVE | CL_SCAN_PARSE_MAIL | CL_SCAN_PARSE_OLE2 |
                                  CL_SCAN_PARSE_HTML | CL_SCAN_PARSE_PE | CL_SCAN_PARSE_PDF));
    QCOMPARE(Sets.General, uint32_t(CL_SCAN_GENERAL_HEURISTICS));
    QCOMPARE(Sets.Heuristic, 0u);
    // ELF, SWF, XML documents, HWP3, OneNote and images stay off.
    QCOMPARE(Sets.Parse & uint32_t(CL_SCAN_PARSE_ELF | CL_SCAN_PARSE_SWF | CL_SCAN_PARSE_XMLDOCS |
                                   CL_SCAN_PARSE_HWP3 | CL_SCAN_PARSE_ONENOTE |
                                   CL_SCAN_PARSE_IMAGE | CL_SCAN_PARSE_IMAGE_FUZZY_HASH),
             0u);
}

// The engine's own limits, as clamscan scans: smaller ones reported unscanned files clean.
void TestLibClamAV::SetsTheScanLimitsOnTheEngine() {
    // cl_init must come before the first engine is made.
    QCOMPARE(cl_init(CL_INIT_DEFAULT), CL_SUCCESS);
    cl_engine* Engine = cl_engine_new();
    // The guard frees the engine even when a QCOMPARE below returns early.
    const auto Free = qScopeGuard([Engine] { cl_engine_free(Engine); });
    QCOMPARE(SetScanLimits(Engine), CL_SUCCESS);
    // 400LL << 20 is 400 MiB of scanned data in all; the file limit below is 100 MiB.
    QCOMPARE(cl_engine_get_num(Engine, CL_ENGINE_MAX_SCANSIZE, nullptr), 400LL << 20);
    QCOMPARE(cl_engine_get_num(Engine, CL_ENGINE_MAX_FILESIZE, nullptr), 100LL << 20);
    QCOMPARE(cl_engine_get_num(Engine, CL_ENGINE_MAX_RECURSION, nullptr), 17LL);
    QCOMPARE(cl_engine_get_num(Engine, CL_ENGINE_MAX_FILES, nullptr), 10000LL);
    QCOMPARE(cl_engine_get_num(Engine, CL_ENGINE_MAX_SCANTIME, nullptr), 120000LL);
    QCOMPARE(cl_engine_get_num(Engine, CL_ENGINE_MIN_CC_COUNT, nullptr), 100LL);
    QCOMPARE(cl_engine_get_num(Engine, CL_ENGINE_MIN_SSN_COUNT, nullptr), 100LL);
    // They are libclamav's defaults: a new engine has them already.
    cl_engine* Fresh = cl_engine_new();
    // Only the five size, count, depth and time limits are compared with a new engine; the two
    // minimum counts are checked by value alone.
    for (const cl_engine_field Field :
         {CL_ENGINE_MAX_SCANSIZE, CL_ENGINE_MAX_FILESIZE, CL_ENGINE_MAX_RECURSION,
          CL_ENGINE_MAX_FILES, CL_ENGINE_MAX_SCANTIME})
        QCOMPARE(cl_engine_get_num(Engine, Field, nullptr),
                 cl_engine_get_num(Fresh, Field, nullptr));
    cl_engine_free(Fresh);
}

void TestLibClamAV::RoutesLibraryWarningsToTheDebugOutput() {
    QTemporaryDir Folder;
    // A database file with a line that is no signature, so that the load fails with CL_EMALFDB and
    // the library reports it.
    QVERIFY(support::WriteFile(Folder.path() + "/broken.hdb", "this is no signature\n"));
    QStringList Lines;
    // The sink and the routing are set up before cl_init, so every message from the load goes
    // through them.
    SetDebugOutputSink([&Lines](const QString& Text) { Lines << Text; });
    RouteEngineMessages();

    // Capturing from before cl_init, anything the library still printed on stderr would show up in
    // Printed.
    TStderrCapture Stderr;
    QCOMPARE(cl_init(CL_INIT_DEFAULT), CL_SUCCESS);
    cl_engine* Engine = cl_engine_new();
    unsigned int Count = 0;
    const int Status =
        cl_load(QFile::encodeName(Folder.path()).constData(), Engine, &Count, DatabaseOptions);
    cl_engine_free(Engine);
    // Finished before any check, so a failing QCOMPARE cannot leave stderr redirected.
    const QByteArray Printed = Stderr.Finish();
    // Cleared here because the sink refers to Lines, which ends with this test.
    SetDebugOutputSink(nullptr);

    QCOMPARE(Status, int(CL_EMALFDB));
    // The library's text reaches the debug output and not stderr.
    QVERIFY2(!Lines.filter("LibClamAV").isEmpty(), qPrintable(Lines.join('\n')));
    QVERIFY2(!Printed.contains("LibClamAV"), Printed.constData());
    QCOMPARE(EngineErrorText(CL_EMALFDB), QString("Malformed database"));
}

// The switch README names, given as QT_LOGGING_RULES gives it; Qt reads a rule's last part as
// the message type when it names one.
void TestLibClamAV::ShowsTheDiagnosticsUnderTheReadmesRule_data() {
    QTest::addColumn<QString>("Rules");
    QTest::addColumn<bool>("Shown");
    // The category's debug type, named in full; the second row turns on every type of the
    // category.
    QTest::newRow("README's switch") << "harkavel.debug=true" << true;
    QTest::newRow("every message of ours") << "harkavel=true" << true;
    QTest::newRow("no rule") << "" << false;
}

void TestLibClamAV::ShowsTheDiagnosticsUnderTheReadmesRule() {
    QFETCH(QString, Rules);
    QFETCH(bool, Shown);
    // Static because the handler below is a plain function pointer: a lambda without captures,
    // which can reach only a static list.
    static QStringList Heard;
    Heard.clear();
    QLoggingCategory::setFilterRules(Rules);
    const QtMessageHandler Previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& Text) { Heard << Text; });
    OutputDebugString("a diagnostic line");
    // The previous handler is restored before the comparison so that the test's own messages are
    // not swallowed.
    qInstallMessageHandler(Previous);
    // An empty rule set gives the defaults back for the following rows.
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(Heard.contains("a diagnostic line"), Shown);
}

// No GUI application: only engine calls and message routing are tested.
QTEST_GUILESS_MAIN(TestLibClamAV)
#include "TestLibClamAV.moc"
