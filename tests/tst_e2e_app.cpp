// labels: e2e xvfb
// The desktop application against the demo world, on a real X display, driven as a user drives it:
// store the demo credentials on the Git screen and clone, buy a single and a round-trip ticket in
// two tabs at once in Debian's Chromium (with its window), look at the evidence, save it as a ZIP,
// find both runs in the history, see a refused card end the run with errors, and run one script
// with two of the demo's test-data profiles, a tab each.
// The window is the program's own (the same screens, services, credential store and settings);
// only the repository address differs, since the demo servers listen on free ports here.
// SENDALUZ_SCREENSHOT_DIR set: pictures of the window are saved there along the way.
#include "platform/async_task.h"
#include "demo_world.h"
#include "private_keyring.h"
#include "script_picker_answers.h"
#include "test_support.h"

#include "models/config_model.h"
#include "models/test_profile.h"
#include "services/profile_service.h"
#include "widgets/profile_run_dialog.h"
#include "platform/zip_reader.h"
#include "providers/app_state_provider.h"
#include "screens/evidence_history_screen.h"
#include "screens/execution_screen.h"
#include "screens/git_settings_screen.h"
#include "screens/home_screen.h"
#include "services/config_service.h"
#include "ui/theme.h"
#include "widgets/evidence_folder_card.h"
#include "widgets/evidence_panel.h"
#include "widgets/execution_config_dialog.h"
#include "widgets/execution_tab_content.h"
#include "ui/notifications.h"
#include "widgets/save_file_dialog.h"
#include "widgets/thumbnail_tile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int cloneTimeoutMs = 5 * 60 * 1000;
constexpr int purchaseTimeoutMs = 6 * 60 * 1000;
constexpr int minimumScreenshots = 3;

QStringList fileNames(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names.append(QFileInfo(path).fileName());
    names.sort();
    return names;
}

} // namespace

class TestEndToEndApplication : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariable(TestSupport::keyringSessionVariable) != u"ok")
            QSKIP(qPrintable(u"no Secret Service: "_s + qEnvironmentVariable(TestSupport::keyringSessionVariable)));
        QVERIFY2(QGuiApplication::platformName() == u"xcb", "run this test under xvfb-run with the xcb platform");
        QVERIFY2(m_demo.startError().isEmpty(), qPrintable(m_demo.startError()));
        Theme::apply(*qApp);

        // The user's configuration points at the demo site; the browser keeps its window.
        ConfigService configService(m_applicationDir.path());
        ConfigModel config = configService.readConfig();
        config.url = m_demo.siteUrl();
        QVERIFY(!config.browser.headless);
        configService.writeConfig(config);

        m_state = std::make_unique<AppStateProvider>(
            AppServices::forApplication(m_applicationDir.path(), m_demo.repositoryUrl()));
        m_window = std::make_unique<QMainWindow>();
        m_window->setWindowTitle(u"Sendaluz - Bot QA"_s);
        m_home = new HomeScreen(*m_state, m_window.get());
        m_window->setCentralWidget(m_home);
        m_window->resize(1440, 900);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), TestSupport::eventTimeoutMs));
        AsyncTask::start(m_state->initialize(), m_state.get());
        QTRY_VERIFY(m_state->currentConfig());
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_state.reset();
    }

    void storesTheCredentialsAndClones()
    {
        openDestination(u"Git"_s);
        auto *screen = m_window->findChild<GitSettingsScreen *>();
        QVERIFY(screen);
        QTRY_VERIFY(screen->isLoaded());
        typeInto(screen->findChild<QLineEdit *>(u"usernameField"_s), m_demo.user());
        typeInto(screen->findChild<QLineEdit *>(u"tokenField"_s), m_demo.token());
        QTest::mouseClick(screen->findChild<QPushButton *>(u"saveButton"_s), Qt::LeftButton);
        QTRY_VERIFY(screen->hasStoredCredentials());
        QTRY_VERIFY(!screen->isBusy());

        auto *clone = screen->findChild<QPushButton *>(u"cloneButton"_s);
        QVERIFY(clone->isEnabled());
        QTest::mouseClick(clone, Qt::LeftButton);
        QTRY_VERIFY(screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), cloneTimeoutMs);
        QVERIFY2(screen->findChild<QLabel *>(u"repositoryStatusValue"_s)->text() == u"Clonado"_s,
                 qPrintable(screen->logLines().join(u'\n')));
        QCOMPARE(screen->currentBranch(), DemoWorld::branch());
        for (const QString &line : screen->logLines())
            QVERIFY2(!line.contains(m_demo.token()), "the token reached the log");
        saveScreenshot(u"e2e-git-cloned"_s);
    }

    void buysTwoTicketsAtOnce()
    {
        openDestination(u"Ejecutar"_s);
        ExecutionScreen *screen = executionScreen();
        // With no execution yet the screen asks for the first script at once.
        m_sencillo = addTab(screen, u"boletoSencillo.ts"_s, /*first=*/true);
        QVERIFY(!m_sencillo.isEmpty());
        clickRun(screen);
        m_redondo = addTab(screen, u"boletoRedondo.ts"_s, false);
        QVERIFY(!m_redondo.isEmpty());
        clickRun(screen);
        QTRY_COMPARE(statusOf(m_sencillo), ExecutionStatus::running); // both at once

        QTRY_VERIFY_WITH_TIMEOUT(statusOf(m_sencillo) != ExecutionStatus::running
                                     && statusOf(m_redondo) != ExecutionStatus::running,
                                 purchaseTimeoutMs);
        for (const QString &id : {m_sencillo, m_redondo}) {
            const ExecutionInstance *execution = m_state->getExecution(id);
            const QString log = execution->log().joinedLines();
            QVERIFY2(execution->status() == ExecutionStatus::completed, qPrintable(log));
            QVERIFY2(log.contains(u"✓ Ejecución completada exitosamente"_s), qPrintable(log));
            QVERIFY2(execution->screenshotCount() >= minimumScreenshots, qPrintable(log));
        }
        saveScreenshot(u"e2e-run-completed"_s);
    }

    void evidenceIsListedAndSavedAsZip()
    {
        ExecutionScreen *screen = executionScreen();
        for (const QString &id : {m_sencillo, m_redondo}) {
            screen->tabBar()->setCurrentIndex(screen->tabIds().indexOf(id));
            QTRY_COMPARE(screen->currentContent()->executionId(), id);
            auto *panel = screen->currentContent()->findChild<EvidencePanel *>();
            QVERIFY(panel);
            const ExecutionInstance *execution = m_state->getExecution(id);
            const QStringList onDisk = QDir(execution->evidencePath()).entryList({u"*.png"_s}, QDir::Files, QDir::Name);
            QCOMPARE(onDisk.size(), execution->screenshotCount());
            QTRY_COMPARE(fileNames(panel->imagePaths()), onDisk);
            QTRY_COMPARE(panel->findChildren<ThumbnailTile *>().size(), onDisk.size());

            const QString archive = m_applicationDir.filePath(execution->scriptName() + u".zip"_s);
            SaveFileDialog::setNextAnswer(archive);
            QTest::mouseClick(panel->findChild<QToolButton *>(u"downloadZipButton"_s), Qt::LeftButton);
            QTRY_COMPARE(Notifications::currentText(screen), u"ZIP guardado: "_s + QFileInfo(archive).fileName());
            QStringList inArchive = ZipReader(archive).entryNames();
            inArchive.sort();
            QCOMPARE(inArchive, onDisk);
        }
        saveScreenshot(u"e2e-evidence"_s);
    }

    void historyShowsBothRuns()
    {
        openDestination(u"Historial"_s);
        auto *history = m_window->findChild<EvidenceHistoryScreen *>();
        QVERIFY(history);
        QTRY_VERIFY(!history->isLoading());
        QTRY_COMPARE(history->folderCards().size(), 2);
        QStringList folders;
        for (const EvidenceFolderCard *card : history->folderCards()) {
            folders.append(QDir::cleanPath(card->folder().path()));
            QVERIFY(card->folder().imageCount() >= minimumScreenshots);
        }
        folders.sort();
        QStringList expected{QDir::cleanPath(m_state->getExecution(m_sencillo)->evidencePath()),
                             QDir::cleanPath(m_state->getExecution(m_redondo)->evidencePath())};
        expected.sort();
        QCOMPARE(folders, expected);

        // Opening a card shows its thumbnails.
        EvidenceFolderCard *card = history->folderCards().constFirst();
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 20));
        QTRY_VERIFY(card->isExpanded());
        QTRY_COMPARE(card->findChildren<ThumbnailTile *>().size(), card->folder().imageCount());
        saveScreenshot(u"e2e-history"_s);
    }

    void refusedCardEndsWithErrors()
    {
        openDestination(u"Ejecutar"_s);
        ExecutionScreen *screen = executionScreen();
        const QString id = addTab(screen, u"boletoSencillo.ts"_s, false);
        QVERIFY(!id.isEmpty());

        QTimer::singleShot(0, [] {
            auto *dialog = qobject_cast<ExecutionConfigDialog *>(TestSupport::frontDialog());
            if (!dialog)
                qFatal("the configuration dialog did not open");
            dialog->findChild<QLineEdit *>(u"cardNumber"_s)->setText(DemoWorld::refusedCardNumber());
            QTest::mouseClick(dialog->findChild<QPushButton *>(u"saveButton"_s), Qt::LeftButton);
        });
        QTest::mouseClick(screen->currentContent()->findChild<QToolButton *>(u"editConfigButton"_s), Qt::LeftButton);
        QCOMPARE(m_state->getExecution(id)->config().payment.cardNumber, DemoWorld::refusedCardNumber());

        clickRun(screen);
        QTRY_COMPARE(statusOf(id), ExecutionStatus::running);
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(id) != ExecutionStatus::running, purchaseTimeoutMs);
        const ExecutionInstance *execution = m_state->getExecution(id);
        const QString log = execution->log().joinedLines();
        QVERIFY2(log.contains(u"❌ Ejecución terminó con errores (código: "_s), qPrintable(log));
        QVERIFY2(log.contains(u"Pago rechazado"_s), qPrintable(log));
        // A refused purchase is a failed run, never a completed one.
        QCOMPARE(execution->status(), ExecutionStatus::failed);
        QVERIFY2(execution->errorMessage().value_or(QString()).startsWith(u"Ejecución terminó con errores (código: "_s),
                 qPrintable(execution->errorMessage().value_or(QString())));
        QVERIFY2(execution->screenshotCount() >= 1, qPrintable(log));
        auto *panel = screen->currentContent()->findChild<EvidencePanel *>();
        QTRY_COMPARE(panel->imagePaths().size(), execution->screenshotCount());
        saveScreenshot(u"e2e-refused-card"_s);
    }

    void runsOneScriptWithTwoProfiles()
    {
        // The shipped profiles, pointed at this test's demo site.
        const QDir shipped(QStringLiteral(SENDALUZ_SOURCE_DIR "/demo/perfiles"));
        for (const QString &file : shipped.entryList({u"*.json"_s}, QDir::Files)) {
            TestProfile profile = TestProfile::fromFileText(TestSupport::readFile(shipped.filePath(file)), file);
            profile.config.url = m_demo.siteUrl();
            m_state->profileService().saveProfile(profile.name, profile.config);
        }
        openDestination(u"Ejecutar"_s);
        ExecutionScreen *screen = executionScreen();
        QTRY_COMPARE(screen->tabIds().size(), m_state->executionCount());
        const int before = m_state->executionCount();
        TestSupport::answerNextDialog<ProfileRunDialog>([](ProfileRunDialog &dialog) {
            dialog.chooseScript(u"boletoSencillo"_s);
            dialog.checkProfile(u"tarjeta-aceptada"_s);
            dialog.checkProfile(u"tarjeta-rechazada"_s);
            QTest::mouseClick(dialog.findChild<QPushButton *>(u"openTabsButton"_s), Qt::LeftButton);
        });
        QTest::mouseClick(screen->findChild<QToolButton *>(u"runWithProfilesButton"_s), Qt::LeftButton);
        QTRY_COMPARE(screen->tabIds().size(), before + 2);
        const QString accepted = screen->tabIds().at(before);
        const QString refused = screen->tabIds().at(before + 1);
        QCOMPARE(m_state->getExecution(accepted)->profileName(), u"tarjeta-aceptada"_s);
        QCOMPARE(m_state->getExecution(refused)->profileName(), u"tarjeta-rechazada"_s);
        for (const QString &id : {refused, accepted}) {
            screen->tabBar()->setCurrentIndex(screen->tabIds().indexOf(id));
            QTRY_VERIFY(screen->currentContent() && screen->currentContent()->executionId() == id);
            clickRun(screen);
            QTRY_COMPARE(statusOf(id), ExecutionStatus::running);
        }
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(accepted) != ExecutionStatus::running && statusOf(refused) != ExecutionStatus::running,
                                 purchaseTimeoutMs);
        const QString acceptedLog = m_state->getExecution(accepted)->log().joinedLines();
        QVERIFY2(statusOf(accepted) == ExecutionStatus::completed, qPrintable(acceptedLog));
        QVERIFY2(acceptedLog.contains(u"Perfil: tarjeta-aceptada"_s), qPrintable(acceptedLog));
        const QString refusedLog = m_state->getExecution(refused)->log().joinedLines();
        QCOMPARE(statusOf(refused), ExecutionStatus::failed);
        QVERIFY2(refusedLog.contains(u"Pago rechazado"_s), qPrintable(refusedLog));
        auto *panel = screen->currentContent()->findChild<EvidencePanel *>();
        QTRY_COMPARE(panel->imagePaths().size(), m_state->getExecution(accepted)->screenshotCount());
        saveScreenshot(u"e2e-profiles"_s);
    }

private:
    void openDestination(const QString &label)
    {
        auto *button = m_home->findChild<QAbstractButton *>(u"nav_"_s + label);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    ExecutionScreen *executionScreen() const
    {
        auto *screen = m_window->findChild<ExecutionScreen *>();
        if (!screen)
            qFatal("the execution screen is not shown");
        return screen;
    }

    // Adds a tab for the script (the screen's first question, or the "+" button) and returns the
    // new execution's id, or nothing when no tab came.
    QString addTab(ExecutionScreen *screen, const QString &scriptFile, bool first)
    {
        // A screen just shown draws the tabs of the existing executions first.
        if (!QTest::qWaitFor([&] { return screen->tabIds().size() == m_state->executionCount(); }, TestSupport::eventTimeoutMs))
            return {};
        const QStringList before = screen->tabIds();
        ScriptPickerAnswers::chooseScriptFile(scriptFile);
        if (!first)
            QTest::mouseClick(screen->findChild<QToolButton *>(u"addExecutionButton"_s), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return screen->tabIds().size() == before.size() + 1; }, TestSupport::eventTimeoutMs))
            return {};
        const QString id = screen->tabIds().constLast();
        if (!QTest::qWaitFor([&] { return screen->currentContent() && screen->currentContent()->executionId() == id; },
                             TestSupport::eventTimeoutMs))
            return {};
        return id;
    }

    void clickRun(ExecutionScreen *screen)
    {
        auto *run = screen->currentContent()->findChild<QPushButton *>(u"runButton"_s);
        QVERIFY(run);
        QTRY_VERIFY(run->isEnabled()); // once the catalogue has been read
        QTest::mouseClick(run, Qt::LeftButton);
    }

    ExecutionStatus statusOf(const QString &id) const { return m_state->getExecution(id)->status(); }

    static void typeInto(QLineEdit *field, const QString &text)
    {
        QVERIFY(field);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QCOMPARE(field->text(), text);
    }

    void saveScreenshot(const QString &name) const
    {
        const QString folder = qEnvironmentVariable("SENDALUZ_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QTest::qWait(200); // the layouts and the frame that a user would see by now
            QDir().mkpath(folder);
            m_window->grab().save(QDir(folder).filePath(name + u".png"_s));
        }
    }

    DemoWorld m_demo;
    QTemporaryDir m_applicationDir;
    std::unique_ptr<AppStateProvider> m_state;
    std::unique_ptr<QMainWindow> m_window;
    HomeScreen *m_home = nullptr;
    QString m_sencillo;
    QString m_redondo;
};

int main(int argc, char **argv)
{
    return TestSupport::runTestsWithPrivateKeyring<TestEndToEndApplication, QApplication>(argc, argv);
}

#include "tst_e2e_app.moc"
