// labels: gui
#include "build_settings.h"
#include "app_state_fixture.h"
#include "execution_test_bed.h"
#include "script_picker_answers.h"
#include "providers/app_state_provider.h"
#include "screens/home_screen.h"
#include "test_support.h"
#include "widgets/chip.h"
#include "ui/notifications.h"
#include "ui/reading_order_focus.h"
#include "widgets/script_picker_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {
// Closes the modal dialog that the next exec() opens and reports its object name.
void closeNextModalDialog(QString *seenName)
{
    QTimer::singleShot(0, [seenName] {
        if (auto *dialog = TestSupport::frontDialog()) {
            *seenName = dialog->objectName();
            dialog->reject();
        }
    });
}
} // namespace

class TestHomeScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void contentAfterLoading()
    {
        AppStateFixture fixture;
        HomeScreen home(fixture.state());
        home.resize(1024, 700);
        home.show();
        TestSupport::runTask(fixture.state().initialize());
        QTRY_VERIFY(home.findChild<QWidget *>(QStringLiteral("workspaceHealth"))->isVisible());
        QVERIFY(!home.findChild<QProgressBar *>(QStringLiteral("loadingIndicator"))->isVisible());
        QCOMPARE(home.selectedDestination(), int(HomeScreen::execution));
        QCOMPARE(home.findChild<Chip *>(QStringLiteral("repositoryChip"))->text(), QStringLiteral("Repo no clonado"));
    }

    void updateButtonWithoutNewRelease()
    {
        AppStateFixture fixture;
        HomeScreen home(fixture.state());
        home.show();
        auto *button = home.findChild<QToolButton *>(QStringLiteral("updateButton"));
        QCOMPARE(button->toolTip(), QStringLiteral("Buscar actualizaciones"));
        QVERIFY(!home.findChild<QWidget *>(QStringLiteral("updateDot"))->isVisible());
        button->click();
        QTRY_COMPARE(Notifications::currentText(&home),
                     QStringLiteral("No hay actualizaciones disponibles. Tienes la última versión."));
    }

    void menuOffersAboutAndShowsVersion()
    {
        AppStateFixture fixture;
        HomeScreen home(fixture.state());
        home.show();
        auto *version = home.findChild<QAction *>(QStringLiteral("versionAction"));
        QCOMPARE(version->text(), QStringLiteral("v") + QString::fromLatin1(BuildSettings::version));
        QVERIFY(!version->isEnabled());
        QString opened;
        closeNextModalDialog(&opened);
        home.findChild<QAction *>(QStringLiteral("aboutAction"))->trigger();
        QCOMPARE(opened, QStringLiteral("aboutDialog"));
    }

    void switchingDestinationsKeepsScreens()
    {
        AppStateFixture fixture;
        AppStateProvider &state = fixture.state();
        const QString id = *state.createNewExecution(std::nullopt, QStringLiteral("boletoSencillo"));
        state.addExecutionLog(id, QStringLiteral("línea"));
        HomeScreen home(state);
        home.show();
        QVERIFY(QTest::qWaitForWindowActive(&home, TestSupport::eventTimeoutMs));
        QPointer<QWidget> executionScreen = home.currentScreen();
        // The keyboard focus was in the screen that goes: it moves to the new screen, not to
        // whatever comes next in the window (the update button).
        auto *focused = executionScreen->findChild<QWidget *>(QStringLiteral("runButton"));
        QVERIFY(focused);
        focused->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focused);
        home.findChild<QToolButton *>(QStringLiteral("nav_Historial"))->click();
        QCOMPARE(home.selectedDestination(), int(HomeScreen::history));
        // The screen that was left stays, hidden, with its view state.
        QVERIFY(executionScreen && !executionScreen->isVisible());
        // on the new screen's first control (its refresh button)
        QCOMPARE(QApplication::focusWidget(), home.currentScreen()->findChild<QWidget *>(QStringLiteral("refreshButton")));
        home.findChild<QToolButton *>(QStringLiteral("nav_Ejecutar"))->click();
        QCOMPARE(home.selectedDestination(), int(HomeScreen::execution));
        QCOMPARE(home.currentScreen(), executionScreen.data());
        QVERIFY(executionScreen->isVisible());
        QCOMPARE(state.getExecution(id)->log().size(), 1); // executions live on in the state
    }

    // At start-up the keyboard begins on the first control of the screen shown, never on the
    // title bar's update button (the first control Qt made), whether the state finished loading
    // before or after the window appeared.
    void startsWithTheFocusInTheScreen_data()
    {
        QTest::addColumn<bool>("loadedBeforeShown");
        QTest::newRow("shown, then loaded (as the application starts)") << false;
        QTest::newRow("loaded, then shown") << true;
    }

    void startsWithTheFocusInTheScreen()
    {
        QFETCH(bool, loadedBeforeShown);
        AppStateFixture fixture;
        HomeScreen home(fixture.state());
        home.resize(1024, 700);
        if (loadedBeforeShown)
            TestSupport::runTask(fixture.state().initialize());
        home.show();
        QVERIFY(QTest::qWaitForWindowActive(&home, TestSupport::eventTimeoutMs));
        auto *update = home.findChild<QWidget *>(QStringLiteral("updateButton"));
        QVERIFY(QApplication::focusWidget() != update);
        if (!loadedBeforeShown) {
            TestSupport::runTask(fixture.state().initialize());
            QVERIFY(QApplication::focusWidget() != update);
        }
        QTRY_VERIFY(home.currentScreen()->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(QApplication::focusWidget(), ReadingOrderFocus::next(home.currentScreen(), nullptr, true));
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("emptyStateNewButton"));
    }

    // With the repository cloned the execution screen asks for a script at once; once it is
    // chosen, the page that had the focus is gone and the keyboard stays in the screen: on the
    // new tab, the first control in reading order.
    void focusStaysInTheScreenAfterTheFirstScriptIsChosen()
    {
        ExecutionTestBed bed;
        ScriptPickerAnswers::onNextDialog([](ScriptPickerDialog &dialog) { dialog.choose(0); });
        HomeScreen home(bed.state());
        home.resize(1024, 700);
        home.show();
        QTRY_COMPARE(bed.state().executionCount(), 1);
        QTRY_VERIFY(!TestSupport::frontDialog());
        // A desktop gives the window back its activation when the dialog closes; the offscreen
        // platform leaves that to the program.
        home.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&home, TestSupport::eventTimeoutMs));
        QVERIFY(QApplication::focusWidget() && QApplication::focusWidget()->isVisible());
        QVERIFY(home.currentScreen()->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("executionTabBar"));
    }
};

QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
