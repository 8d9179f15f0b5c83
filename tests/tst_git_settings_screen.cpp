// labels: gui
#include "app_state_fixture.h"
#include "git_test_bed.h"
#include "memory_credential_store.h"
#include "test_support.h"

#include "platform/preference_store.h"
#include "screens/git_settings_screen.h"
#include "services/git_service.h"
#include "services/script_executor_service.h"
#include "widgets/branch_dialog.h"
#include "ui/busy_spinner.h"
#include "widgets/git_log_view.h"
#include "ui/notifications.h"
#include "widgets/token_instructions_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using TestSupport::runTask;
using Tone = GitLogView::Tone;

namespace {

constexpr int operationTimeoutMs = 120'000;
const QString mainBranch = QLatin1String(GitFixtures::mainBranch);
const QString wrongToken = QStringLiteral("glpat-Incorrecto-0a1b2c3d4e");

AppStateFixture::Options optionsFor(const GitTestBed &bed)
{
    AppStateFixture::Options options;
    options.repositoryUrl = bed.repositoryUrl();
    return options;
}

// One Git screen in a window of the usual small size, over a state whose GitService talks to
// the test bed's server and keeps its credentials in the fixture's memory store.
class ScreenRig {
public:
    explicit ScreenRig(const GitTestBed &bed) : m_fixture(optionsFor(bed))
    {
        m_window.resize(1024, 700);
        new QVBoxLayout(&m_window);
    }

    AppStateProvider &state() { return m_fixture.state(); }
    GitService &git() { return m_fixture.state().gitService(); }
    AppStateFixture &fixture() { return m_fixture; }
    QWidget &window() { return m_window; }
    GitSettingsScreen *screen() { return m_screen; }

    void storeCredentials(const QString &token = GitTestBed::token())
    {
        runTask(m_fixture.credentials().write(GitService::usernameKey(), GitTestBed::username()));
        runTask(m_fixture.credentials().write(GitService::passwordKey(), token));
    }

    GitSettingsScreen *open()
    {
        m_screen = new GitSettingsScreen(m_fixture.state(), &m_window);
        m_window.layout()->addWidget(m_screen);
        m_window.show();
        return m_screen;
    }

    // The main window drops the screen when the user goes to another section.
    void leave()
    {
        delete m_screen;
        m_screen = nullptr;
    }

    template <typename T>
    T *find(const QString &name)
    {
        return m_screen->findChild<T *>(name);
    }
    QString text(const QString &labelName) { return find<QLabel>(labelName)->text(); }

    QString notification() { return Notifications::currentText(&m_window); }
    QString notificationKind()
    {
        auto *frame = m_window.findChild<QFrame *>(QStringLiteral("notification"), Qt::FindDirectChildrenOnly);
        return frame ? frame->property("kind").toString() : QString();
    }

private:
    AppStateFixture m_fixture;
    QWidget m_window;
    GitSettingsScreen *m_screen = nullptr;
};

// Answers the next modal dialog once it is shown.
void whenDialogOpens(std::function<void(QWidget *)> answer)
{
    QTimer::singleShot(0, qApp, [answer = std::move(answer)] {
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        answer(dialog);
    });
}

void answerBranchDialog(const std::optional<QString> &branch, QString *offered = nullptr)
{
    whenDialogOpens([branch, offered](QWidget *dialog) {
        QVERIFY(qobject_cast<BranchDialog *>(dialog));
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("branchName"));
        if (offered)
            *offered = field->text();
        if (!branch) {
            dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
            return;
        }
        field->setText(*branch);
        dialog->findChild<QPushButton *>(QStringLiteral("changeButton"))->click();
    });
}

void verifyColours(const GitSettingsScreen &screen)
{
    const auto *view = screen.findChild<GitLogView *>(QStringLiteral("gitLog"));
    QCOMPARE(view->lineCount(), screen.logLines().size());
    for (int i = 0; i < view->lineCount(); ++i) {
        QCOMPARE(view->lineText(i), screen.logLines().at(i));
        QCOMPARE(view->lineColor(i), GitLogView::colorOf(GitLogView::toneOf(view->lineText(i))));
    }
}

} // namespace

class TestGitSettingsScreen : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<GitTestBed> m_bed;

    // Clones through the screen's button and waits for the outcome.
    void cloneThroughScreen(ScreenRig &rig)
    {
        rig.find<QPushButton>(QStringLiteral("cloneButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.screen()->isBusy(), operationTimeoutMs);
        QVERIFY2(rig.state().isRepositoryCloned(), qPrintable(rig.screen()->logLines().join(u'\n')));
    }

private Q_SLOTS:
    void initTestCase() { m_bed = std::make_unique<GitTestBed>(); }
    void init() { m_bed->reset(); }

    void loadsTheRememberedBranch_data()
    {
        QTest::addColumn<std::optional<QString>>("remembered");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<std::optional<QString>>("storedAfter");
        QTest::newRow("never remembered") << std::optional<QString>() << mainBranch << std::optional<QString>();
        QTest::newRow("master") << std::optional<QString>(QStringLiteral("master")) << mainBranch
                                << std::optional<QString>(mainBranch);
        QTest::newRow("empty") << std::optional<QString>(QString()) << mainBranch << std::optional<QString>(mainBranch);
        QTest::newRow("develop") << std::optional<QString>(QStringLiteral("develop")) << QStringLiteral("develop")
                                 << std::optional<QString>(QStringLiteral("develop"));
    }

    void loadsTheRememberedBranch()
    {
        QFETCH(std::optional<QString>, remembered);
        QFETCH(QString, shown);
        QFETCH(std::optional<QString>, storedAfter);
        ScreenRig rig(*m_bed);
        if (remembered)
            rig.git().saveBranch(*remembered);
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());
        QCOMPARE(rig.find<QLineEdit>(QStringLiteral("branchField"))->text(), shown);
        QCOMPARE(screen->currentBranch(), shown);
        QCOMPARE(PreferenceStore().value(GitService::branchKey()), storedAfter);

        // Without stored credentials nothing is filled in and nothing can be cloned.
        QVERIFY(!screen->hasStoredCredentials());
        QVERIFY(rig.find<QLineEdit>(QStringLiteral("usernameField"))->text().isEmpty());
        QVERIFY(rig.find<QWidget>(QStringLiteral("credentialsChip"))->isHidden());
        QVERIFY(!rig.find<QPushButton>(QStringLiteral("cloneButton"))->isEnabled());
        QCOMPARE(rig.text(QStringLiteral("repositoryStatusValue")), QStringLiteral("No clonado"));
        QVERIFY(rig.find<QWidget>(QStringLiteral("currentBranchValueRow"))->isHidden());
        QVERIFY(rig.find<QWidget>(QStringLiteral("logCard"))->isHidden());
        QCOMPARE(rig.text(QStringLiteral("repositoryUrlValue")), m_bed->repositoryUrl());
        QCOMPARE(rig.text(QStringLiteral("branchHelp")), QStringLiteral("Rama a clonar/usar (recomendado: ") + mainBranch + u')');
    }

    void storedTokenStaysHidden()
    {
        ScreenRig rig(*m_bed);
        rig.storeCredentials();
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());
        auto *token = rig.find<QLineEdit>(QStringLiteral("tokenField"));
        QCOMPARE(rig.find<QLineEdit>(QStringLiteral("usernameField"))->text(), GitTestBed::username());
        QCOMPARE(token->text(), GitTestBed::token());
        QCOMPARE(token->echoMode(), QLineEdit::Password);
        QVERIFY(!token->displayText().contains(QLatin1String("glpat")));
        QCOMPARE(token->placeholderText(), QStringLiteral("glpat-xxxxxxxxxxxxxxxxxxxx"));
        QVERIFY(screen->hasStoredCredentials());
        QVERIFY(rig.find<QWidget>(QStringLiteral("credentialsChip"))->isVisible());
        QVERIFY(rig.find<QPushButton>(QStringLiteral("cloneButton"))->isEnabled());

        const auto widgets = rig.window().findChildren<QWidget *>();
        for (const QWidget *widget : widgets) {
            QVERIFY(!widget->toolTip().contains(GitTestBed::token()));
            QVERIFY(!widget->accessibleName().contains(GitTestBed::token()));
        }

        // Should a message from outside ever echo the token, the screen does not show it.
        screen->addLog(QStringLiteral("fatal: could not read Password for 'http://x': ") + GitTestBed::token());
        QVERIFY(!screen->logLines().constLast().contains(GitTestBed::token()));
        QVERIFY(!rig.find<GitLogView>(QStringLiteral("gitLog"))->toPlainText().contains(GitTestBed::token()));
        screen->showError(QStringLiteral("Error: ") + GitTestBed::token());
        QVERIFY(!rig.notification().isEmpty());
        QVERIFY(!rig.notification().contains(GitTestBed::token()));
    }

    void saveCredentials_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<bool>("saved");
        QTest::newRow("no user name") << QString() << GitTestBed::token() << mainBranch << false;
        QTest::newRow("no token") << GitTestBed::username() << QString() << mainBranch << false;
        QTest::newRow("branch stored as typed") << GitTestBed::username() << GitTestBed::token()
                                                << QStringLiteral("master") << true;
        // Fields are not trimmed: blanks are a value.
        QTest::newRow("blanks") << QStringLiteral(" ") << QStringLiteral(" ") << QStringLiteral(" develop ") << true;
    }

    void saveCredentials()
    {
        QFETCH(QString, username);
        QFETCH(QString, token);
        QFETCH(QString, branch);
        QFETCH(bool, saved);
        ScreenRig rig(*m_bed);
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());
        rig.find<QLineEdit>(QStringLiteral("usernameField"))->setText(username);
        rig.find<QLineEdit>(QStringLiteral("tokenField"))->setText(token);
        rig.find<QLineEdit>(QStringLiteral("branchField"))->setText(branch);
        rig.find<QPushButton>(QStringLiteral("saveButton"))->click();
        QTRY_VERIFY(!screen->isBusy());

        if (!saved) {
            QCOMPARE(rig.notification(), QStringLiteral("Por favor ingresa usuario y contraseña"));
            QCOMPARE(rig.notificationKind(), QStringLiteral("error"));
            QVERIFY(rig.fixture().credentials().entries().isEmpty());
            QVERIFY(!screen->hasStoredCredentials());
            return;
        }
        QCOMPARE(rig.notification(), QStringLiteral("Credenciales guardadas exitosamente"));
        QCOMPARE(rig.notificationKind(), QStringLiteral("success"));
        QCOMPARE(rig.fixture().credentials().writtenKeys(), (QStringList{GitService::usernameKey(), GitService::passwordKey()}));
        QCOMPARE(rig.fixture().credentials().entries().value(GitService::passwordKey()), token);
        QCOMPARE(PreferenceStore().value(GitService::branchKey()), std::optional<QString>(branch));
        QCOMPARE(screen->currentBranch(), branch);
        QVERIFY(screen->hasStoredCredentials());
        QVERIFY(rig.find<QWidget>(QStringLiteral("credentialsChip"))->isVisible());
        QVERIFY(rig.find<QPushButton>(QStringLiteral("cloneButton"))->isEnabled());
        QVERIFY(screen->logLines().isEmpty());
        QVERIFY(!rig.notification().contains(GitTestBed::token()));
    }

    void operationsNeedTheirPrerequisites()
    {
        ScreenRig rig(*m_bed);
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());
        QVERIFY(!rig.find<QPushButton>(QStringLiteral("pullButton"))->isEnabled());
        QVERIFY(!rig.find<QPushButton>(QStringLiteral("branchButton"))->isEnabled());
        screen->cloneRepository();
        QCOMPARE(rig.notification(), QStringLiteral("Primero configura las credenciales de Git"));
        screen->pullRepository();
        QCOMPARE(rig.notification(), QStringLiteral("Primero debes clonar el repositorio"));
        Notifications::info(&rig.window(), QStringLiteral("otra"));
        screen->changeBranch(); // no dialog opens
        QCOMPARE(rig.notification(), QStringLiteral("Primero debes clonar el repositorio"));
        QVERIFY(!screen->isBusy());
        QVERIFY(screen->logLines().isEmpty());
    }

    void cloneSucceeds_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("branch");
        QTest::newRow("empty field") << QString() << mainBranch;
        QTest::newRow("master") << QStringLiteral("master") << mainBranch;
        QTest::newRow("develop, blanks around") << QStringLiteral("  develop ") << QStringLiteral("develop");
    }

    void cloneSucceeds()
    {
        QFETCH(QString, field);
        QFETCH(QString, branch);
        ScreenRig rig(*m_bed);
        rig.storeCredentials();
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());
        rig.find<QLineEdit>(QStringLiteral("branchField"))->setText(field);
        rig.find<QPushButton>(QStringLiteral("cloneButton"))->click();

        // While it runs, the four operation buttons wait; the rest stays usable.
        QVERIFY(screen->isBusy());
        for (const char *name : {"saveButton", "cloneButton", "pullButton", "branchButton"})
            QVERIFY2(!rig.find<QPushButton>(QLatin1String(name))->isEnabled(), name);
        QVERIFY(rig.find<QPushButton>(QStringLiteral("tokenHelpButton"))->isEnabled());
        QVERIFY(rig.find<QToolButton>(QStringLiteral("restoreBranchButton"))->isEnabled());
        QVERIFY(rig.find<BusySpinner>(QStringLiteral("busyIndicator"))->isVisible());
        QTRY_VERIFY(rig.find<QWidget>(QStringLiteral("logCard"))->isVisible());
        QVERIFY(rig.find<QToolButton>(QStringLiteral("clearLogsButton"))->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), operationTimeoutMs);
        const QStringList log = screen->logLines();
        QVERIFY2(rig.state().isRepositoryCloned(), qPrintable(log.join(u'\n')));
        QCOMPARE(log.mid(0, 5), (QStringList{QStringLiteral("Iniciando clonación del repositorio..."),
                                             QStringLiteral("URL: ") + m_bed->repositoryUrl(),
                                             QStringLiteral("Rama: ") + branch, QString(),
                                             QStringLiteral("🔍 Verificando conexión VPN...")}));
        QVERIFY(log.contains(QStringLiteral("✓ Repositorio clonado exitosamente")));
        QVERIFY(log.contains(QStringLiteral("✓ TypeScript compilado exitosamente")));
        for (const QString &line : log)
            QVERIFY(!line.contains(GitTestBed::token()));
        verifyColours(*screen);

        QCOMPARE(rig.notification(), QStringLiteral("Repositorio clonado exitosamente"));
        QCOMPARE(rig.notificationKind(), QStringLiteral("success"));
        QVERIFY(!rig.find<BusySpinner>(QStringLiteral("busyIndicator"))->isVisible());
        QTRY_COMPARE(rig.text(QStringLiteral("repositoryStatusValue")), QStringLiteral("Clonado"));
        QVERIFY(rig.find<QWidget>(QStringLiteral("currentBranchValueRow"))->isVisible());
        QCOMPARE(rig.text(QStringLiteral("currentBranchValue")), branch);
        QCOMPARE(rig.find<QLineEdit>(QStringLiteral("branchField"))->text(), branch);
        QCOMPARE(PreferenceStore().value(GitService::branchKey()), std::optional<QString>(branch));
        QCOMPARE(rig.find<QPushButton>(QStringLiteral("cloneButton"))->text(), QStringLiteral("Re-clonar Repositorio"));
        QVERIFY(rig.find<QWidget>(QStringLiteral("recloneNote"))->isVisible());
        QVERIFY(rig.text(QStringLiteral("recloneNote")).endsWith(QLatin1String("se conservan las evidencias y config.json")));
        QVERIFY(rig.find<QPushButton>(QStringLiteral("pullButton"))->isEnabled());
        QVERIFY(rig.find<QPushButton>(QStringLiteral("branchButton"))->isEnabled());
    }

    void cloneWithAWrongTokenFails_data()
    {
        QTest::addColumn<bool>("earlierClone");
        QTest::newRow("first clone") << false;
        QTest::newRow("re-clone of an intact workspace") << true;
    }

    // A failed clone leaves the workspace as it was: an earlier clone still counts.
    void cloneWithAWrongTokenFails()
    {
        QFETCH(bool, earlierClone);
        ScreenRig rig(*m_bed);
        rig.storeCredentials(earlierClone ? GitTestBed::token() : wrongToken);
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());
        if (earlierClone) {
            cloneThroughScreen(rig);
            rig.storeCredentials(wrongToken);
        }
        rig.find<QPushButton>(QStringLiteral("cloneButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), operationTimeoutMs);

        QCOMPARE(rig.state().isRepositoryCloned(), earlierClone);
        const QStringList log = screen->logLines();
        QVERIFY2(log.size() >= 5, qPrintable(log.join(u'\n')));
        const QStringList tail = log.mid(log.size() - 5);
        QCOMPARE(tail.at(0), QStringLiteral("❌ Git clone falló con código: 128"));
        QVERIFY(tail.at(1).startsWith(QLatin1String("Error: ")));
        QVERIFY2(tail.at(2).startsWith(QStringLiteral("❌ Error al clonar: Exception: Error al clonar: ")), qPrintable(tail.at(2)));
        QCOMPARE(tail.at(3), QString());
        const QString error = tail.at(4).mid(QStringLiteral("ERROR: ").size());
        QVERIFY(tail.at(4).startsWith(QLatin1String("ERROR: Exception: Error al clonar: ")));

        const auto *view = rig.find<GitLogView>(QStringLiteral("gitLog"));
        const int first = view->lineCount() - 5;
        const QColor red = GitLogView::colorOf(Tone::error);
        const QColor grey = GitLogView::colorOf(Tone::plain);
        // "Error: " is grey: the colour test is case-sensitive.
        const QList<QColor> expected{red, grey, red, grey, red};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(view->lineColor(first + i), expected.at(i));
        QVERIFY(red != grey && red != GitLogView::colorOf(Tone::success));
        verifyColours(*screen);

        QCOMPARE(rig.notification(), QStringLiteral("Error clonando repositorio: ") + error);
        QCOMPARE(rig.notificationKind(), QStringLiteral("error"));
        QTRY_COMPARE(rig.text(QStringLiteral("repositoryStatusValue")),
                     earlierClone ? QStringLiteral("Clonado") : QStringLiteral("No clonado"));
        QCOMPARE(rig.find<QWidget>(QStringLiteral("currentBranchValueRow"))->isHidden(), !earlierClone);
        QCOMPARE(QFileInfo::exists(rig.fixture().workspacePath() + QStringLiteral("/.git")), earlierClone);
        for (const QString &line : log)
            QVERIFY(!line.contains(wrongToken));
        QVERIFY(!rig.notification().contains(wrongToken));
    }

    void pull_data()
    {
        QTest::addColumn<bool>("serverUp");
        QTest::newRow("new commit on the server") << true;
        QTest::newRow("server gone") << false;
    }

    void pull()
    {
        QFETCH(bool, serverUp);
        ScreenRig rig(*m_bed);
        rig.storeCredentials();
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());
        cloneThroughScreen(rig);
        // The server's repository is shared by every test: each row pushes a file of its own.
        const QString pushed = QStringLiteral("nuevo-%1.txt").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        GitFixtures::pushFile(m_bed->bareRepository(), mainBranch, pushed, "de otro\n");
        if (!serverUp)
            m_bed->server().stop();

        rig.find<QPushButton>(QStringLiteral("pullButton"))->click();
        QVERIFY(screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), operationTimeoutMs);
        const QStringList log = screen->logLines();
        QCOMPARE(log.mid(0, 3), (QStringList{QStringLiteral("Actualizando repositorio..."), QString(),
                                             QStringLiteral("Verificando estado del repositorio...")}));
        verifyColours(*screen);
        if (serverUp) {
            QVERIFY2(log.contains(QStringLiteral("✓ Repositorio actualizado exitosamente")), qPrintable(log.join(u'\n')));
            QVERIFY(QFileInfo::exists(rig.fixture().workspacePath() + u'/' + pushed));
            QCOMPARE(rig.notification(), QStringLiteral("Repositorio actualizado exitosamente"));
            QCOMPARE(rig.notificationKind(), QStringLiteral("success"));
            QCOMPARE(screen->currentBranch(), mainBranch);
            return;
        }
        QVERIFY(log.constLast().startsWith(QLatin1String("ERROR: Exception: ")));
        QCOMPARE(log.at(log.size() - 2), QString());
        QCOMPARE(rig.notification(), QStringLiteral("Error actualizando repositorio: ") + log.constLast().mid(7));
        QCOMPARE(rig.notificationKind(), QStringLiteral("error"));
        QVERIFY(rig.state().isRepositoryCloned()); // a failed pull leaves the workspace as it was
    }

    void switchBranch_data()
    {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QString>("outcome"); // "switched", "failed" or "ignored"
        QTest::newRow("existing branch") << std::optional<QString>(QStringLiteral("develop")) << "switched";
        QTest::newRow("missing branch") << std::optional<QString>(QStringLiteral("no-existe")) << "failed";
        QTest::newRow("cancelled") << std::optional<QString>() << "ignored";
        QTest::newRow("empty") << std::optional<QString>(QString()) << "ignored";
        QTest::newRow("current branch") << std::optional<QString>(mainBranch) << "ignored";
    }

    void switchBranch()
    {
        QFETCH(std::optional<QString>, answer);
        QFETCH(QString, outcome);
        ScreenRig rig(*m_bed);
        rig.storeCredentials();
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());
        if (outcome == QLatin1String("ignored"))
            rig.state().setRepositoryCloned(true); // the dialog only needs the flag
        else
            cloneThroughScreen(rig);
        screen->clearLogs();

        QString offered;
        answerBranchDialog(answer, &offered);
        rig.find<QPushButton>(QStringLiteral("branchButton"))->click();
        QCOMPARE(offered, mainBranch);
        if (outcome == QLatin1String("ignored")) {
            QVERIFY(!screen->isBusy());
            QVERIFY(screen->logLines().isEmpty());
            QCOMPARE(screen->currentBranch(), mainBranch);
            return;
        }
        QVERIFY(screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), operationTimeoutMs);
        const QStringList log = screen->logLines();
        QCOMPARE(log.mid(0, 2), (QStringList{QStringLiteral("Cambiando a rama: ") + *answer, QString()}));
        verifyColours(*screen);
        if (outcome == QLatin1String("switched")) {
            QCOMPARE(log.constLast(), QStringLiteral("✓ Ahora estás en la rama: develop"));
            QCOMPARE(screen->currentBranch(), *answer);
            QCOMPARE(rig.text(QStringLiteral("currentBranchValue")), *answer);
            QCOMPARE(rig.find<QLineEdit>(QStringLiteral("branchField"))->text(), *answer);
            QCOMPARE(rig.notification(), QStringLiteral("Rama cambiada exitosamente"));
            QCOMPARE(rig.notificationKind(), QStringLiteral("success"));
            return;
        }
        const QString error = QStringLiteral("Exception: No se pudo cambiar a la rama no-existe. Verifica que la rama "
                                             "existe en el repositorio remoto.");
        QCOMPARE(log.constLast(), QStringLiteral("ERROR: ") + error);
        QCOMPARE(rig.notification(), QStringLiteral("Error cambiando de rama: ") + error);
        QCOMPARE(rig.notificationKind(), QStringLiteral("error"));
        QCOMPARE(screen->currentBranch(), mainBranch);
        QCOMPARE(PreferenceStore().value(GitService::branchKey()), std::optional<QString>(mainBranch));
    }

    // A script loses its files when the workspace changes under it: while one runs, the three
    // operations wait, their buttons say why, and a call is refused with the same words.
    void operationsWaitForRunningExecutions()
    {
        ScreenRig rig(*m_bed);
        rig.storeCredentials();
        rig.state().setRepositoryCloned(true); // the buttons only need the flag
        const std::optional<QString> run = rig.state().createNewExecution(std::nullopt, QStringLiteral("boletoSencillo"));
        QVERIFY(run);
        rig.state().markExecutionAsStarted(*run);
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());

        using Change = GitService::WorkspaceChange;
        const QList<std::pair<QString, QString>> buttons = {
            {QStringLiteral("cloneButton"), GitService::runningScriptsMessage(Change::clone)},
            {QStringLiteral("pullButton"), GitService::runningScriptsMessage(Change::pull)},
            {QStringLiteral("branchButton"), GitService::runningScriptsMessage(Change::branchSwitch)}};
        for (const auto &[name, message] : buttons) {
            auto *button = rig.find<QPushButton>(name);
            QVERIFY2(!button->isEnabled(), qPrintable(name));
            QCOMPARE(button->toolTip(), message);
            QCOMPARE(button->accessibleDescription(), message);
        }
        QVERIFY(rig.find<QPushButton>(QStringLiteral("saveButton"))->isEnabled());
        QVERIFY(buttons.at(0).second.startsWith(QLatin1String("Hay ejecuciones en curso")));

        screen->cloneRepository();
        QCOMPARE(rig.notification(), buttons.at(0).second);
        screen->pullRepository();
        QCOMPARE(rig.notification(), buttons.at(1).second);
        screen->changeBranch(); // no dialog opens
        QCOMPARE(rig.notification(), buttons.at(2).second);
        QVERIFY(!screen->isBusy());
        QVERIFY(screen->logLines().isEmpty());

        rig.state().markExecutionAsCompleted(*run);
        for (const auto &[name, message] : buttons) {
            auto *button = rig.find<QPushButton>(name);
            QTRY_VERIFY2(button->isEnabled(), qPrintable(name));
            QVERIFY(button->toolTip().isEmpty());
        }
    }

    void cloneKeepsTheConfiguration_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::newRow("config.json edited by the user") << true;
        QTest::newRow("config.json missing") << false;
    }

    // After a clone the workspace holds the test data in use: the user's own file, or the
    // configuration that the program holds when the file was gone.
    void cloneKeepsTheConfiguration()
    {
        QFETCH(bool, edited);
        ScreenRig rig(*m_bed);
        rig.storeCredentials();
        QVERIFY(!runTask(rig.state().initialize(AppStateProvider::StartupCheck::byCaller)).failed());
        const QString configPath = rig.fixture().workspacePath() + QStringLiteral("/config.json");
        QByteArray expected = TestSupport::readFile(configPath); // reading wrote the defaults
        if (edited) {
            expected.replace(0, 1, "{\n  \"editadoPorElUsuario\": true,");
            TestSupport::writeFile(configPath, expected);
        } else {
            QVERIFY(QFile::remove(configPath));
        }
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());
        cloneThroughScreen(rig);

        QCOMPARE(TestSupport::readFile(configPath), expected);
        const QStringList log = screen->logLines();
        QCOMPARE(log.contains(QStringLiteral("   • config.json")), edited);
        QCOMPARE(log.contains(QStringLiteral("✓ config.json escrito con la configuración actual")), !edited);
        const auto validation = runTask(rig.state().scriptExecutorService().validateWorkspace());
        QVERIFY(validation.value);
        QVERIFY2(validation.value->warnings.filter(QStringLiteral("config.json")).isEmpty(),
                 qPrintable(validation.value->warnings.join(u'\n')));
    }

    // Every icon inside a field has a name for a screen reader; the token shows as "•".
    void fieldIconsAreNamedAndTheTokenIsMasked()
    {
        ScreenRig rig(*m_bed);
        rig.storeCredentials();
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());
        for (const char *field : {"usernameField", "tokenField", "branchField"}) {
            const auto icons = rig.find<QLineEdit>(QLatin1String(field))->findChildren<QToolButton *>();
            QVERIFY2(!icons.isEmpty(), field);
            for (const QToolButton *icon : icons) {
                QVERIFY2(!icon->accessibleName().isEmpty(), field);
                QCOMPARE(icon->accessibleName(), icon->toolTip());
            }
        }
        const auto *token = rig.find<QLineEdit>(QStringLiteral("tokenField"));
        QCOMPARE(token->displayText(), QString(GitTestBed::token().size(), QChar(0x2022)));
    }

    void restoreShowsTheDefaultBranchAtOnce()
    {
        ScreenRig rig(*m_bed);
        rig.git().saveBranch(QStringLiteral("develop"));
        rig.state().setRepositoryCloned(true);
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());
        QCOMPARE(rig.text(QStringLiteral("currentBranchValue")), QStringLiteral("develop"));

        rig.find<QToolButton>(QStringLiteral("restoreBranchButton"))->click();
        QCOMPARE(rig.text(QStringLiteral("currentBranchValue")), mainBranch);
        QCOMPARE(rig.find<QLineEdit>(QStringLiteral("branchField"))->text(), mainBranch);
        QCOMPARE(PreferenceStore().value(GitService::branchKey()), std::optional<QString>(QStringLiteral("develop")));
        // A switch to the restored branch is a switch to the current one: nothing happens.
        answerBranchDialog(mainBranch);
        screen->changeBranch();
        QVERIFY(!screen->isBusy());
        QVERIFY(screen->logLines().isEmpty());
    }

    void logColoursCopyAndClear()
    {
        ScreenRig rig(*m_bed);
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());
        const QList<std::pair<QString, Tone>> lines{
            {QStringLiteral("✓ Servidor GitLab alcanzable"), Tone::success},
            {QStringLiteral("Cambio de rama exitoso"), Tone::success},
            {QStringLiteral("❌ Error al clonar: x"), Tone::error},
            {QStringLiteral("ERROR: x"), Tone::error},
            {QStringLiteral("✓ pero con ERROR"), Tone::error},
            {QStringLiteral("Error: minúsculas"), Tone::plain},
            {QStringLiteral("Exitoso con mayúscula"), Tone::plain},
            {QString(), Tone::plain},
            {QStringLiteral("No se puede alcanzar el servidor GitLab.\n• Verifica tu conexión a internet"), Tone::plain},
            {QStringLiteral("⚠️ Advertencia"), Tone::plain},
            {QStringLiteral("   [DIR] Node"), Tone::plain},
            {QStringLiteral("Repositorio clonado exitosamente"), Tone::plain}, // "exitosa-", not "exitoso"
        };
        for (const auto &line : lines)
            screen->addLog(line.first);
        QVERIFY(rig.find<QWidget>(QStringLiteral("logCard"))->isVisible());
        const auto *view = rig.find<GitLogView>(QStringLiteral("gitLog"));
        QCOMPARE(view->lineCount(), 12); // a message of two lines stays one line of the log
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(view->lineText(i), lines.at(i).first);
            QVERIFY2(view->lineColor(i) == GitLogView::colorOf(lines.at(i).second), qPrintable(lines.at(i).first));
        }

        rig.find<QToolButton>(QStringLiteral("copyLogsButton"))->click();
        const QString copied = QGuiApplication::clipboard()->text();
        QCOMPARE(copied.split(u'\n').size(), 13); // the two-line message carries its own line feed
        QStringList expected;
        for (const auto &line : lines)
            expected.append(line.first);
        QCOMPARE(copied, expected.join(u'\n'));
        QCOMPARE(rig.notification(), QStringLiteral("12 líneas copiadas al portapapeles"));
        QCOMPARE(rig.notificationKind(), QStringLiteral("success"));

        rig.find<QToolButton>(QStringLiteral("clearLogsButton"))->click();
        QVERIFY(screen->logLines().isEmpty());
        QCOMPARE(view->lineCount(), 0);
        QVERIFY(rig.find<QWidget>(QStringLiteral("logCard"))->isHidden());
    }

    void tokenInstructions()
    {
        ScreenRig rig(*m_bed);
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());
        QStringList details;
        bool closed = false;
        whenDialogOpens([&](QWidget *dialog) {
            QVERIFY(qobject_cast<TokenInstructionsDialog *>(dialog));
            for (int step = 1; step <= 6; ++step) {
                auto *row = dialog->findChild<QWidget *>(QStringLiteral("instructionStep%1").arg(step));
                QVERIFY(row);
                QCOMPARE(row->findChild<QLabel *>(QStringLiteral("stepNumber"))->text(), QString::number(step));
                details.append(row->findChild<QLabel *>(QStringLiteral("stepDetail"))->text());
            }
            QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("instructionStep7")));
            dialog->findChild<QPushButton *>(QStringLiteral("understoodButton"))->click();
            closed = true;
        });
        rig.find<QPushButton>(QStringLiteral("tokenHelpButton"))->click();
        QVERIFY(closed);
        QCOMPARE(details.size(), 6);
        QCOMPARE(details.at(0), QStringLiteral("Ve a: ") + m_bed->repositoryUrl().section(u'/', 0, 2) + u'/');
        QCOMPARE(details.at(4), QStringLiteral("Al crearlo, copia el token generado (empieza con glpat-)"));
        QCOMPARE(TokenInstructionsDialog::serverAddress(
                     QStringLiteral("http://gitlab.sendaluz.example/java/sendaluz-qa-automatizacion.git")),
                 QStringLiteral("http://gitlab.sendaluz.example/"));
    }

    // The clone runs on after the user leaves the screen: the state still learns its outcome,
    // and a new Git screen stays busy until it has ended.
    void cloneOutlivesTheScreen_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("cloned");
        QTest::newRow("succeeds") << GitTestBed::token() << true;
        QTest::newRow("fails") << wrongToken << false;
    }

    void cloneOutlivesTheScreen()
    {
        QFETCH(QString, token);
        QFETCH(bool, cloned);
        ScreenRig rig(*m_bed);
        rig.storeCredentials(token);
        rig.state().setRepositoryCloned(!cloned);
        GitSettingsScreen *screen = rig.open();
        QTRY_VERIFY(screen->isLoaded());
        rig.find<QPushButton>(QStringLiteral("cloneButton"))->click();
        // Leave while git talks to the server.
        QTRY_VERIFY(screen->logLines().contains(QStringLiteral("Rama: ") + mainBranch));
        rig.leave();

        GitSettingsScreen *next = rig.open();
        QVERIFY(next->isBusy());
        QVERIFY(!next->findChild<QPushButton *>(QStringLiteral("cloneButton"))->isEnabled());
        QTRY_VERIFY(next->isLoaded());
        // A refused token can end the clone while the new screen loads; only a busy screen must
        // keep its buttons off.
        if (next->isBusy())
            QVERIFY(!next->findChild<QPushButton *>(QStringLiteral("cloneButton"))->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!next->isBusy(), operationTimeoutMs);
        QCOMPARE(rig.state().isRepositoryCloned(), cloned);
        QCOMPARE(QFileInfo::exists(rig.fixture().workspacePath() + QStringLiteral("/.git")), cloned);
        QVERIFY(next->logLines().isEmpty()); // the lines of the first screen's clone are gone with it
        QVERIFY(rig.notification().isEmpty() || !rig.notification().contains(QLatin1String("clon")));
        QTRY_COMPARE(next->findChild<QLabel *>(QStringLiteral("repositoryStatusValue"))->text(),
                     cloned ? QStringLiteral("Clonado") : QStringLiteral("No clonado"));
        QVERIFY(next->findChild<QPushButton *>(QStringLiteral("cloneButton"))->isEnabled());
    }
};

QTEST_MAIN(TestGitSettingsScreen)
#include "tst_git_settings_screen.moc"
