// labels: gui
#include "platform/async_task.h"
#include "execution_test_bed.h"
#include "script_picker_answers.h"
#include "providers/run_controller.h"
#include "screens/execution_screen.h"
#include "widgets/execution_tab_bar.h"
#include "services/script_executor_service.h"
#include "ui/theme.h"
#include "ui/confirm_dialog.h"
#include "widgets/execution_tab_content.h"
#include "ui/notifications.h"
#include "widgets/script_picker_dialog.h"
#include "models/run_record.h"
#include "services/profile_service.h"
#include "services/run_records.h"
#include "widgets/execution_config_dialog.h"
#include "widgets/profile_run_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include "test_support.h"

#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Used for the waits that depend on a script really running; the other QTRY checks keep Qt Test's
// shorter default.
constexpr int runTimeoutMs = TestSupport::eventTimeoutMs;

// The window is the screen's parent and deletes it, so the raw pointer is valid as long as this
// object lives. The state is held by reference in the screen's constructor call, so tests declare
// the test bed first and it is destroyed last.
struct ScreenWindow {
    QWidget window;
    ExecutionScreen *screen;

    // Showing comes last, after both sizes are set. The first showing can already open the script
    // selection, so a test must register its dialog answer before it constructs this object.
    explicit ScreenWindow(AppStateProvider &state, QSize size = {1200, 760})
        : screen(new ExecutionScreen(state, &window))
    {
        window.resize(size);
        screen->resize(size);
        window.show();
    }

    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return TestSupport::requireChild<T>(window, name);
    }
    QString notification() const { return Notifications::currentText(screen); }
    bool showsEmptyState() const { return find(u"emptyState"_s)->isVisible(); }
    // Counts 0 while there is no tab bar yet, so a test can poll it from the start. currentId()
    // has no such check and may be called only once the bar exists.
    int tabCount() const { return screen->tabBar() ? screen->tabBar()->count() : 0; }
    QString currentId() const { return screen->tabIds().value(screen->tabBar()->currentIndex()); }
};

// Answers the next script selection dialog by clicking the entry at `row`.
void answerScriptPicker(int row)
{
    ScriptPickerAnswers::onNextDialog([row](ScriptPickerDialog &dialog) { dialog.choose(row); });
}

// Reads the data role and not the displayed text; each entry holds the title and the file name
// with a line break between them.
QStringList pickerEntries(const ScriptPickerDialog &dialog)
{
    QStringList entries;
    const auto *list = dialog.findChild<QListWidget *>(u"scriptList"_s);
    for (int i = 0; i < list->count(); ++i)
        entries.append(list->item(i)->data(Qt::UserRole).toString());
    return entries;
}

// Only the card number and the first name differ from the default configuration. The other
// passenger data stay as they are, which is why "Ana" later shows up as "Ana Apellidos".
ConfigModel profileConfig(const QString &card, const QString &passenger)
{
    ConfigModel config = ConfigModel::defaultConfig();
    config.payment.cardNumber = card;
    config.passenger.name = passenger;
    return config;
}

} // namespace

// Each test builds its own test bed and window. Changes made directly in the state reach the
// screen with its next refresh, so a test either calls refreshNow() and checks at once or waits
// with QTRY. Answers for dialogs are set through static functions and outlive the test's objects,
// so a test must not leave one unused.
class TestExecutionScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, so every window is built and measured with the
    // application's theme.
    void initTestCase() { Theme::apply(*qApp); }

    void withoutRepositoryTheEmptyScreenExplains()
    {
        ExecutionTestBed bed(false);
        ScreenWindow view(bed.state());
        QTRY_COMPARE(view.notification(), u"Primero debes clonar el repositorio en la pestaña Git"_s);
        QVERIFY(view.showsEmptyState());
        // The wait for the message comes first: it shows that the screen has finished its opening
        // steps, so a missing dialog now means that none was opened.
        QVERIFY(!TestSupport::frontDialog());
    }

    void emptyCatalogueOpensNoDialog()
    {
        ExecutionTestBed bed;
        // The scripts have to be gone before the window is shown, because the first showing
        // already looks for them.
        for (const char *name : {"boletoSencillo", "boletoRedondo", "boletoAbierto"})
            bed.workspace().removeFile(u"ScriptCompra/"_s + QLatin1String(name) + u".ts"_s);
        ScreenWindow view(bed.state());
        QTRY_COMPARE(view.notification(), u"No hay scripts disponibles"_s);
        QVERIFY(view.showsEmptyState());
        QCOMPARE(bed.state().executionCount(), 0);
    }

    void addingAsksForTheScript()
    {
        ExecutionTestBed bed;
        // The first showing asks at once; cancelling leaves the empty state.
        QStringList entries;
        // The entries must be read before reject(), while the dialog is certainly alive. The list
        // captured by reference also tells the test that the callback has run.
        ScriptPickerAnswers::onNextDialog([&entries](ScriptPickerDialog &dialog) {
            entries = pickerEntries(dialog);
            dialog.reject();
        });
        ScreenWindow view(bed.state());
        QTRY_VERIFY(!entries.isEmpty());
        QCOMPARE(entries, QStringList({u"Boleto Abierto\nboletoAbierto.ts"_s, u"Boleto Redondo\nboletoRedondo.ts"_s,
                                       u"Boleto Sencillo\nboletoSencillo.ts"_s}));
        // The callback runs while the dialog is still open, so its disappearance has to be waited
        // for before the state is checked.
        QTRY_VERIFY(!TestSupport::frontDialog());
        QVERIFY(view.showsEmptyState());
        QCOMPARE(bed.state().executionCount(), 0);

        // Choosing an entry adds a tab for that script and selects it.
        answerScriptPicker(2);
        QTest::mouseClick(view.find<QPushButton>(u"emptyStateNewButton"_s), Qt::LeftButton);
        QTRY_COMPARE(view.tabCount(), 1);
        // This is a copy of the execution. It serves for the id, the script name and the label,
        // which do not change here.
        const ExecutionInstance first = bed.state().executionsList().first();
        QCOMPARE(first.scriptName(), u"boletoSencillo"_s);
        // The symbol is a picture beside the label; a screen reader hears it in the tab's name.
        QCOMPARE(view.screen->tabBar()->tabText(0), first.shortDisplayName());
        QCOMPARE(view.screen->tabBar()->accessibleTabName(0), u"⚪ "_s + first.shortDisplayName());
        QVERIFY(!view.screen->tabBar()->tabIcon(0).isNull());
        QVERIFY(first.shortDisplayName().startsWith(u"boletoSencil... "_s));
        QCOMPARE(view.screen->currentContent()->executionId(), first.executionId());

        answerScriptPicker(2);
        QTest::mouseClick(view.find<QToolButton>(u"addExecutionButton"_s), Qt::LeftButton);
        QTRY_COMPARE(view.tabCount(), 2);
        QCOMPARE(view.screen->tabBar()->currentIndex(), 1);
        // Selecting a tab also sets the active execution in the state; the two must name the same
        // id.
        QCOMPARE(*bed.state().activeExecutionId(), view.screen->tabIds().at(1));
        // Two executions of one script in the same minute: equal labels, distinct tabs.
        QCOMPARE(view.screen->tabBar()->tabText(0), view.screen->tabBar()->tabText(1));
        QVERIFY(view.screen->tabIds().at(0) != view.screen->tabIds().at(1));
    }

    void tenExecutionsDisableAdding()
    {
        ExecutionTestBed bed;
        // Adding through the state skips the script selection, so the strip is filled to its limit
        // before the window exists.
        for (int i = 0; i < 10; ++i)
            bed.addExecution(u"boletoSencillo"_s);
        ScreenWindow view(bed.state());
        QTRY_COMPARE(view.tabCount(), 10);
        auto *add = view.find<QToolButton>(u"addExecutionButton"_s);
        QVERIFY(!add->isEnabled());
        QCOMPARE(add->toolTip(), u"Máximo 10 ejecuciones"_s);
        // The disabled button can no longer be clicked, so the method is called directly to show
        // that it checks the limit itself, for callers that do not go through the button.
        AsyncTask::start(view.screen->createNewTab(), view.screen);
        QTRY_COMPARE(view.notification(), u"Máximo 10 ejecuciones simultáneas"_s);

        bed.state().removeExecution(view.screen->tabIds().first());
        // The removal happened in the state alone. The forced refresh updates the strip and the
        // button at once, so the checks below need no waiting.
        view.screen->refreshNow();
        QCOMPARE(view.tabCount(), 9);
        QVERIFY(add->isEnabled());
        QCOMPARE(add->toolTip(), u"Nueva ejecución"_s);
    }

    // Runs that start or end in the same frame change their labels together; the strip shows
    // every new label, keeps the selected tab and keeps the keyboard focus it had.
    void labelsChangedTogetherAreAllShown()
    {
        ExecutionTestBed bed;
        QStringList ids;
        for (int i = 0; i < 10; ++i)
            ids.append(bed.addExecution(u"boletoSencillo"_s));
        ScreenWindow view(bed.state());
        QTRY_COMPARE(view.tabCount(), 10);
        // A tab in the middle is selected because a strip that is rebuilt tends to fall back to
        // the first or the last one, which would go unnoticed with index 0 or 9.
        view.screen->tabBar()->setCurrentIndex(4);
        // A widget gets the keyboard focus only in an active window, so activation comes before
        // setFocus() and the result is waited for.
        view.window.activateWindow();
        view.screen->tabBar()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(view.screen->tabBar()->hasFocus());

        for (const QString &id : std::as_const(ids))
            bed.state().markExecutionAsStarted(id);
        view.screen->refreshNow();
        // The symbol is checked in the accessible name, since the visible text carries the label
        // without it. The index is given as the message to tell which tab was left behind.
        for (int i = 0; i < 10; ++i)
            QVERIFY2(view.screen->tabBar()->accessibleTabName(i).startsWith(u"🔵 "_s), qPrintable(QString::number(i)));
        QCOMPARE(view.screen->tabBar()->currentIndex(), 4);
        QVERIFY(view.screen->tabBar()->isVisible());
        QVERIFY(view.screen->tabBar()->hasFocus());

        for (const QString &id : std::as_const(ids))
            bed.state().markExecutionAsCompleted(id);
        view.screen->refreshNow();
        for (int i = 0; i < 10; ++i)
            QVERIFY(view.screen->tabBar()->accessibleTabName(i).startsWith(u"✅ "_s));
        QVERIFY(view.screen->tabBar()->isVisible());
        QVERIFY(view.screen->tabBar()->hasFocus());
    }

    // The strip keeps the sizes of its labels: a label that changes, or a tab that becomes the
    // selected (bold) one, is still measured anew.
    void tabsFollowTheirLabelsSizes()
    {
        QWidget window;
        // The strip is used without a screen, so nothing else changes its labels or selection
        // between two measurements.
        auto *strip = new ExecutionTabBar(&window);
        strip->setObjectName(u"executionTabBar"_s);
        strip->addTab(u"✅ Boleto sencillo"_s);
        strip->addTab(u"🔵 Boleto redondo"_s);
        window.resize(900, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int shortWidth = strip->tabRect(0).width();
        strip->setTabText(0, u"✅ Boleto sencillo con una etiqueta mucho más larga"_s);
        QVERIFY(strip->tabRect(0).width() > shortWidth);
        // Going back to the first label must give exactly the first width. A kept size that is
        // never renewed, or that only grows, fails here or in the check before.
        strip->setTabText(0, u"✅ Boleto sencillo"_s);
        QCOMPARE(strip->tabRect(0).width(), shortWidth);

#ifdef Q_OS_WIN
        // Under Wine the test draws offscreen, where the semibold face measures as the regular one;
        // the windows platform draws it bold (docs/windows-main-window.png, the navigation bar).
        QSKIP("the offscreen platform under Wine measures the semibold label as the regular one");
#endif
        // The first tab added to a QTabBar becomes the current one, so tab 1 is measured here in
        // its regular face before it is selected.
        const int unselectedWidth = strip->tabRect(1).width();
        strip->setCurrentIndex(1);
        QVERIFY(strip->tabRect(1).width() > unselectedWidth); // the selected label is bold
        strip->setCurrentIndex(0);
        QCOMPARE(strip->tabRect(1).width(), unselectedWidth);
    }

    void closeFinishedFollowsTheStatuses()
    {
        ExecutionTestBed bed;
        const QString a = bed.addExecution(u"boletoSencillo"_s);
        const QString b = bed.addExecution(u"boletoRedondo"_s);
        bed.state().markExecutionAsStarted(a);
        bed.state().markExecutionAsStarted(b);
        ScreenWindow view(bed.state());
        QTRY_COMPARE(view.tabCount(), 2);
        view.screen->refreshNow();
        auto *closeFinished = view.find<QToolButton>(u"closeFinishedButton"_s);
        // With both executions running there is nothing to close, so the button stays hidden.
        QVERIFY(!closeFinished->isVisible());
        QVERIFY(view.screen->tabBar()->accessibleTabName(0).startsWith(u"🔵 "_s));

        bed.state().markExecutionAsFailed(b, u"Exception: x"_s);
        const QString c = bed.addExecution(u"boletoAbierto"_s);
        view.screen->refreshNow();
        QCOMPARE(view.tabCount(), 3); // added elsewhere, shown here
        QVERIFY(view.screen->tabBar()->accessibleTabName(1).startsWith(u"❌ "_s));
        QVERIFY(closeFinished->isVisible());
        QCOMPARE(closeFinished->toolTip(), u"Cerrar completadas"_s);

        QTest::mouseClick(closeFinished, Qt::LeftButton);
        // Everything that is not running is closed, despite the tooltip: a runs, b has failed and
        // c was never started, so two are closed and a remains. No answer is prepared, because
        // this button asks no question.
        QCOMPARE(view.notification(), u"2 ejecuciones cerradas"_s);
        QCOMPARE(view.screen->tabIds(), QStringList{a});
        QVERIFY(bed.state().getExecution(a));
        QVERIFY(!bed.state().getExecution(c));
    }

    void closingTabsMovesTheSelection()
    {
        ExecutionTestBed bed;
        const QString a = bed.addExecution(u"boletoSencillo"_s);
        const QString b = bed.addExecution(u"boletoRedondo"_s);
        const QString c = bed.addExecution(u"boletoAbierto"_s);
        ScreenWindow view(bed.state());
        QTRY_COMPARE(view.tabCount(), 3);
        // The last tab is selected so that closing it leaves no neighbour on the right, and the
        // selection has to move left to b.
        view.screen->tabBar()->setCurrentIndex(2);
        QCOMPARE(view.screen->currentContent()->executionId(), c);

        // The answer has to be set before the click, because it stands in for the dialog. The
        // question is kept, so its texts can be compared afterwards.
        ConfirmDialog::setNextAnswer(false);
        QTest::mouseClick(view.find<QToolButton>(u"closeTabButton_"_s + c), Qt::LeftButton);
        QCOMPARE(ConfirmDialog::lastQuestion().title, u"Cerrar Ejecución"_s);
        QCOMPARE(ConfirmDialog::lastQuestion().message,
                 u"¿Cerrar \""_s + bed.state().getExecution(c)->shortDisplayName() + u"\"?"_s);
        QCOMPARE(ConfirmDialog::lastQuestion().confirmText, u"Cerrar"_s);
        QCOMPARE(view.tabCount(), 3);

        // An answer serves one question only, so each of the following closings sets its own.
        ConfirmDialog::setNextAnswer(true);
        QTest::mouseClick(view.find<QToolButton>(u"closeTabButton_"_s + c), Qt::LeftButton);
        QCOMPARE(view.tabCount(), 2);
        QCOMPARE(view.currentId(), b);
        QCOMPARE(view.screen->currentContent()->executionId(), b);

        ConfirmDialog::setNextAnswer(true);
        view.screen->closeTab(a);
        ConfirmDialog::setNextAnswer(true);
        view.screen->closeTab(b);
        QCOMPARE(view.tabCount(), 0);
        QVERIFY(view.showsEmptyState());
        // Closing the last tab also removes its content, so callers have to expect a null pointer
        // from currentContent() when there are no tabs.
        QVERIFY(!view.screen->currentContent());
    }

    void runningTabCannotBeClosed()
    {
        ExecutionTestBed bed;
        const QString a = bed.addExecution(u"boletoSencillo"_s);
        bed.state().markExecutionAsStarted(a);
        ScreenWindow view(bed.state());
        QTRY_COMPARE(view.tabCount(), 1);
        ConfirmDialog::setNextAnswer(true); // would close it if a question were asked
        view.screen->closeTab(a);
        QCOMPARE(view.notification(), u"No puedes cerrar una ejecución en progreso"_s);
        QVERIFY(bed.state().getExecution(a));
        // The refusal came before any question, so the answer set above is still pending and would
        // decide the next question of another test.
        ConfirmDialog::setNextAnswer(false); // use up the unused answer
        ConfirmDialog::ask(nullptr, {});
    }

    // A tab whose stopped run is still ending says so when closed and goes once the run has ended.
    void closingAStoppingTabClosesItWhenTheRunEnds()
    {
        ExecutionTestBed bed;
        // This script writes "listo" to the log and then keeps running until it is stopped, which
        // gives the test a run it can interrupt at a known point.
        bed.writeWaitingScript(u"boletoRedondo"_s);
        bed.writeWaitingScript(u"boletoSencillo"_s);
        const QString stopping = bed.addExecution(u"boletoRedondo"_s);
        const QString other = bed.addExecution(u"boletoSencillo"_s);
        ScreenWindow view(bed.state());
        QTRY_COMPARE(view.tabCount(), 2);
        RunController &runs = bed.state().runController();
        // The run is started through the controller, without the tab's button, so the script
        // description that the tab would have loaded is built by hand.
        const AvailableScript script{u"boletoRedondo"_s, u"boletoRedondo.ts"_s, u"Boleto Redondo"_s};
        QVERIFY(runs.start(stopping, script).run);
        // Stopping earlier could hit a run whose script has not started yet; the line in the log
        // proves that it is under way.
        QTRY_VERIFY_WITH_TIMEOUT(bed.state().getExecution(stopping)->log().joinedLines().contains(u"listo"_s),
                                 runTimeoutMs);
        QVERIFY(runs.stop(stopping));

        // stop() returns before the run has ended, and closeTab() follows directly to meet the
        // execution in between. The execution must still exist right after the call and vanish
        // later without a second one.
        view.screen->closeTab(stopping);
        QCOMPARE(view.notification(), u"La ejecución se está deteniendo; la pestaña se cerrará cuando termine"_s);
        QVERIFY(bed.state().getExecution(stopping));
        QTRY_VERIFY_WITH_TIMEOUT(!bed.state().getExecution(stopping), runTimeoutMs);
        QTRY_COMPARE(view.tabCount(), 1);
        QCOMPARE(view.screen->tabIds(), QStringList{other});
        // The run's temporary configuration file must be gone as well once the execution has been
        // removed.
        QVERIFY(!QFile::exists(bed.workspace().layout().tempConfigPath(stopping)));
    }

    // A run started in one tab goes on while another tab, and then no screen at all, is shown.
    // "Nueva ejecución" may start from a profile: the execution takes its configuration and name,
    // the tab and its configuration card show it, and its run records it. Editing the data in the
    // dialog leaves the profile.
    void aNewTabStartsFromAProfile()
    {
        ExecutionTestBed bed;
        bed.writeQuickScript(u"boletoSencillo"_s);
        ProfileService &profiles = bed.state().profileService();
        const TestProfile visa = profiles.saveProfile(u"visa"_s, profileConfig(u"4111111111111111"_s, u"Ana"_s));
        profiles.saveProfile(u"rechazada"_s, profileConfig(u"4000000000000002"_s, u"Luis"_s));
        QStringList offered;
        ScriptPickerAnswers::onNextDialog([&offered](ScriptPickerDialog &dialog) {
            const auto *picker = dialog.findChild<QComboBox *>(u"profilePicker"_s);
            for (int i = 0; i < picker->count(); ++i)
                offered.append(picker->itemText(i));
            // The profile has to be chosen first, because choose() picks the script and completes
            // the dialog. Row 2 is boletoSencillo.
            dialog.chooseProfile(u"visa"_s);
            dialog.choose(2);
        });
        ScreenWindow view(bed.state());
        QTRY_COMPARE(view.tabCount(), 1);
        // The profiles are offered by name and not in the order they were saved, after the entry
        // for no profile.
        QCOMPARE(offered, (QStringList{u"(ninguno)"_s, u"rechazada"_s, u"visa"_s}));
        // A copy taken before the run: its label and evidence path stay usable, but status and
        // profile have to be fetched from the state again below.
        const ExecutionInstance execution = bed.state().executionsList().first();
        QCOMPARE(execution.profileName(), u"visa"_s);
        QCOMPARE(execution.config(), visa.config);
        QCOMPARE(view.screen->tabBar()->tabText(0), execution.shortDisplayName() + u" · visa"_s);
        QCOMPARE(view.screen->tabBar()->accessibleTabName(0), u"⚪ "_s + execution.shortDisplayName() + u" · visa"_s);
        QCOMPARE(view.screen->tabBar()->tabToolTip(0), u"boletoSencillo\nPerfil: visa"_s);
        view.screen->refreshNow();
        ExecutionTabContent *tab = view.screen->currentContent();
        auto *profileValue = tab->findChild<QLabel *>(u"info_Perfil"_s);
        // Visibility is asked relative to the tab, so the check depends on whether the row itself
        // is hidden and not on the window around the tab.
        QVERIFY(profileValue && profileValue->isVisibleTo(tab));
        QCOMPARE(profileValue->text(), u"visa"_s);
        QCOMPARE(tab->findChild<QLabel *>(u"info_Pasajero"_s)->text(), u"Ana Apellidos"_s);

        // The tab loads its scripts asynchronously after it is created, so the run button is
        // clicked only once that has ended.
        QTRY_VERIFY(!tab->isLoadingScripts());
        QTest::mouseClick(tab->findChild<QPushButton *>(u"runButton"_s), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(bed.state().getExecution(execution.executionId())->status(), ExecutionStatus::completed,
                                  runTimeoutMs);
        QVERIFY(bed.state().getExecution(execution.executionId())->log().joinedLines().contains(u"Perfil: visa"_s));
        // The record may not be readable at the moment the status changes. Until it is, the empty
        // default record gives an empty name and the wait goes on.
        QTRY_COMPARE(RunRecords::readRecord(execution.evidencePath()).value_or(RunRecord()).profileName, u"visa"_s);

        // The tab enables its edit button with its next refresh after the run's end.
        auto *editButton = tab->findChild<QToolButton *>(u"editConfigButton"_s);
        QTRY_VERIFY(editButton->isEnabled());
        // The answer is registered before the click that opens the dialog. The profile is checked
        // right after the click without waiting, so the dialog must be finished by the time the
        // click returns.
        TestSupport::answerNextDialog<ExecutionConfigDialog>([](ExecutionConfigDialog &dialog) {
            dialog.findChild<QLineEdit *>(u"origin"_s)->setText(u"Puebla"_s);
            QTest::mouseClick(dialog.findChild<QPushButton *>(u"saveButton"_s), Qt::LeftButton);
        });
        QTest::mouseClick(editButton, Qt::LeftButton);
        // Changing the origin makes the configuration differ from the saved profile, so the
        // execution no longer carries its name, and the card, tab text and tooltip drop it too.
        QCOMPARE(bed.state().getExecution(execution.executionId())->profileName(), QString());
        view.screen->refreshNow();
        QVERIFY(!profileValue->isVisibleTo(tab));
        QCOMPARE(view.screen->tabBar()->tabText(0), execution.shortDisplayName());
        QCOMPARE(view.screen->tabBar()->tabToolTip(0), u"boletoSencillo"_s);
        QCOMPARE(view.screen->tabBar()->accessibleTabName(0), u"✅ "_s + execution.shortDisplayName());
    }

    // "Ejecutar con perfiles…" opens one tab per chosen profile, all for the chosen script, in the
    // order of the list; a damaged profile file is listed and cannot be chosen.
    void runWithProfilesOpensATabPerProfile()
    {
        ExecutionTestBed bed;
        ProfileService &profiles = bed.state().profileService();
        // Each profile's name is also its passenger's name, so the loop at the end can tell
        // whether a tab received the configuration that belongs to its profile.
        for (const QString &name : {u"a-visa"_s, u"b-rechazada"_s, u"c-dos-pasajeros"_s})
            profiles.saveProfile(name, profileConfig(u"4111111111111111"_s, name));
        // An array is valid JSON but not a profile, so the file appears in the list as damaged.
        TestSupport::writeFile(profiles.profilesPath() + u"/roto.json"_s, "[]");
        bed.addExecution(u"boletoSencillo"_s);
        ScreenWindow view(bed.state());
        QTRY_COMPARE(view.tabCount(), 1);

        TestSupport::answerNextDialog<ProfileRunDialog>([](ProfileRunDialog &dialog) { dialog.reject(); });
        QTest::mouseClick(view.find<QToolButton>(u"runWithProfilesButton"_s), Qt::LeftButton);
        QTRY_VERIFY(!TestSupport::frontDialog());
        QCOMPARE(bed.state().executionCount(), 1);

        // Starts as true so that the later check fails if the callback never runs.
        bool damagedChosen = true;
        TestSupport::answerNextDialog<ProfileRunDialog>([&damagedChosen](ProfileRunDialog &dialog) {
            damagedChosen = dialog.checkProfile(u"roto"_s);
            dialog.chooseScript(u"boletoRedondo"_s);
            // The two profiles are checked in reverse, c before a, yet the tabs must open in the
            // order of the list: a-visa at index 1 and c-dos-pasajeros at index 2.
            dialog.checkProfile(u"c-dos-pasajeros"_s);
            dialog.checkProfile(u"a-visa"_s);
            QTest::mouseClick(dialog.findChild<QPushButton *>(u"openTabsButton"_s), Qt::LeftButton);
        });
        QTest::mouseClick(view.find<QToolButton>(u"runWithProfilesButton"_s), Qt::LeftButton);
        QTRY_COMPARE(view.tabCount(), 3);
        QVERIFY(!damagedChosen);
        const QList<ExecutionInstance> executions = bed.state().executionsList();
        QCOMPARE(executions.at(1).profileName(), u"a-visa"_s);
        QCOMPARE(executions.at(2).profileName(), u"c-dos-pasajeros"_s);
        for (int i : {1, 2}) {
            QCOMPARE(executions.at(i).scriptName(), u"boletoRedondo"_s);
            QCOMPARE(executions.at(i).config().passenger.name, executions.at(i).profileName());
        }
        QCOMPARE(view.screen->tabBar()->currentIndex(), 1); // the first new tab
    }

    // Tabs that would pass the limit of ten are not opened, none of them; without profiles there
    // is nothing to choose.
    void runWithProfilesKeepsTheLimit()
    {
        ExecutionTestBed bed;
        bed.addExecution(u"boletoSencillo"_s);
        auto window = std::make_unique<ScreenWindow>(bed.state());
        ScreenWindow *view = window.get();
        QTRY_COMPARE(view->tabCount(), 1);
        QTest::mouseClick(view->find<QToolButton>(u"runWithProfilesButton"_s), Qt::LeftButton);
        QTRY_COMPARE(view->notification(), u"No hay perfiles: guarda uno desde la configuración de una ejecución"_s);
        QVERIFY(!TestSupport::frontDialog());

        ProfileService &profiles = bed.state().profileService();
        for (const QString &name : {u"uno"_s, u"dos"_s})
            profiles.saveProfile(name, ConfigModel::defaultConfig());
        // Eight more executions join the first one, which makes nine and leaves room for exactly
        // one.
        for (int i = 1; i < 9; ++i)
            bed.addExecution(u"boletoSencillo"_s);
        QTRY_COMPARE(view->tabCount(), 9);
        // Two profiles would make 9 + 2 = 11, over the limit of ten. The request is refused as a
        // whole: the count stays 9 and does not rise to 10 with one of them.
        TestSupport::answerNextDialog<ProfileRunDialog>([](ProfileRunDialog &dialog) {
            dialog.checkProfile(u"uno"_s);
            dialog.checkProfile(u"dos"_s);
            dialog.accept();
        });
        QTest::mouseClick(view->find<QToolButton>(u"runWithProfilesButton"_s), Qt::LeftButton);
        QTRY_COMPARE(view->notification(), u"Máximo 10 ejecuciones simultáneas"_s);
        QCOMPARE(bed.state().executionCount(), 9);

        // One profile fits, since 9 + 1 = 10. That reaches the limit, and the button is disabled
        // afterwards.
        TestSupport::answerNextDialog<ProfileRunDialog>([](ProfileRunDialog &dialog) {
            dialog.checkProfile(u"dos"_s);
            dialog.accept();
        });
        QTest::mouseClick(view->find<QToolButton>(u"runWithProfilesButton"_s), Qt::LeftButton);
        QTRY_COMPARE(view->tabCount(), 10);
        QVERIFY(!view->find<QToolButton>(u"runWithProfilesButton"_s)->isEnabled());
    }

    void runOutlivesTabAndScreen()
    {
        ExecutionTestBed bed;
        bed.writeWaitingScript(u"boletoRedondo"_s);
        bed.writeQuickScript(u"boletoSencillo"_s, 2);
        // The order of adding fixes the indexes used below: the waiting script is tab 0 and the
        // quick one tab 1.
        const QString waiting = bed.addExecution(u"boletoRedondo"_s);
        const QString quick = bed.addExecution(u"boletoSencillo"_s);
        auto view = std::make_unique<ScreenWindow>(bed.state());
        QTRY_COMPARE(view->tabCount(), 2);
        view->screen->tabBar()->setCurrentIndex(1);
        ExecutionTabContent *tab = view->screen->currentContent();
        QTRY_VERIFY(!tab->isLoadingScripts());
        QTest::mouseClick(tab->findChild<QPushButton *>(u"runButton"_s), Qt::LeftButton);
        view->screen->tabBar()->setCurrentIndex(0); // the running tab's content goes away
        QCOMPARE(view->screen->currentContent()->executionId(), waiting);
        // The run completes although its tab content is gone, because the run controller in the
        // state owns it. The old content pointer must not be used after the switch; it is fetched
        // anew below.
        QTRY_COMPARE_WITH_TIMEOUT(bed.state().getExecution(quick)->status(), ExecutionStatus::completed, runTimeoutMs);

        // The other one runs while the screen is gone.
        tab = view->screen->currentContent();
        QTRY_VERIFY(!tab->isLoadingScripts());
        QTest::mouseClick(tab->findChild<QPushButton *>(u"runButton"_s), Qt::LeftButton);
        // Destroys the window with the screen and its tabs, so from here on just the state can
        // tell how the run is doing.
        view.reset();
        QTRY_VERIFY_WITH_TIMEOUT(bed.state().getExecution(waiting)->log().joinedLines().contains(u"listo"_s), runTimeoutMs);
        QCOMPARE(bed.state().getExecution(waiting)->status(), ExecutionStatus::running);

        // A new screen builds its tabs from the state alone, and their symbols show what happened
        // while no screen existed.
        ScreenWindow back(bed.state());
        QTRY_COMPARE(back.tabCount(), 2);
        back.screen->refreshNow();
        QVERIFY(back.screen->tabBar()->accessibleTabName(0).startsWith(u"🔵 "_s));
        QVERIFY(back.screen->tabBar()->accessibleTabName(1).startsWith(u"✅ "_s));
        QVERIFY(bed.state().runController().isLive(waiting));
        // The answer is set before stopExecution(), so that a confirmation cannot hold up the test
        // with an open dialog.
        ConfirmDialog::setNextAnswer(true);
        back.screen->tabBar()->setCurrentIndex(0);
        back.screen->currentContent()->stopExecution();
        // Stopping takes effect only when the script has ended, hence the wait. A run stopped by
        // the user ends as cancelled, not as failed.
        QTRY_COMPARE_WITH_TIMEOUT(bed.state().getExecution(waiting)->status(), ExecutionStatus::cancelled, runTimeoutMs);
    }
};

// Creates the QApplication that the widgets need and that initTestCase() reaches through qApp.
QTEST_MAIN(TestExecutionScreen)
#include "tst_execution_screen.moc"
