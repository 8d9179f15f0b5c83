// labels: gui
#include "models/config_model.h"
#include "models/update_info_model.h"
#include "test_support.h"
#include "ui/confirm_dialog.h"
#include "ui/scrim_dialog.h"
#include "ui/theme.h"
#include "widgets/about_dialog.h"
#include "widgets/execution_config_dialog.h"
#include "widgets/profile_name_dialog.h"
#include "widgets/profile_run_dialog.h"
#include "widgets/script_picker_dialog.h"
#include "widgets/update_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

UpdateInfo release(bool mandatory)
{
    UpdateInfo info;
    info.version = u"2.1.0"_s;
    info.downloadUrl = u"https://127.0.0.1:9/x.zip"_s;
    info.changelog = u"Notas"_s;
    info.downloadSize = 1024;
    info.isMandatory = mandatory;
    return info;
}

// Opens one kind of dialog over `window` and waits until it is closed; answers whether it was
// accepted.
using Opener = std::function<bool(QWidget *window)>;

template <typename D, typename... Args>
Opener openerOf(Args... args)
{
    return [=](QWidget *window) {
        D dialog(args..., window);
        return dialog.exec() == QDialog::Accepted;
    };
}

// What became of the dialog after the click beside it.
struct Seen {
    QString dialogName;
    bool openAfterClick = false;
};

// Once the next dialog is on screen: presses the mouse on the window beneath, beside the dialog,
// through the platform's input path (the way a real click arrives, so a modal dialog's blocking
// applies); then closes the dialog if the click left it open.
void clickBesideNextDialog(QWidget *window, Seen *seen)
{
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, window, seen] {
        QDialog *dialog = TestSupport::frontDialog();
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        seen->dialogName = dialog->objectName();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        seen->openAfterClick = dialog->isVisible();
        if (seen->openAfterClick)
            dialog->reject();
    });
    poll->start();
}

} // namespace

class TestDialogDismissal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }

    void clickBesideTheDialog_data()
    {
        QTest::addColumn<Opener>("open");
        QTest::addColumn<QString>("dialogName");
        QTest::addColumn<bool>("closes");
        const QList<AvailableScript> scripts{{u"boletoSencillo"_s, u"boletoSencillo.ts"_s, u"Boleto Sencillo"_s}};
        const ConfirmDialog::Texts question{u"Eliminar Evidencias"_s, u"¿Seguro?"_s, u"Cancelar"_s, u"Eliminar"_s,
                                            ConfirmDialog::Tone::danger, u"warning"_s};
        QTest::newRow("about") << openerOf<AboutDialog>() << u"aboutDialog"_s << true;
        QTest::newRow("update") << openerOf<UpdateDialog>(release(false)) << u"updateDialog"_s << true;
        QTest::newRow("mandatory update") << openerOf<UpdateDialog>(release(true)) << u"updateDialog"_s << false;
        QTest::newRow("configuration") << openerOf<ExecutionConfigDialog>(ConfigModel::defaultConfig())
                                       << u"executionConfigDialog"_s << true;
        QTest::newRow("script selection") << openerOf<ScriptPickerDialog>(scripts) << u"scriptPickerDialog"_s << true;
        QTest::newRow("run with profiles") << openerOf<ProfileRunDialog>(scripts, ProfileListing{}) << u"profileRunDialog"_s << true;
        QTest::newRow("profile name") << openerOf<ProfileNameDialog>(u"visa"_s) << u"profileNameDialog"_s << true;
        QTest::newRow("confirmation") << Opener([question](QWidget *window) { return ConfirmDialog::ask(window, question); })
                                      << u"confirmDialog"_s << true;
    }

    void clickBesideTheDialog()
    {
        QFETCH(Opener, open);
        QFETCH(QString, dialogName);
        QFETCH(bool, closes);
        QWidget window;
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        Seen seen;
        clickBesideNextDialog(&window, &seen);
        const bool accepted = open(&window);
        QCOMPARE(seen.dialogName, dialogName);
        QCOMPARE(seen.openAfterClick, !closes);
        QVERIFY(!accepted); // a click beside answers as cancelling does
        QVERIFY(!ScrimDialog::openOver(&window));
    }

    // The confirm button wears the tone's colour and the title its icon.
    void confirmationTones_data()
    {
        QTest::addColumn<int>("tone");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("warning") << int(ConfirmDialog::Tone::warning) << Theme::colors().warning;
        QTest::newRow("danger") << int(ConfirmDialog::Tone::danger) << Theme::colors().error;
        QTest::newRow("neutral") << int(ConfirmDialog::Tone::neutral) << Theme::colors().primary;
    }

    void confirmationTones()
    {
        QFETCH(int, tone);
        QFETCH(QColor, fill);
        QWidget window;
        window.resize(700, 500);
        window.show();
        QColor seenFill;
        bool iconShown = false;
        QTimer::singleShot(0, [&] {
            QDialog *dialog = TestSupport::frontDialog();
            auto *confirm = dialog->findChild<QWidget *>(u"confirmButton"_s);
            const QImage look = confirm->grab().toImage();
            seenFill = look.pixelColor(look.width() / 2, 3);
            iconShown = dialog->findChild<QWidget *>(u"confirmIcon"_s) != nullptr;
            dialog->reject();
        });
        ConfirmDialog::ask(&window, {u"Detener Ejecución"_s, u"¿Seguro?"_s, u"Cancelar"_s, u"Detener"_s,
                                     ConfirmDialog::Tone(tone), u"warning"_s});
        QCOMPARE(seenFill.rgb(), fill.rgb());
        QVERIFY(iconShown);
    }

    // While a dialog is open the window beneath takes no keys; afterwards its focus is back.
    void theWindowBeneathWaits()
    {
        QWidget window;
        auto *field = new QLineEdit(&window);
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->setFocus();

        QTimer::singleShot(0, [&] {
            for (Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_Tab, Qt::Key_C})
                QTest::keyClick(window.windowHandle(), key); // as the platform delivers keys
            TestSupport::frontDialog()->reject();
        });
        AboutDialog dialog(&window);
        dialog.exec();
        QCOMPARE(field->text(), QString());
        QCOMPARE(window.focusWidget(), field);
    }
};

QTEST_MAIN(TestDialogDismissal)
#include "tst_dialog_dismissal.moc"
