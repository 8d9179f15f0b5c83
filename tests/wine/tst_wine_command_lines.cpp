// labels: wine
// The program's Windows command lines, run for real: launch.exe starts each line with
// CreateProcessW and argv.exe reports what Windows made of it, through the shell's
// CommandLineToArgvW and through the C runtime's argv.
#include "platform/command_lines.h"
#include "platform/windows_command_line.h"
#include "wine_session.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Values a branch, a URL, a path or a search text may hold, each meant as exactly one argument.
const QStringList hostileValues{
    QStringLiteral("with space"),
    QStringLiteral("  blanks around  "),
    QStringLiteral("tab\there"),
    QStringLiteral("say \"hi\""),
    QStringLiteral("\""),
    QStringLiteral("\"\""),
    QStringLiteral("C:\\dir\\"),
    QStringLiteral("C:\\dir with space\\\\"),
    QStringLiteral("\\\\server\\share\\"),
    QStringLiteral("\\"),
    QStringLiteral("a\\\"b"),
    QStringLiteral("a\\\\\"b c"),
    QStringLiteral("%PATH%"),
    QStringLiteral("100%"),
    QStringLiteral("^"),
    QStringLiteral("a^b ^^"),
    QStringLiteral("x & del /q *"),
    QStringLiteral("a|b"),
    QStringLiteral("<in >out"),
    QStringLiteral("José Ñandú çà"),
    QStringLiteral("emoji \U0001F68C"),
    QStringLiteral("-x"),
    QStringLiteral("--upload-pack=touch pwned"),
    QString(),
    QStringLiteral("a\"b\\\\"),
    QStringLiteral("line\nbreak"),
};

// One line to start: a line built by the program from its words, or a line written by hand whose
// words are whatever Windows makes of it.
struct LineCase {
    QString name;
    QString line;
    std::optional<QStringList> words;
};

} // namespace

class TestWineCommandLines : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WineSession> m_wine;
    QTemporaryDir m_folder;
    QString m_argvProgram; // argv.exe in a folder whose name needs quoting
    QList<LineCase> m_cases;
    QList<QJsonObject> m_reports; // what argv.exe received, one per case, in order

    void addBuilt(const QString &name, const CommandLine &command)
    {
        const CommandLine sent{m_argvProgram, command.arguments};
        m_cases.append({name, sent.toLine(), QStringList{sent.program} + sent.arguments});
    }

    void addHandWritten(const QString &name, const QString &tail)
    {
        m_cases.append({name, WindowsCommandLine::quote(m_argvProgram) + u' ' + tail, std::nullopt});
    }

    void addCases()
    {
        // The builder's lines, with the product's program swapped for argv.exe.
        for (const QString &value : hostileValues) {
            addBuilt(QStringLiteral("value: ") + (value.isEmpty() ? QStringLiteral("empty") : value),
                     {{}, {QStringLiteral("before"), value, QStringLiteral("after")}});
        }
        addBuilt(QStringLiteral("every value in one line"), {{}, hostileValues});
        addBuilt(QStringLiteral("two empty words"), {{}, {QString(), QString()}});
        const QString branch = QStringLiteral("a\"b\\\\");
        addBuilt(QStringLiteral("clone"), CommandLines::gitClone(branch, QStringLiteral("http://h/p a.git?x=1&y=%20"),
                                                                 QStringLiteral("C:\\Users\\José\\work space\\")));
        addBuilt(QStringLiteral("checkout"), CommandLines::gitCheckoutTracking(branch));
        addBuilt(QStringLiteral("branch name check"), CommandLines::gitCheckBranchName(QStringLiteral("-x & calc")));
        addBuilt(QStringLiteral("without credential helpers"),
                 CommandLines::withoutCredentialHelpers(CommandLines::gitCheckoutTracking(QStringLiteral("feature/ñ"))));
        addBuilt(QStringLiteral("fetch refspec"), CommandLines::gitConfigFetchAllBranches());
        addBuilt(QStringLiteral("ping"), CommandLines::ping(PlatformFlavor::windows, QStringLiteral("host & calc")));
        addBuilt(QStringLiteral("VPN query"), CommandLines::vpnAdapterQuery());
        addBuilt(QStringLiteral("open folder"),
                 CommandLines::openWithDesktop(PlatformFlavor::windows, QStringLiteral("C:/Users/José/evidencias/x y 50%/")));
        addBuilt(QStringLiteral("show file"),
                 CommandLines::showFileInFolder(PlatformFlavor::windows, QStringLiteral("C:\\Users\\José\\a & b.zip")));
        addBuilt(QStringLiteral("updater"), CommandLines::runUpdater(PlatformFlavor::windows, QStringLiteral("update_installer.bat")));
        // The TypeScript compiler's line: the launcher's path in quotes, then "tsc".
        m_cases.append({QStringLiteral("compiler line"), CommandLines::compileLine(m_argvProgram),
                        QStringList{m_argvProgram, QStringLiteral("tsc")}});

        // Lines the builder never makes.
        addHandWritten(QStringLiteral("plain words"), QStringLiteral("stash pop"));
        addHandWritten(QStringLiteral("escaped quotes"), QStringLiteral("a \\\"b\\\""));
        addHandWritten(QStringLiteral("backslashes before a closing quote"), QStringLiteral("a \"c:\\dir\\\\\" b"));
        addHandWritten(QStringLiteral("backslashes elsewhere"), QStringLiteral("a\\\\b c\\"));
        addHandWritten(QStringLiteral("three backslashes and a quote"), QStringLiteral("a\\\\\\\"b"));
        addHandWritten(QStringLiteral("doubled quote inside quotes"), QStringLiteral("\"a \"\"b\"\"\""));
        addHandWritten(QStringLiteral("tripled quote"), QStringLiteral("x \"a\"\"\"b"));
        addHandWritten(QStringLiteral("quotes inside a word"), QStringLiteral("a\"b c\"d e"));
        addHandWritten(QStringLiteral("empty quoted word"), QStringLiteral("a \"\" b"));
        addHandWritten(QStringLiteral("unclosed quote"), QStringLiteral("a \"b c"));
        addHandWritten(QStringLiteral("runs of blanks and tabs"), QStringLiteral("  a \t b  "));
    }

private Q_SLOTS:
    // Every line goes through one run of launch.exe: a start of Wine for each would take long.
    void initTestCase()
    {
        m_wine = std::make_unique<WineSession>();
        const QString folder = m_folder.filePath(QStringLiteral("helpers José 50%"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(WineSession::argvProgram(), folder + QStringLiteral("/argv.exe")));
        m_argvProgram = m_wine->windowsPath(folder) + QStringLiteral("\\argv.exe");
        addCases();

        QStringList lines;
        for (const LineCase &lineCase : m_cases)
            lines.append(lineCase.line);
        const WineSession::Run run = m_wine->launch(lines, m_folder.path());
        QVERIFY2(run.exitCode == 0, run.standardError);
        for (const QByteArray &json : run.standardOutput.split('\n')) {
            if (!json.trimmed().isEmpty())
                m_reports.append(WineSession::argvReport(json));
        }
        QCOMPARE(m_reports.size(), m_cases.size());
    }

    void cleanupTestCase() { m_wine.reset(); }

    // The builder's line reaches the program as the same words, however the runtime splits it
    // (the shell's CommandLineToArgvW or the C runtime's argv), and the program's own splitting
    // of a line agrees with Windows'.
    void linesArriveAsWindowsSplitsThem_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < m_cases.size(); ++i)
            QTest::newRow(qPrintable(m_cases.at(i).name)) << i;
    }

    void linesArriveAsWindowsSplitsThem()
    {
        QFETCH(int, index);
        const LineCase &lineCase = m_cases.at(index);
        const QJsonObject &report = m_reports.at(index);
        QVERIFY(!report.isEmpty());
        QCOMPARE(report.value(QLatin1String("commandLine")).toString(), lineCase.line);
        const QStringList shellWords = WineSession::words(report, "commandLineToArgvW");
        QCOMPARE(WindowsCommandLine::split(lineCase.line), shellWords);
        if (lineCase.words) {
            QCOMPARE(shellWords, *lineCase.words);
            QCOMPARE(WineSession::words(report, "crt"), *lineCase.words);
        }
    }
};

QTEST_GUILESS_MAIN(TestWineCommandLines)
#include "tst_wine_command_lines.moc"
