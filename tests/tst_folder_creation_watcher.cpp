// labels: unit
#include "platform/folder_creation_watcher.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Checks that a folder watcher hands its callback the full path of each file that appears after it
// started, once per file, first as the event loop delivers the notices and then through stop(),
// which collects the pending ones itself.
class TestFolderCreationWatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportsEachNewEntryOnce()
    {
        QTemporaryDir folder;
        // Made before the watcher exists, so neither its presence nor its rewriting below may be
        // reported.
        TestSupport::writeFile(folder.filePath(QStringLiteral("antes.png")), "x");
        QStringList reported;
        FolderCreationWatcher watcher(folder.path(), [&](const QString &path) { reported.append(path); });
        QVERIFY(watcher.isWatching());

        TestSupport::writeFile(folder.filePath(QStringLiteral("nueva.png")), "x");
        QTRY_COMPARE(reported, QStringList{folder.filePath(QStringLiteral("nueva.png"))});
        TestSupport::writeFile(folder.filePath(QStringLiteral("nueva.png")), "otra vez"); // rewritten in place
        TestSupport::writeFile(folder.filePath(QStringLiteral("antes.png")), "otra vez");
        TestSupport::writeFile(folder.filePath(QStringLiteral("otra.png")), "x");
        // otra.png is written after both rewrites, so waiting for it also gives their notices time
        // to arrive.
        QTRY_COMPARE(reported.size(), 2);
        watcher.stop();
        QCOMPARE(reported, QStringList({folder.filePath(QStringLiteral("nueva.png")), folder.filePath(QStringLiteral("otra.png"))}));
    }

    // A file made just before the stop, whose notice the event loop has not handled yet, still
    // counts; nothing made after the stop does.
    void stopReportsWhatTheSystemHasNotAnnouncedYet()
    {
        QTemporaryDir folder;
        QStringList reported;
        FolderCreationWatcher watcher(folder.path(), [&](const QString &path) { reported.append(path); });
        TestSupport::writeFile(folder.filePath(QStringLiteral("ultima.png")), "x");
        // No event loop runs between the write and this call, so stop() has to fetch the notice
        // itself.
        watcher.stop();
        QCOMPARE(reported, QStringList{folder.filePath(QStringLiteral("ultima.png"))});

        TestSupport::writeFile(folder.filePath(QStringLiteral("tarde.png")), "x");
        watcher.stop(); // a second stop changes nothing
        // Gives a late notice the chance to arrive before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(reported.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestFolderCreationWatcher)
#include "tst_folder_creation_watcher.moc"
