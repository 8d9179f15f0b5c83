// labels: unit
#include "platform/command_lines.h"
#include "platform/windows_command_line.h"
#include "platform/workspace_layout.h"

#include <QTest>

// Checks the workspace paths and command lines built for Windows and for Unix against literal
// expected values. The flavour is passed in as an argument, so both sets of expectations run on
// whichever platform builds the test. A CommandLine is compared as a program with its argument
// list, or as the single line that toLine makes of it. WindowsCommandLine closes the circle: split
// must recover from such a line, or from the output of join, the same words that went in.
class TestCommandLines : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void workspaceLayoutForBothFlavours()
    {
        // This root ends in a backslash and the Unix one below has no trailing separator; both
        // must give exactly one separator before "workspace".
        const WorkspaceLayout windows(QStringLiteral("C:\\QA\\"), PlatformFlavor::windows);
        QCOMPARE(windows.workspacePath(), QStringLiteral("C:\\QA\\workspace"));
        QCOMPARE(windows.nodeExecutablePath(), QStringLiteral("C:\\QA\\workspace\\Node\\node.exe"));
        QCOMPARE(windows.compilerLauncherPath(), QStringLiteral("C:\\QA\\workspace\\Node\\npx.cmd"));
        QCOMPARE(windows.scriptCompiledPath(QStringLiteral("boletoSencillo")),
                 QStringLiteral("C:\\QA\\workspace\\ScriptCompra\\boletoSencillo.js"));
        QCOMPARE(windows.tempConfigPath(QStringLiteral("3fa85f64")),
                 QStringLiteral("C:\\QA\\workspace\\temp_configs\\config_3fa85f64.json"));

        // GCC's GNU dialects predefine unix as a macro on Linux, so this name and
        // PlatformFlavor::unix need a strict standard mode, or the macro undefined, to compile.
        const WorkspaceLayout unix(QStringLiteral("/opt/qa"), PlatformFlavor::unix);
        QCOMPARE(unix.gitPath(), QStringLiteral("/opt/qa/workspace/.git"));
        QCOMPARE(unix.nodeExecutablePath(), QStringLiteral("/opt/qa/workspace/Node/node"));
        QCOMPARE(unix.compilerLauncherPath(), QStringLiteral("/opt/qa/workspace/Node/npx"));
        QCOMPARE(unix.configPath(), QStringLiteral("/opt/qa/workspace/config.json"));
        QCOMPARE(unix.evidenceRootPath(), QStringLiteral("/opt/qa/workspace/evidencias"));
    }

    void commandLinesForBothFlavours()
    {
        // The launcher path is quoted even without a blank in it, so the same form also holds for
        // a folder such as C:\Program Files.
        QCOMPARE(CommandLines::compileLine(QStringLiteral("C:\\QA\\workspace\\Node\\npx.cmd")),
                 QStringLiteral("\"C:\\QA\\workspace\\Node\\npx.cmd\" tsc"));
        // The Node.js folder goes in front because PATH is searched from left to right: the
        // workspace's copy must win over one installed on the machine. Only the separator differs,
        // ";" against ":".
        QCOMPARE(CommandLines::pathWithNode(PlatformFlavor::windows, QStringLiteral("C:\\N"), QStringLiteral("C:\\W")),
                 QStringLiteral("C:\\N;C:\\W"));
        QCOMPARE(CommandLines::pathWithNode(PlatformFlavor::unix, QStringLiteral("/n"), QStringLiteral("/usr/bin")),
                 QStringLiteral("/n:/usr/bin"));
        QCOMPARE(CommandLines::ping(PlatformFlavor::windows, QStringLiteral("gitlab.example")).toLine(),
                 QStringLiteral("ping -n 1 gitlab.example"));
        QCOMPARE(CommandLines::ping(PlatformFlavor::unix, QStringLiteral("gitlab.example")).toLine(),
                 QStringLiteral("ping -c 1 gitlab.example"));
        // Only the number of arguments is fixed here, so the text of the query can change without
        // touching this test.
        QCOMPARE(CommandLines::vpnAdapterQuery().arguments.size(), 2);
        // With -B git creates the branch or resets an existing one to origin/feature/x, so a local
        // branch left from before does not make the checkout fail.
        QCOMPARE(CommandLines::gitCheckoutTracking(QStringLiteral("feature/x")).arguments,
                 QStringList({"checkout", "-B", "feature/x", "origin/feature/x"}));
        // The input mixes both separators on purpose: explorer needs backslashes, so
        // "workspace/evidencias/a" must come out as "workspace\evidencias\a".
        QCOMPARE(CommandLines::openWithDesktop(PlatformFlavor::windows, QStringLiteral("C:\\QA\\workspace/evidencias/a")),
                 (CommandLine{"explorer", {"C:\\QA\\workspace\\evidencias\\a"}}));
        QCOMPARE(CommandLines::openWithDesktop(PlatformFlavor::unix, QStringLiteral("/ws/evidencias/a")),
                 (CommandLine{"xdg-open", {"/ws/evidencias/a"}}));
        QCOMPARE(CommandLines::showFileInFolder(PlatformFlavor::windows, QStringLiteral("C:\\e\\a.zip")),
                 (CommandLine{"explorer", {"/select,", "C:\\e\\a.zip"}}));
        // xdg-open has no way to select a file, so the folder that holds it is opened: /e/a.zip
        // becomes /e.
        QCOMPARE(CommandLines::showFileInFolder(PlatformFlavor::unix, QStringLiteral("/e/a.zip")),
                 (CommandLine{"xdg-open", {"/e"}}));
        // /d keeps cmd from running AutoRun commands of the registry, and /c ends it after the
        // script. The ".\" prefix ties the script to the working folder.
        QCOMPARE(CommandLines::runUpdater(PlatformFlavor::windows, QStringLiteral("update_installer.bat")),
                 (CommandLine{"cmd.exe", {"/d", "/c", ".\\update_installer.bat"}}));
        QCOMPARE(CommandLines::runUpdater(PlatformFlavor::unix, QStringLiteral("update_installer.sh")),
                 (CommandLine{"/bin/sh", {"./update_installer.sh"}}));
        // A name that looks like an option is handed on unchanged; the verdict on it is left to
        // git's own check.
        QCOMPARE(CommandLines::gitCheckBranchName(QStringLiteral("-x")),
                 (CommandLine{"git", {"check-ref-format", "--branch", "-x"}}));
        // The -c pair has to stand before the subcommand, since git would take it after "pull" as
        // an option of pull.
        QCOMPARE(CommandLines::withoutCredentialHelpers(CommandLines::gitPull()),
                 (CommandLine{"git", {"-c", "credential.helper=", "pull"}}));
    }

    // The updater's line holds no character that cmd reads specially: the installation folder is
    // the start's working folder, never text of the line.
    void updaterLineHoldsNothingCmdReads()
    {
        const QString line = CommandLines::runUpdater(PlatformFlavor::windows, QStringLiteral("update_installer.bat")).toLine();
        QCOMPARE(line, QStringLiteral("cmd.exe /d /c .\\update_installer.bat"));
        // The comparison above already fixes the text; this loop keeps the rule in force when
        // someone changes the expected line.
        for (const QChar special : QStringLiteral("\"&|<>()^%!"))
            QVERIFY2(!line.contains(special), qPrintable(line));
    }

    void valuesFromOutsideStayOneArgument()
    {
        // The name combines quotes, blanks, && and a final backslash. When the line is quoted,
        // that backslash stands right before the closing quote and must be doubled, or the quote
        // would count as text and the following words would merge into this one.
        const QString hostileBranch = QStringLiteral("x\" && del /q * & \"y z\\");
        const QString url = QStringLiteral("http://h/p a.git");
        const CommandLine clone = CommandLines::gitClone(hostileBranch, url, QStringLiteral("workspace"));
        QCOMPARE(clone.arguments,
                 QStringList({"clone", "--branch", hostileBranch, "--depth", "1", url, "workspace"}));
        // The line form splits back into exactly the same words.
        QCOMPARE(WindowsCommandLine::split(clone.toLine()), QStringList{"git"} + clone.arguments);
    }

    void windowsSplitting_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("plain") << "git stash pop" << QStringList{"git", "stash", "pop"};
        QTest::newRow("quotes group and vanish") << "\"C:\\Program Files\\npx.cmd\" tsc"
                                                 << QStringList{"C:\\Program Files\\npx.cmd", "tsc"};
        QTest::newRow("quoted refspec") << "git config remote.origin.fetch \"+refs/heads/*:refs/remotes/origin/*\""
                                        << QStringList{"git", "config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"};
        QTest::newRow("escaped quote") << "a \\\"b\\\"" << QStringList{"a", "\"b\""};
        QTest::newRow("backslashes before quote") << "a \"c:\\dir\\\\\" b" << QStringList{"a", "c:\\dir\\", "b"};
        QTest::newRow("backslashes kept elsewhere") << "a\\\\b c" << QStringList{"a\\\\b", "c"};
        // Inside quotes a doubled quote is one literal quote and does not close the group, so the
        // blank after the first a stays part of the single word.
        QTest::newRow("doubled quote inside quotes") << "\"a \"\"b\"\"\"" << QStringList{"a \"b\""};
        // The empty word must survive: dropping it would shift later arguments one place to the
        // left.
        QTest::newRow("empty quoted word") << "a \"\" b" << QStringList{"a", "", "b"};
        QTest::newRow("runs of blanks and tabs") << "  a \t b  " << QStringList{"a", "b"};
    }

    void windowsSplitting()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        QCOMPARE(WindowsCommandLine::split(line), words);
        // The words are compared after join, not the text, because join may quote differently from
        // the row's line.
        QCOMPARE(WindowsCommandLine::split(WindowsCommandLine::join(words)), words);
    }

    void vpnInterfaceNames()
    {
        // "MyVPN" and "openvpn-x" show that the letters count in either case and away from the
        // start of the name.
        for (const char *name : {"tun0", "tap1", "wg0", "ppp0", "MyVPN", "openvpn-x"})
            QVERIFY2(CommandLines::looksLikeVpnInterface(QLatin1String(name)), name);
        for (const char *name : {"eth0", "lo", "wlan0", "docker0", "veth12"})
            QVERIFY2(!CommandLines::looksLikeVpnInterface(QLatin1String(name)), name);
    }
};

// The main made here needs no display. The .moc include after it is required because a class with
// Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCommandLines)
#include "tst_command_lines.moc"
