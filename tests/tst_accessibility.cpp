// labels: gui
#include "execution_test_bed.h"
#include "screens/git_settings_screen.h"
#include "screens/home_screen.h"
#include "services/git_service.h"
#include "services/profile_service.h"
#include "test_support.h"
#include "ui/theme.h"
#include "widgets/about_dialog.h"
#include "widgets/branch_dialog.h"
#include "widgets/execution_config_dialog.h"
#include "widgets/image_viewer_dialog.h"
#include "widgets/profile_name_dialog.h"
#include "widgets/profile_run_dialog.h"
#include "widgets/script_picker_dialog.h"
#include "widgets/token_instructions_dialog.h"
#include "widgets/update_dialog.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The roles of controls a user acts on.
bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::Link:
    case QAccessible::ListItem:
        return true;
    default:
        return false;
    }
}

QString describe(QAccessibleInterface *iface)
{
    QObject *object = iface->object();
    QString path;
    for (QObject *o = object; o; o = o->parent())
        path.prepend(u'/' + (o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName()));
    return u"role %1 at %2"_s.arg(int(iface->role())).arg(path);
}

// Walks the accessibility tree below `root` as a screen reader does and collects every visible
// control that has no name.
void collectUnnamed(QAccessibleInterface *iface, QStringList *unnamed, QStringList *controls)
{
    if (!iface || !iface->isValid() || iface->state().invisible)
        return;
    if (isInteractive(iface->role())) {
        controls->append(iface->object() ? iface->object()->objectName() : iface->text(QAccessible::Name));
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            unnamed->append(describe(iface));
    }
    for (int i = 0; i < iface->childCount(); ++i)
        collectUnnamed(iface->child(i), unnamed, controls);
}

QStringList unnamedControlsOf(QWidget *root, QStringList *controls)
{
    QStringList unnamed;
    collectUnnamed(QAccessible::queryAccessibleInterface(root), &unnamed, controls);
    return unnamed;
}

QAccessibleInterface *destination(const HomeScreen &home, const QString &label)
{
    return QAccessible::queryAccessibleInterface(home.findChild<QToolButton *>(u"nav_"_s + label));
}

// Whether the screen shown holds a control of that name that is on screen.
bool shown(const HomeScreen &home, const char *name)
{
    auto *widget = home.currentScreen()->findChild<QWidget *>(QLatin1String(name));
    return widget && widget->isVisible();
}

void writeImage(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(path);
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }

    // A screen reader finds every control of the execution and history screens by its name, and
    // moves between the screens through the navigation's own accessible action.
    void screensThroughTheAccessibilityTree()
    {
        ExecutionTestBed bed;
        const QString id = bed.addExecution(u"boletoSencillo"_s);
        bed.state().addExecutionLog(id, u"paso 1"_s);
        const QString evidence = bed.state().getExecution(id)->evidencePath();
        writeImage(evidence + u"/captura_01.png"_s);
        writeImage(bed.workspace().applicationDir() + u"/workspace/evidencias/boletoSencillo_2024-03-14_10-00-00_a1b2c3d4/shot.png"_s);

        HomeScreen home(bed.state());
        home.resize(1440, 900);
        home.show();
        QVERIFY(QTest::qWaitForWindowActive(&home));
        QTRY_VERIFY(shown(home, "editConfigButton"));

        QAccessibleInterface *history = destination(home, u"Historial"_s);
        QVERIFY(history);
        QCOMPARE(history->role(), QAccessible::PageTab);
        QCOMPARE(history->text(QAccessible::Name), u"Historial"_s);
        QVERIFY(destination(home, u"Ejecutar"_s)->state().selected);
        QVERIFY(!history->state().selected);

        QStringList controls;
        QStringList unnamed = unnamedControlsOf(&home, &controls);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
        // the walk really reached the title bar, the screen's controls and the navigation
        for (const char *name : {"updateButton", "menuButton", "runWithProfilesButton", "editConfigButton", "runButton",
                                 "copyLogsButton", "nav_Git"})
            QVERIFY2(controls.contains(QLatin1String(name)), qPrintable(controls.join(u", ")));

        QVERIFY(history->actionInterface());
        QVERIFY(history->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        history->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(home.selectedDestination(), int(HomeScreen::history));
        QVERIFY(history->state().selected);
        // The keyboard goes on inside the new screen, not on the title bar.
        QVERIFY(home.currentScreen()->isAncestorOf(QApplication::focusWidget()));
        QTRY_VERIFY(shown(home, "folderCard"));

        controls.clear();
        unnamed = unnamedControlsOf(&home, &controls);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
        for (const char *name : {"refreshButton", "sortDirectionButton", "openFolderButton", "deleteFolderButton"})
            QVERIFY2(controls.contains(QLatin1String(name)), qPrintable(controls.join(u", ")));

        QAccessibleInterface *git = destination(home, u"Git"_s);
        git->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(home.selectedDestination(), int(HomeScreen::git));
        QVERIFY(home.currentScreen()->isAncestorOf(QApplication::focusWidget()));
        destination(home, u"Ejecutar"_s)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(home.selectedDestination(), int(HomeScreen::execution));

        // Tab follows the reading order: the title bar, the screen (made after the navigation
        // bar), then the navigation, and round again. As in any tab list, the selected
        // destination is the navigation's one stop; the arrow keys move between destinations.
        QTRY_VERIFY(shown(home, "editConfigButton"));
        auto *update = home.findChild<QWidget *>(u"updateButton"_s);
        update->setFocus(Qt::TabFocusReason);
        QList<QWidget *> visited{update};
        for (int presses = 0; presses < 200; ++presses) {
            QTest::keyClick(home.windowHandle(), Qt::Key_Tab);
            if (QApplication::focusWidget() == update)
                break;
            visited.append(QApplication::focusWidget());
        }
        QCOMPARE(QApplication::focusWidget(), update);
        QStringList order;
        for (QWidget *w : visited)
            order.append(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
        QVERIFY2(order.last() == u"nav_Ejecutar"_s && order.indexOf(u"editConfigButton"_s) > order.indexOf(u"menuButton"_s),
                 qPrintable(order.join(u", ")));
        QTest::keyClick(home.windowHandle(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), u"nav_Ejecutar"_s);
        QTest::keyClick(home.windowHandle(), Qt::Key_Right); // switches; the focus stays in the tab list
        QCOMPARE(home.selectedDestination(), int(HomeScreen::history));
        QCOMPARE(QApplication::focusWidget()->objectName(), u"nav_Historial"_s);
        destination(home, u"Ejecutar"_s)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

        // By keyboard: Enter on a focused destination switches too, and the focus follows.
        auto *historyButton = home.findChild<QToolButton *>(u"nav_Historial"_s);
        historyButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(home.windowHandle(), Qt::Key_Return);
        QCOMPARE(home.selectedDestination(), int(HomeScreen::history));
        QVERIFY(home.currentScreen()->isAncestorOf(QApplication::focusWidget()));
    }

    // The Git screen, reached through the navigation's accessible action: every control named,
    // and Tab visits each control that can be used, in the order in which they are read.
    void gitScreenThroughTheAccessibilityTree()
    {
        ExecutionTestBed bed(false); // not cloned: the execution screen asks for no script
        TestSupport::runTask(bed.state().gitService().saveCredentials(u"ana"_s, u"glpat-0123456789abcdefghij"_s));
        HomeScreen home(bed.state());
        home.resize(1024, 700); // small enough that the page scrolls
        home.show();
        QVERIFY(QTest::qWaitForWindowActive(&home));
        QAccessibleInterface *git = destination(home, u"Git"_s);
        QVERIFY(git->actionInterface());
        git->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(home.selectedDestination(), int(HomeScreen::git));
        QVERIFY(git->state().selected);
        auto *screen = qobject_cast<GitSettingsScreen *>(home.currentScreen());
        QVERIFY(screen);
        QTRY_VERIFY(screen->isLoaded());
        screen->addLog(u"✓ listo"_s); // the log card with its two buttons
        // The page brings the new log into view on its own.
        auto *log = screen->findChild<QWidget *>(u"gitLog"_s);
        auto *page = screen->findChild<QScrollArea *>(u"gitSettingsPage"_s)->verticalScrollBar();
        QTRY_VERIFY(log->isVisible() && page->maximum() > 0 && page->value() == page->maximum());
        QVERIFY(log->visibleRegion().boundingRect().height() == log->height());

        QStringList controls;
        const QStringList unnamed = unnamedControlsOf(&home, &controls);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
        for (const char *name : {"tokenHelpButton", "usernameField", "tokenField", "branchField", "restoreBranchButton",
                                 "saveButton", "cloneButton", "pullButton", "branchButton", "copyLogsButton",
                                 "clearLogsButton"})
            QVERIFY2(controls.contains(QLatin1String(name)), qPrintable(controls.join(u", ")));

        // Tab from the title bar round the whole window.
        auto *update = home.findChild<QWidget *>(u"updateButton"_s);
        update->setFocus(Qt::TabFocusReason);
        QStringList order;
        for (int presses = 0; presses < 200; ++presses) {
            QTest::keyClick(home.windowHandle(), Qt::Key_Tab);
            if (QApplication::focusWidget() == update)
                break;
            QWidget *focused = QApplication::focusWidget();
            order.append(focused->objectName());
            // Each stop is heard by its name and is on screen, scrolled into view if need be.
            QVERIFY2(!QAccessible::queryAccessibleInterface(focused)->text(QAccessible::Name).isEmpty(),
                     qPrintable(focused->objectName()));
            const int shownHeight = focused->visibleRegion().boundingRect().height();
            // (a tall text area shows at least the part with its cursor)
            QVERIFY2(shownHeight == focused->height() || (focused->height() > 100 && shownHeight > 0),
                     qPrintable(focused->objectName()));
        }
        QCOMPARE(QApplication::focusWidget(), update);
        // Every control of the screen that can be used now is reached…
        const auto usable = screen->findChildren<QWidget *>();
        for (QWidget *control : usable) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
            const bool fieldIcon = qobject_cast<QLineEdit *>(control->parentWidget()) != nullptr; // drawn, not used
            if (!iface || !isInteractive(iface->role()) || !control->isVisible() || !control->isEnabled() || fieldIcon)
                continue;
            QVERIFY2(order.contains(control->objectName()), qPrintable(control->objectName() + u" not in "_s + order.join(u", ")));
        }
        // …top to bottom, as the page reads.
        const QStringList readingOrder{u"tokenHelpButton"_s, u"usernameField"_s, u"tokenField"_s, u"branchField"_s,
                                       u"restoreBranchButton"_s, u"saveButton"_s, u"cloneButton"_s, u"copyLogsButton"_s,
                                       u"clearLogsButton"_s, u"nav_Git"_s};
        qsizetype previous = -1;
        for (const QString &name : readingOrder) {
            const qsizetype at = order.indexOf(name);
            QVERIFY2(at > previous, qPrintable(name + u" out of order: "_s + order.join(u", ")));
            previous = at;
        }

        // Back to the execution screen through the accessible action as well.
        destination(home, u"Ejecutar"_s)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(home.selectedDestination(), int(HomeScreen::execution));
    }

    void dialogsThroughTheAccessibilityTree_data()
    {
        QTest::addColumn<std::function<QDialog *()>>("make");
        UpdateInfo info;
        info.version = u"2.1.0"_s;
        info.changelog = u"Notas"_s;
        const QList<AvailableScript> scripts{{u"boletoSencillo"_s, u"boletoSencillo.ts"_s, u"Boleto Sencillo"_s}};
        QTest::newRow("about") << std::function<QDialog *()>([] { return new AboutDialog; });
        QTest::newRow("update") << std::function<QDialog *()>([info] { return new UpdateDialog(info); });
        QTest::newRow("configuration") << std::function<QDialog *()>([] {
            return new ExecutionConfigDialog(ConfigModel::defaultConfig());
        });
        QTest::newRow("script selection") << std::function<QDialog *()>([scripts] { return new ScriptPickerDialog(scripts); });
        // With test-data profiles, one of them damaged: the pickers, the list and their buttons.
        auto folder = std::make_shared<QTemporaryDir>();
        auto profiles = std::make_shared<ProfileService>(folder->path());
        profiles->saveProfile(u"tarjeta-aceptada"_s, ConfigModel::defaultConfig());
        TestSupport::writeFile(profiles->profilesPath() + u"/roto.json"_s, "{");
        const ProfileListing listing = profiles->listProfiles();
        QTest::newRow("configuration with profiles") << std::function<QDialog *()>([folder, profiles] {
            return new ExecutionConfigDialog(ConfigModel::defaultConfig(), profiles.get(), u"tarjeta-aceptada"_s);
        });
        QTest::newRow("script selection with profiles")
            << std::function<QDialog *()>([scripts, listing] { return new ScriptPickerDialog(scripts, listing); });
        QTest::newRow("run with profiles")
            << std::function<QDialog *()>([scripts, listing] { return new ProfileRunDialog(scripts, listing); });
        QTest::newRow("profile name") << std::function<QDialog *()>([] { return new ProfileNameDialog(u"visa"_s); });
        QTest::newRow("token instructions") << std::function<QDialog *()>([] {
            return new TokenInstructionsDialog(u"http://gitlab.example.com/java/qa.git"_s);
        });
        QTest::newRow("branch") << std::function<QDialog *()>([] { return new BranchDialog(u"develop"_s); });
        QTest::newRow("image viewer") << std::function<QDialog *()>([] {
            return new ImageViewerDialog({u"/nonexistent/a.png"_s, u"/nonexistent/b.png"_s}, 0);
        });
    }

    void dialogsThroughTheAccessibilityTree()
    {
        QFETCH(std::function<QDialog *()>, make);
        std::unique_ptr<QDialog> dialog(make());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QStringList controls;
        const QStringList unnamed = unnamedControlsOf(dialog.get(), &controls);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
        QVERIFY(!controls.isEmpty());
        // Escape closes every one of them.
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
