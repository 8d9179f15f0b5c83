// labels: unit
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/workspace_entry.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using TestSupport::writeFile;
using Kind = WorkspaceEntry::Kind;

// Makes the enum known to Qt's meta-type system, so that addColumn<Kind> and QFETCH(Kind, kind)
// can carry it through the data table of inspect().
Q_DECLARE_METATYPE(WorkspaceEntry::Kind)

class TestWorkspaceEntry : public QObject {
    Q_OBJECT

private:
    // A workspace with one of everything, and a folder outside it that links point into.
    QTemporaryDir m_workspace;
    // A temporary directory of its own, so it never lies below the workspace. The write test
    // compares its whole tree before and after to show that nothing got through a link.
    QTemporaryDir m_outside;

    // Empty when every link was made; else why not (not every Windows can make links).
    QString m_noLinks;

    // filePath() only joins the two parts: ".." segments and trailing separators stay in the
    // result, and the "parent segment" and "trailing separator" rows depend on that.
    QString inWorkspace(const QString &relative) const { return m_workspace.filePath(relative); }

    // Why a case cannot run here: it goes through a link that this system could not make.
    QString missingFixture(const QString &relative) const
    {
        if (m_noLinks.isEmpty())
            return {};
        // These are the four links that initTestCase() makes. A link added there has to be added
        // here too, or its cases fail instead of being skipped on a system that cannot make links.
        const QStringList links{QStringLiteral("evidencias/linked"), QStringLiteral("config.json"),
                                QStringLiteral("dangling.json"), QStringLiteral("Node")};
        // Matches the link itself or a path below it. The added '/' keeps whole names apart:
        // "Node/node" goes through "Node", while a name such as "Nodes" would not.
        for (const QString &link : links) {
            if (relative == link || relative.startsWith(link + u'/'))
                return m_noLinks;
        }
        // Paths that pass through no link still run on a system without links.
        return {};
    }

    // Records a failure instead of failing the test. A later success does not clear m_noLinks, so
    // one link that could not be made is enough to skip the cases that need links.
    void makeLink(const QString &target, const QString &link)
    {
        QString why;
        if (!TestSupport::makeLink(target, link, &why))
            m_noLinks = why;
    }

private Q_SLOTS:
    // Runs once, and the tests below share the tree it builds. "temp_configs" is not made here:
    // the tests use it as a missing folder until the write test creates it.
    void initTestCase()
    {
        writeFile(m_outside.filePath(QStringLiteral("secret/file.txt")), "outside");
        writeFile(inWorkspace(QStringLiteral("ScriptCompra/a.ts")), "ts");
        // mkpath() also creates "evidencias", the parent that the next link needs.
        QVERIFY(QDir().mkpath(inWorkspace(QStringLiteral("evidencias/run_1"))));
        makeLink(m_outside.filePath(QStringLiteral("secret")), inWorkspace(QStringLiteral("evidencias/linked")));
        makeLink(m_outside.filePath(QStringLiteral("secret/file.txt")), inWorkspace(QStringLiteral("config.json")));
        // The target is never created, which is what leaves this link dangling.
        makeLink(m_outside.filePath(QStringLiteral("nothing")), inWorkspace(QStringLiteral("dangling.json")));
        makeLink(m_outside.path(), inWorkspace(QStringLiteral("Node")));
#ifndef Q_OS_WIN // Windows has no FIFO in its file system
        // Opening a FIFO for writing blocks until a reader appears, so code that opened this one
        // blindly would hang the test rather than fail it.
        TestSupport::makeFifo(inWorkspace(QStringLiteral("evidencias/run_1/x.png")));
#endif
    }

    void inspect_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("where"); // relative to the workspace; empty: the path itself
        QTest::addColumn<bool>("outside");
        QTest::newRow("regular file") << "ScriptCompra/a.ts" << Kind::file << "" << false;
        QTest::newRow("folder") << "ScriptCompra" << Kind::folder << "" << false;
        // The reported piece comes back without the separator, so it differs from the path that
        // was passed in and has to be spelled out.
        QTest::newRow("folder with a trailing separator") << "ScriptCompra/" << Kind::folder << "ScriptCompra" << false;
        QTest::newRow("missing") << "ScriptCompra/b.ts" << Kind::missing << "" << false;
        // The walk stops at the first piece that is absent: "nowhere" is reported, not the file
        // below it.
        QTest::newRow("missing on the way") << "nowhere/b.ts" << Kind::missing << "nowhere" << false;
        // The link itself is described, not its target: the kind is link although a regular file
        // lies behind it, and outside stays false although that file is in the other folder.
        QTest::newRow("link to a file") << "config.json" << Kind::link << "" << false;
        QTest::newRow("dangling link") << "dangling.json" << Kind::link << "" << false;
        QTest::newRow("link to a folder") << "evidencias/linked" << Kind::link << "" << false;
        // file.txt does exist behind the link, yet the answer is the link, because the inspection
        // goes no further than that piece.
        QTest::newRow("file below a linked folder") << "evidencias/linked/file.txt" << Kind::link << "evidencias/linked" << false;
        QTest::newRow("runtime below a linked folder") << "Node/node" << Kind::link << "Node" << false;
#ifndef Q_OS_WIN
        QTest::newRow("fifo") << "evidencias/run_1/x.png" << Kind::special << "" << false;
#endif
        // The kind is that of the piece where the walk stopped, so a path below a.ts yields
        // Kind::file with a.ts as the place.
        QTest::newRow("below a file") << "ScriptCompra/a.ts/x" << Kind::file << "ScriptCompra/a.ts" << false;
        // The first ".." leads back to the workspace and the second to its parent, so x would be a
        // sibling of the workspace. The path is reported as it was given, with its ".." segments.
        QTest::newRow("parent segment") << "ScriptCompra/../../x" << Kind::missing << "ScriptCompra/../../x" << true;
    }

    void inspect()
    {
        QFETCH(QString, relative);
        QFETCH(Kind, kind);
        QFETCH(QString, where);
        QFETCH(bool, outside);
        if (const QString why = missingFixture(relative); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString path = inWorkspace(relative);
        const WorkspaceEntry::Inspection found = WorkspaceEntry::inspect(m_workspace.path(), path);
        QCOMPARE(found.kind, kind);
        QCOMPARE(found.where, where.isEmpty() ? path : inWorkspace(where));
        QCOMPARE(found.outside, outside);
        // The kind alone is not enough: "ScriptCompra/a.ts/x" yields Kind::file for a.ts, but the
        // path asked about is no file, so a row with another place expects false.
        QCOMPARE(WorkspaceEntry::isRealFile(m_workspace.path(), path), kind == Kind::file && where.isEmpty());
        // "ScriptCompra/" is the exception to that rule: its place differs from the path only by
        // the separator, so it still counts as the folder itself.
        QCOMPARE(WorkspaceEntry::isRealFolder(m_workspace.path(), path),
                 kind == Kind::folder && (where.isEmpty() || relative.endsWith(u'/')));
    }

    void pathsOutsideTheRootAreRefused()
    {
        const QString elsewhere = m_outside.filePath(QStringLiteral("secret/file.txt"));
        // This file exists and is a regular one; its position alone makes it outside.
        QVERIFY(WorkspaceEntry::inspect(m_workspace.path(), elsewhere).outside);
        // A sibling whose name starts like the workspace is not inside it.
        QVERIFY(WorkspaceEntry::inspect(m_workspace.path(), m_workspace.path() + QStringLiteral("-other/x")).outside);
        QVERIFY_THROWS_EXCEPTION(PlatformError, WorkspaceEntry::requireFile(m_workspace.path(), elsewhere));
    }

    void requireNamesTheOffendingPiece()
    {
        if (!m_noLinks.isEmpty())
            QSKIP(qPrintable(m_noLinks));
        const QString root = m_workspace.path();
        // Caught by hand because the message is examined as well, not just the type of the
        // exception.
        try {
            WorkspaceEntry::requireFolder(root, inWorkspace(QStringLiteral("evidencias/linked/deeper")));
            QFAIL("a path below a link was accepted");
        } catch (const PlatformError &error) {
            const QString text = errorText(error);
            QVERIFY2(text.contains(inWorkspace(QStringLiteral("evidencias/linked"))) && text.contains(QStringLiteral("enlace simbólico")),
                     qPrintable(text));
        }
        // These four calls pass by returning; a PlatformError would escape the test function and
        // fail it.
        WorkspaceEntry::requireFile(root, inWorkspace(QStringLiteral("ScriptCompra/a.ts")));
        WorkspaceEntry::requireFolder(root, inWorkspace(QStringLiteral("ScriptCompra")));
        // The parent folder is missing as well, so "missing" covers a gap anywhere on the way, not
        // only at the last piece.
        WorkspaceEntry::requireFileOrMissing(root, inWorkspace(QStringLiteral("temp_configs/config_a.json")));
        WorkspaceEntry::requireFolderOrMissing(root, inWorkspace(QStringLiteral("temp_configs")));
        // A dangling link is not a missing file: the link itself is there, and a write could
        // create its target.
        QVERIFY_THROWS_EXCEPTION(PlatformError, WorkspaceEntry::requireFileOrMissing(root, inWorkspace(QStringLiteral("dangling.json"))));
        QVERIFY_THROWS_EXCEPTION(PlatformError, WorkspaceEntry::requireFileOrMissing(root, inWorkspace(QStringLiteral("ScriptCompra"))));
        QVERIFY_THROWS_EXCEPTION(PlatformError, WorkspaceEntry::requireFolderOrMissing(root, inWorkspace(QStringLiteral("Node"))));
#ifndef Q_OS_WIN
        QVERIFY_THROWS_EXCEPTION(PlatformError, WorkspaceEntry::requireFile(root, inWorkspace(QStringLiteral("evidencias/run_1/x.png"))));
#endif
    }

    void linkProblemsListsOnlyLinksAndSpecialFiles()
    {
        if (!m_noLinks.isEmpty())
            QSKIP(qPrintable(m_noLinks));
        // The folder and the missing path among these five must add nothing to the list.
        const QStringList problems = WorkspaceEntry::linkProblems(
            m_workspace.path(), {inWorkspace(QStringLiteral("Node")), inWorkspace(QStringLiteral("Node/node")),
                                 inWorkspace(QStringLiteral("ScriptCompra")), inWorkspace(QStringLiteral("temp_configs")),
                                 inWorkspace(QStringLiteral("config.json"))});
        // Checked before the at() calls below, which need both entries to exist.
        QCOMPARE(problems.size(), 2); // Node once, for itself and what lies below it; config.json
        QVERIFY(problems.at(0).contains(inWorkspace(QStringLiteral("Node"))));
        QVERIFY(problems.at(1).contains(inWorkspace(QStringLiteral("config.json"))));
    }

    // What the program writes below its own folder (records, console files, reports, the
    // configuration and its copies) goes through these two: nothing is written through a link, on
    // the way or at the end, nor into a FIFO, and the refusal names the piece.
    void writesBelowTheRootNeverFollowALink_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("refusal"); // empty: written
        QTest::addColumn<QString>("where");   // the piece the refusal names
        QTest::newRow("link to a file outside") << "config.json" << "es un enlace simbólico" << "config.json";
        QTest::newRow("dangling link") << "dangling.json" << "es un enlace simbólico" << "dangling.json";
        QTest::newRow("below a linked folder") << "evidencias/linked/run.json" << "es un enlace simbólico" << "evidencias/linked";
#ifndef Q_OS_WIN
        QTest::newRow("fifo") << "evidencias/run_1/x.png" << "no es un archivo normal" << "evidencias/run_1/x.png";
#endif
        QTest::newRow("a folder in the file's place") << "ScriptCompra" << "es una carpeta" << "ScriptCompra";
        QTest::newRow("below a file") << "ScriptCompra/a.ts/run.json" << "es un archivo, no una carpeta" << "ScriptCompra/a.ts";
        // An empty place together with a refusal means that only the wording is checked, not the
        // piece it names.
        QTest::newRow("outside the root") << "ScriptCompra/../../fuera.txt" << "fuera del espacio de trabajo" << "";
        // Neither "temp_configs" nor "nuevo" exists yet, so this row depends on makeFolders.
        QTest::newRow("missing folders are made") << "temp_configs/nuevo/config_a.json" << "" << "";
    }

    void writesBelowTheRootNeverFollowALink()
    {
        QFETCH(QString, relative);
        QFETCH(QString, refusal);
        QFETCH(QString, where);
        if (const QString why = missingFixture(relative); !why.isEmpty())
            QSKIP(qPrintable(why));
        // Taken before the first attempt, so that a file created, changed or removed through a
        // link shows up in the comparison at the end.
        const QMap<QString, QByteArray> outsideBefore = TestSupport::treeBelow(m_outside.path());
        const QString path = inWorkspace(relative);
        FileIo::BelowOptions options;
        options.makeFolders = true;
        options.ownerOnly = true;
        // The order matters for the row that is written: the plain write leaves "nuevo" and the
        // append then adds "+", which gives the "nuevo+" expected below.
        for (const bool append : {false, true}) {
            QString failure;
            try {
                if (append) {
                    // Lives only in this block, so its destructor closes and flushes it before the
                    // content is read back.
                    QFile file;
                    FileIo::openForAppendBelow(file, m_workspace.path(), path, options);
                    QCOMPARE(file.write("+"), 1);
                } else {
                    FileIo::writeAllBelow(m_workspace.path(), path, "nuevo", options);
                }
            } catch (const PlatformError &error) {
                // Kept rather than judged here, so that one set of checks covers both ways of
                // writing; an empty text means the write went through.
                failure = errorText(error);
            }
            if (refusal.isEmpty()) {
                QVERIFY2(failure.isEmpty(), qPrintable(failure));
                continue;
            }
            QVERIFY2(failure.contains(refusal), qPrintable(failure));
            // The quotes make the match exact: 'evidencias/linked' with its closing quote is not
            // found in a message that names only evidencias/linked/run.json.
            if (!where.isEmpty())
                QVERIFY2(failure.contains(u'\'' + inWorkspace(where) + u'\''), qPrintable(failure));
        }
        QCOMPARE(TestSupport::treeBelow(m_outside.path()), outsideBefore);
        if (refusal.isEmpty()) {
            QCOMPARE(TestSupport::readFile(path), QByteArray("nuevo+"));
#ifndef Q_OS_WIN // Windows keeps no owner-only bits
            struct stat status;
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
            // The mask drops the file type bits from st_mode. 0600 is read and write for the owner
            // and nothing for group and others, as ownerOnly asks.
            QCOMPARE(status.st_mode & 0777, 0600u);
#endif
        }
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestWorkspaceEntry)
#include "tst_workspace_entry.moc"
