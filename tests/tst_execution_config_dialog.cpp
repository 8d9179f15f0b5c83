// labels: gui
#include "test_support.h"
#include "services/profile_service.h"
#include "ui/confirm_dialog.h"
#include "ui/notifications.h"
#include "widgets/execution_config_dialog.h"
#include "widgets/profile_name_dialog.h"
#include "widgets/form_validators.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString requiredMessage = u"This field cannot be empty."_s;
const QString numericMessage = u"Value must be numeric."_s;
const QString emailMessage = u"This field requires a valid email address."_s;
const QString urlMessage = u"This field requires a valid URL address."_s;

// A configuration that differs from the defaults in every field the dialog normalises.
ConfigModel sampleConfig()
{
    ConfigModel config = ConfigModel::defaultConfig();
    config.chromePath = u"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"_s;
    config.url = u"https://pruebas.sendaluz.example/compra"_s;
    config.browser = BrowserConfig{true, ViewportConfig{1280, 720}};
    config.search = SearchConfig{u"Querétaro"_s, u"León"_s, DateConfig{u"fixed"_s, 12}, false};
    config.passenger = PassengerConfig{u"Ana"_s, u"Pérez Soto"_s, u"ana@example.mx"_s, u"5599887766"_s};
    config.payment = PaymentConfig{u"4111111111111111"_s, u"ANA PEREZ"_s, u"01/2031"_s, u"123"_s};
    config.login = LoginConfig{true, u"login@example.mx"_s, u"secreto"_s};
    return config;
}

class DialogDriver {
public:
    explicit DialogDriver(const ConfigModel &config, const ProfileService *profiles = nullptr,
                          const QString &profileName = {})
        : dialog(config, profiles, profileName)
    {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, TestSupport::eventTimeoutMs));
    }

    QLineEdit *edit(const QString &name) { return dialog.findChild<QLineEdit *>(name); }
    QLabel *error(const QString &name) { return dialog.findChild<QLabel *>(name + u"Error"_s); }
    QWidget *body(int index) { return dialog.findChild<QWidget *>(u"sectionBody_%1"_s.arg(index)); }
    QPushButton *header(int index) { return dialog.findChild<QPushButton *>(u"sectionHeader_%1"_s.arg(index)); }

    void clickHeader(int index) { QTest::mouseClick(header(index), Qt::LeftButton); }

    // Opens the field's section when needed, then replaces the field's text by typing.
    void type(const QString &name, const QString &text)
    {
        QLineEdit *field = edit(name);
        QVERIFY2(field, qPrintable(name));
        if (!field->isVisible()) {
            for (int index = 0; index < ExecutionConfigDialog::sectionCount; ++index) {
                if (body(index)->isAncestorOf(field))
                    clickHeader(index);
            }
            QTRY_VERIFY(field->isVisible());
        }
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QCOMPARE(field->text(), text);
    }

    void setSwitch(const QString &name, bool on)
    {
        auto *control = dialog.findChild<QCheckBox *>(name);
        if (control->isChecked() != on)
            control->click();
    }

    void save() { QTest::mouseClick(dialog.findChild<QPushButton *>(u"saveButton"_s), Qt::LeftButton); }

    QComboBox *picker() { return dialog.findChild<QComboBox *>(u"profilePicker"_s); }
    QStringList pickerEntries()
    {
        QStringList entries;
        for (int i = 0; i < picker()->count(); ++i)
            entries.append(picker()->itemText(i));
        return entries;
    }
    // Chooses the picker's entry as a user does.
    void pick(const QString &text)
    {
        const int index = picker()->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        picker()->setCurrentIndex(index);
        Q_EMIT picker()->activated(index);
    }
    void saveAsProfile()
    {
        QTest::mouseClick(dialog.findChild<QPushButton *>(u"saveAsProfileButton"_s), Qt::LeftButton);
    }

    ExecutionConfigDialog dialog;
};

// Answers the next "Guardar como perfil" name question over `dialog`: types `name` and presses
// "Guardar" (the question stays open while the name is refused: `refusal` receives its message).
// With `asked` given, any question is cancelled and counted instead. The answer goes with the dialog.
void answerProfileName(ExecutionConfigDialog &dialog, const QString &name, QString *refusal = nullptr, int *asked = nullptr)
{
    auto *poll = new QTimer(&dialog);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, name, refusal, asked] {
        // The question sits over the configuration dialog, which is the modal window.
        ProfileNameDialog *question = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *asking = qobject_cast<ProfileNameDialog *>(window); asking && asking->isVisible())
                question = asking;
        }
        if (!question)
            return;
        if (asked) {
            ++*asked;
            question->reject();
            return;
        }
        poll->stop();
        poll->deleteLater();
        question->findChild<QLineEdit *>(u"profileNameField"_s)->setText(name);
        QTest::mouseClick(question->findChild<QPushButton *>(u"saveProfileNameButton"_s), Qt::LeftButton);
        if (question->isVisible()) {
            if (refusal)
                *refusal = question->findChild<QLabel *>(u"profileNameError"_s)->text();
            question->reject();
        }
    });
    poll->start();
}

} // namespace

class TestExecutionConfigDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each header shows its icon of the embedded set in the primary colour: a gear for the
    // dialog, then a globe, a magnifier, a person, a credit card and a log-in arrow.
    void headerIcons_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<int>("size");
        QTest::newRow("dialog") << u"dialogIcon"_s << u"settings"_s << 28;
        const char *const sectionIcons[] = {"language", "search", "person", "credit_card", "login"};
        for (int i = 0; i < ExecutionConfigDialog::sectionCount; ++i)
            QTest::addRow("section %d", i) << u"section_%1/sectionIcon"_s.arg(i) << QString::fromLatin1(sectionIcons[i]) << 24;
    }

    void headerIcons()
    {
        QFETCH(QString, widget);
        QFETCH(QString, icon);
        QFETCH(int, size);
        ExecutionConfigDialog dialog(sampleConfig());
        const QStringList path = widget.split(u'/');
        QObject *holder = &dialog;
        for (const QString &name : path)
            holder = holder->findChild<QObject *>(name);
        auto *label = qobject_cast<QLabel *>(holder);
        QVERIFY(label);
        const QImage shown = label->pixmap().toImage();
        const QImage expected = Theme::iconPixmap(icon, Theme::colors().primary, size).toImage();
        QCOMPARE(shown, expected);
        int drawn = 0; // the embedded file exists: the icon is not blank
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                drawn += qAlpha(expected.pixel(x, y)) > 0;
        QVERIFY(drawn > size);
    }

    void checks_data()
    {
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("passes");

        QTest::newRow("required: text") << "required" << "a" << true;
        QTest::newRow("required: blanks around") << "required" << "  a " << true;
        QTest::newRow("required: empty") << "required" << "" << false;
        QTest::newRow("required: blanks") << "required" << " \t " << false;
        QTest::newRow("required: no-break space") << "required" << u"\u00A0"_s << false;

        QTest::newRow("numeric: integer") << "numeric" << "7" << true;
        QTest::newRow("numeric: blanks") << "numeric" << " 7 " << true;
        QTest::newRow("numeric: negative") << "numeric" << "-2" << true;
        QTest::newRow("numeric: fraction") << "numeric" << "7.5" << true;
        QTest::newRow("numeric: exponent") << "numeric" << "1e2" << true;
        QTest::newRow("numeric: signed exponent") << "numeric" << "+.5E-3" << true;
        QTest::newRow("numeric: trailing dot") << "numeric" << "5." << true;
        QTest::newRow("numeric: NaN") << "numeric" << "NaN" << true;
        QTest::newRow("numeric: Infinity") << "numeric" << "-Infinity" << true;
        QTest::newRow("numeric: word") << "numeric" << "abc" << false;
        QTest::newRow("numeric: lone dot") << "numeric" << "." << false;
        QTest::newRow("numeric: two numbers") << "numeric" << "1 2" << false;
        QTest::newRow("numeric: bare exponent") << "numeric" << "e5" << false;
        QTest::newRow("numeric: lower-case nan") << "numeric" << "nan" << false;
        QTest::newRow("numeric: comma") << "numeric" << "7,5" << false;

        QTest::newRow("email: plain") << "email" << "ana@example.mx" << true;
        QTest::newRow("email: upper case") << "email" << "Ana.Perez@Example.MX" << true;
        QTest::newRow("email: symbols") << "email" << "a+b_c!#$%&'*/=?^`{|}~-@x.io" << true;
        QTest::newRow("email: quoted") << "email" << "\"ana perez\"@example.mx" << true;
        QTest::newRow("email: accented") << "email" << u"josé@correo.mx"_s << true;
        QTest::newRow("email: one-letter tld") << "email" << "a@b.c" << true;
        QTest::newRow("email: empty") << "email" << "" << false;
        QTest::newRow("email: no at") << "email" << "ana.example.mx" << false;
        QTest::newRow("email: no domain dot") << "email" << "ana@localhost" << false;
        QTest::newRow("email: digit tld") << "email" << "ana@example.c0m1" << false;
        QTest::newRow("email: double dot") << "email" << "ana..perez@example.mx" << false;
        QTest::newRow("email: blank inside") << "email" << "ana perez@example.mx" << false;
        QTest::newRow("email: blank around") << "email" << " ana@example.mx" << false;

        const QString longPath = u"https://example.com/"_s;
        QTest::newRow("url: https with path") << "url" << "https://www.sendaluz.com/compra?x=1#top" << true;
        QTest::newRow("url: no scheme") << "url" << "www.sendaluz.com/compra" << true;
        QTest::newRow("url: bare domain") << "url" << "sendaluz.com" << true;
        QTest::newRow("url: upper-case scheme") << "url" << "HTTPS://Example.COM" << true;
        QTest::newRow("url: ftp") << "url" << "ftp://files.example.com" << true;
        QTest::newRow("url: ipv4 with port") << "url" << "http://127.0.0.1:8931/" << true;
        QTest::newRow("url: ipv6") << "url" << "http://[::1]:8080/" << true;
        QTest::newRow("url: localhost") << "url" << "http://localhost/" << true;
        QTest::newRow("url: localhost no scheme") << "url" << "localhost:3000" << true;
        QTest::newRow("url: user info") << "url" << "https://qa:clave@example.com/" << true;
        QTest::newRow("url: port 1") << "url" << "http://example.com:1" << true;
        QTest::newRow("url: port 65535") << "url" << "http://example.com:65535" << true;
        QTest::newRow("url: port 0") << "url" << "http://example.com:0" << false;
        QTest::newRow("url: port 65536") << "url" << "http://example.com:65536" << false;
        QTest::newRow("url: empty port") << "url" << "http://example.com:/" << false;
        QTest::newRow("url: port with letters") << "url" << "http://example.com:80a" << false;
        QTest::newRow("url: 2083 characters") << "url" << longPath + QString(2083 - longPath.size(), u'a') << true;
        QTest::newRow("url: 2084 characters") << "url" << longPath + QString(2084 - longPath.size(), u'a') << false;
        QTest::newRow("url: empty") << "url" << "" << false;
        QTest::newRow("url: file") << "url" << "file:///C:/web/index.html" << false;
        QTest::newRow("url: mailto") << "url" << "mailto:ana@example.mx" << false;
        QTest::newRow("url: upper-case mailto") << "url" << "MAILTO:ana@example.mx" << false;
        QTest::newRow("url: javascript") << "url" << "javascript:alert(1)" << false;
        QTest::newRow("url: other scheme") << "url" << "ssh://example.com" << false;
        QTest::newRow("url: blank in path") << "url" << "https://example.com/mi compra" << false;
        QTest::newRow("url: blank in query") << "url" << "https://example.com/?q=a b" << false;
        QTest::newRow("url: blank in fragment") << "url" << "https://example.com/#a b" << false;
        QTest::newRow("url: blank in host") << "url" << "https://exa mple.com/" << false;
        QTest::newRow("url: no tld") << "url" << "http://intranet/" << false;
        QTest::newRow("url: numeric tld") << "url" << "http://example.123/" << false;
        QTest::newRow("url: octet above 255") << "url" << "http://256.1.1.1/" << false;
        QTest::newRow("url: hyphen at label end") << "url" << "http://bad-.example.com/" << false;
        QTest::newRow("url: underscore") << "url" << "http://bad_host.example.com/" << false;
        QTest::newRow("url: scheme only") << "url" << "https://" << false;
    }

    void checks()
    {
        QFETCH(QString, check);
        QFETCH(QString, value);
        QFETCH(bool, passes);
        std::optional<QString> message;
        QString failureText;
        if (check == u"required") {
            message = FormValidators::required(value);
            failureText = requiredMessage;
        } else if (check == u"numeric") {
            message = FormValidators::numeric(value);
            failureText = numericMessage;
        } else if (check == u"email") {
            message = FormValidators::email(value);
            failureText = emailMessage;
        } else {
            message = FormValidators::url(value);
            failureText = urlMessage;
        }
        QCOMPARE(message.has_value(), !passes);
        if (message)
            QCOMPARE(*message, failureText);
    }

    void wholeNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -999 for no whole number
        QTest::newRow("digits") << "7" << 7;
        QTest::newRow("blanks") << " 7 " << 7;
        QTest::newRow("plus") << "+7" << 7;
        QTest::newRow("minus") << "-2" << -2;
        QTest::newRow("fraction") << "7.5" << -999;
        QTest::newRow("exponent") << "1e2" << -999;
        QTest::newRow("too large") << "99999999999" << -999;
        QTest::newRow("empty") << "" << -999;
    }

    void wholeNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(FormValidators::wholeNumber(text).value_or(-999), expected);
    }

    void opensWithInputAndFirstSection()
    {
        const ConfigModel config = sampleConfig();
        DialogDriver driver(config);
        QCOMPARE(driver.dialog.expandedIndex(), 0);
        QVERIFY(driver.body(0)->isVisible());
        for (int index = 1; index < ExecutionConfigDialog::sectionCount; ++index)
            QVERIFY(!driver.body(index)->isVisible());
        QCOMPARE(driver.edit(u"chromePath"_s)->text(), config.chromePath);
        QCOMPARE(driver.edit(u"days"_s)->text(), u"12"_s);
        QCOMPARE(driver.edit(u"cardCvv"_s)->echoMode(), QLineEdit::Password);
        QCOMPARE(driver.edit(u"loginPassword"_s)->echoMode(), QLineEdit::Password);
        QCOMPARE(driver.edit(u"chromePath"_s)->placeholderText(), u"C:\\Program Files\\...\\chrome.exe"_s);
        QCOMPARE(driver.edit(u"cardExpiry"_s)->placeholderText(), u"MM/YYYY"_s);
    }

    void saveAtOnceNormalises_data()
    {
        QTest::addColumn<ConfigModel>("input");
        QTest::addColumn<ConfigModel>("expected");

        ConfigModel enabledLogin = sampleConfig();
        ConfigModel enabledLoginSaved = enabledLogin;
        enabledLoginSaved.browser.headless = false;
        enabledLoginSaved.search.date = DateConfig{u"offset"_s, 12};
        QTest::newRow("headless off, offset rule, login kept") << enabledLogin << enabledLoginSaved;

        ConfigModel noDateNoLogin = sampleConfig();
        noDateNoLogin.search.date.reset();
        noDateNoLogin.login.reset();
        ConfigModel noDateNoLoginSaved = noDateNoLogin;
        noDateNoLoginSaved.browser.headless = false;
        noDateNoLoginSaved.search.date = DateConfig{u"offset"_s, 5};
        QTest::newRow("missing date becomes 5 days") << noDateNoLogin << noDateNoLoginSaved;

        ConfigModel defaults = ConfigModel::defaultConfig();
        ConfigModel defaultsSaved = defaults;
        defaultsSaved.login.reset();
        QTest::newRow("disabled login becomes none") << defaults << defaultsSaved;
    }

    void saveAtOnceNormalises()
    {
        QFETCH(ConfigModel, input);
        QFETCH(ConfigModel, expected);
        DialogDriver driver(input);
        driver.save();
        QCOMPARE(driver.dialog.result(), int(QDialog::Accepted));
        QVERIFY(driver.dialog.savedConfig());
        QCOMPARE(driver.dialog.savedConfig()->toFileText(), expected.toFileText());
    }

    void fieldChecks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // empty when the dialog accepts

        QTest::newRow("days 7") << "days" << "7" << "";
        QTest::newRow("days abc") << "days" << "abc" << numericMessage;
        QTest::newRow("days empty") << "days" << "" << requiredMessage;
        QTest::newRow("days blanks") << "days" << "   " << requiredMessage;
        QTest::newRow("passenger email blanks") << "passengerEmail" << "   " << requiredMessage;
        QTest::newRow("passenger email without at") << "passengerEmail" << "ana.example.mx" << emailMessage;
        QTest::newRow("url without scheme") << "url" << "pruebas.sendaluz.com/compra" << "";
        QTest::newRow("url with file scheme") << "url" << "file:///C:/index.html" << urlMessage;
        QTest::newRow("url empty") << "url" << "" << requiredMessage;
        QTest::newRow("browser path blanks") << "chromePath" << " " << requiredMessage;
        QTest::newRow("card number empty") << "cardNumber" << "" << requiredMessage;
        QTest::newRow("cvv empty") << "cardCvv" << "" << requiredMessage;
        QTest::newRow("login email empty") << "loginEmail" << "" << emailMessage;
        QTest::newRow("login email wrong") << "loginEmail" << "login" << emailMessage;
        QTest::newRow("login password empty") << "loginPassword" << "" << "";
    }

    void fieldChecks()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        DialogDriver driver(sampleConfig());
        driver.type(field, text);
        driver.save();
        if (message.isEmpty()) {
            QCOMPARE(driver.dialog.result(), int(QDialog::Accepted));
            QVERIFY(driver.dialog.savedConfig());
            return;
        }
        QVERIFY(driver.dialog.isVisible());
        QVERIFY(!driver.dialog.savedConfig());
        QVERIFY(driver.error(field)->isVisible());
        QCOMPARE(driver.error(field)->text(), message);
        QCOMPARE(driver.edit(field)->text(), text);
        // Only the failing field shows a message.
        const auto errors = driver.dialog.findChildren<QLabel *>();
        for (QLabel *label : errors) {
            if (label->objectName().endsWith(u"Error"_s) && label != driver.error(field))
                QVERIFY2(!label->isVisible(), qPrintable(label->objectName()));
        }
    }

    void daysAsSaved_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("days");
        QTest::newRow("7") << "7" << 7;
        QTest::newRow("blanks around") << " 7 " << 7;
        QTest::newRow("fraction") << "7.5" << 5;
        QTest::newRow("exponent") << "1e2" << 5;
        QTest::newRow("negative") << "-2" << -2;
    }

    void daysAsSaved()
    {
        QFETCH(QString, text);
        QFETCH(int, days);
        DialogDriver driver(sampleConfig());
        driver.type(u"days"_s, text);
        driver.save();
        QVERIFY(driver.dialog.savedConfig());
        QCOMPARE(driver.dialog.savedConfig()->search.date, (DateConfig{u"offset"_s, days}));
    }

    void failureInClosedSectionOpensIt()
    {
        DialogDriver driver(sampleConfig());
        driver.type(u"cardHolder"_s, u""_s);
        driver.clickHeader(3); // closes the payment section again
        QTRY_VERIFY(!driver.body(3)->isVisible());
        driver.save();
        QCOMPARE(driver.dialog.expandedIndex(), 3);
        QTRY_VERIFY(driver.error(u"cardHolder"_s)->isVisible());
        QCOMPARE(driver.error(u"cardHolder"_s)->text(), requiredMessage);
        QVERIFY(driver.edit(u"cardHolder"_s)->hasFocus());

        driver.type(u"cardHolder"_s, u"ANA"_s);
        driver.save();
        QVERIFY(driver.dialog.savedConfig());
        QCOMPARE(driver.dialog.savedConfig()->payment.holder, u"ANA"_s);
    }

    void textsAreSavedUntrimmed()
    {
        DialogDriver driver(sampleConfig());
        driver.type(u"origin"_s, u"  Tapo "_s);
        driver.type(u"passengerName"_s, u" Ana"_s);
        driver.type(u"cardNumber"_s, u"4111 1111 1111 1111 "_s);
        driver.type(u"loginPassword"_s, u" clave con blancos "_s);
        driver.save();
        QVERIFY(driver.dialog.savedConfig());
        const ConfigModel saved = *driver.dialog.savedConfig();
        QCOMPARE(saved.search.origin, u"  Tapo "_s);
        QCOMPARE(saved.passenger.name, u" Ana"_s);
        QCOMPARE(saved.payment.cardNumber, u"4111 1111 1111 1111 "_s);
        QCOMPARE(saved.login->password, u" clave con blancos "_s);
    }

    void editedFieldsAreSaved()
    {
        DialogDriver driver(sampleConfig());
        driver.type(u"url"_s, u"http://127.0.0.1:8931/"_s);
        driver.type(u"destination"_s, u"Capu"_s);
        driver.setSwitch(u"ventaAnticipada"_s, true);
        driver.type(u"passengerPhone"_s, u"+52 55 1234 5678"_s);
        driver.type(u"cardExpiry"_s, u"12/2032"_s);
        driver.save();
        QVERIFY(driver.dialog.savedConfig());
        const ConfigModel saved = *driver.dialog.savedConfig();
        QCOMPARE(saved.url, u"http://127.0.0.1:8931/"_s);
        QCOMPARE(saved.search.destination, u"Capu"_s);
        QVERIFY(saved.search.ventaAnticipada);
        QCOMPARE(saved.passenger.phone, u"+52 55 1234 5678"_s);
        QCOMPARE(saved.payment.expiry, u"12/2032"_s);
        QCOMPARE(saved.browser.viewport, (ViewportConfig{1280, 720}));
    }

    void loginSwitch()
    {
        DialogDriver driver(sampleConfig());
        driver.clickHeader(4);
        QTRY_VERIFY(driver.body(4)->isVisible());
        // Enabled in the input: the login fields are shown from the start.
        QTRY_VERIFY(driver.edit(u"loginEmail"_s)->isVisible());
        QVERIFY(driver.edit(u"loginPassword"_s)->isVisible());

        // Switched off, an invalid login e-mail no longer counts and no login is saved.
        driver.type(u"loginEmail"_s, u"no es correo"_s);
        driver.setSwitch(u"loginEnabled"_s, false);
        QVERIFY(!driver.edit(u"loginEmail"_s)->isVisible());
        QVERIFY(!driver.edit(u"loginPassword"_s)->isVisible());
        driver.save();
        QVERIFY(driver.dialog.savedConfig());
        QVERIFY(!driver.dialog.savedConfig()->login);
        QVERIFY(driver.dialog.savedConfig()->toJson()["login"].is_null());
    }

    void loginSwitchedOnFromNoLogin()
    {
        ConfigModel config = sampleConfig();
        config.login.reset();
        DialogDriver driver(config);
        driver.clickHeader(4);
        QTRY_VERIFY(driver.body(4)->isVisible());
        QVERIFY(!driver.edit(u"loginEmail"_s)->isVisible());
        driver.setSwitch(u"loginEnabled"_s, true);
        QTRY_VERIFY(driver.edit(u"loginEmail"_s)->isVisible());
        QCOMPARE(driver.edit(u"loginEmail"_s)->text(), QString());
        driver.save();
        QVERIFY(!driver.dialog.savedConfig());
        QCOMPARE(driver.error(u"loginEmail"_s)->text(), emailMessage);
        driver.type(u"loginEmail"_s, u"qa@sendaluz.com"_s);
        driver.save();
        QVERIFY(driver.dialog.savedConfig());
        QCOMPARE(driver.dialog.savedConfig()->login, (LoginConfig{true, u"qa@sendaluz.com"_s, QString()}));
    }

    void oneSectionOpenAtATime()
    {
        DialogDriver driver(sampleConfig());
        driver.clickHeader(2);
        QCOMPARE(driver.dialog.expandedIndex(), 2);
        QVERIFY(driver.header(2)->isChecked());
        QVERIFY(!driver.header(0)->isChecked());
        QTRY_VERIFY(!driver.body(0)->isVisible());
        QTRY_VERIFY(driver.body(2)->isVisible());
        QTRY_COMPARE(driver.body(2)->height(), driver.body(2)->sizeHint().height());

        driver.clickHeader(2);
        QCOMPARE(driver.dialog.expandedIndex(), -1);
        QTRY_VERIFY(!driver.body(2)->isVisible());
        for (int index = 0; index < ExecutionConfigDialog::sectionCount; ++index)
            QVERIFY(!driver.body(index)->isVisible());

        // The keyboard opens a section too.
        driver.header(1)->setFocus();
        QTest::keyClick(driver.header(1), Qt::Key_Space);
        QCOMPARE(driver.dialog.expandedIndex(), 1);
        QTRY_VERIFY(driver.body(1)->isVisible());
    }

    void closingGivesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancelar") << "cancelButton";
        QTest::newRow("close button") << "closeButton";
        QTest::newRow("Escape") << "";
    }

    void closingGivesNothing()
    {
        QFETCH(QString, how);
        DialogDriver driver(sampleConfig());
        driver.type(u"origin"_s, u"Otro"_s);
        if (how.isEmpty())
            QTest::keyClick(&driver.dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(driver.dialog.findChild<QAbstractButton *>(how), Qt::LeftButton);
        QVERIFY(!driver.dialog.isVisible());
        QCOMPARE(driver.dialog.result(), int(QDialog::Rejected));
        QVERIFY(!driver.dialog.savedConfig());
    }

    // "Guardar como perfil…" keeps what the form holds under a name, in a file that every file
    // system takes; the picker then shows that profile, and saving the dialog says the execution
    // now holds the profile's data.
    void savesTheFormAsAProfile()
    {
        QTemporaryDir app;
        const ProfileService profiles(app.path());
        DialogDriver driver(sampleConfig(), &profiles, QString());
        QCOMPARE(driver.picker()->currentText(), u"(ninguno)"_s);
        QCOMPARE(driver.pickerEntries(), QStringList{u"(ninguno)"_s});

        driver.type(u"origin"_s, u"Puebla"_s);
        answerProfileName(driver.dialog, u"  Visa: 4111/1111?  "_s);
        driver.saveAsProfile();
        QCOMPARE(QDir(profiles.profilesPath()).entryList(QDir::Files), QStringList{u"Visa_ 4111_1111_.json"_s});
        const TestProfile saved = profiles.findProfile(u"Visa: 4111/1111?"_s);
        QCOMPARE(saved.config.search.origin, u"Puebla"_s);
        QCOMPARE(saved.config.payment, sampleConfig().payment);
        QCOMPARE(Notifications::currentText(&driver.dialog), u"Perfil guardado: Visa: 4111/1111?"_s);
        QCOMPARE(driver.picker()->currentText(), u"Visa: 4111/1111?"_s);
        QVERIFY(driver.dialog.isVisible()); // the execution's own configuration is saved apart

        driver.save();
        QCOMPARE(driver.dialog.savedConfig()->search.origin, u"Puebla"_s);
        QCOMPARE(driver.dialog.savedProfileName(), u"Visa: 4111/1111?"_s);
        QCOMPARE(*driver.dialog.savedConfig(), saved.config);
    }

    // A refused name keeps the question open with its reason; a taken name is replaced only when
    // the user says so; a form that fails its checks asks for no name at all.
    void savingAsAProfileRefusesAndAsks()
    {
        QTemporaryDir app;
        const ProfileService profiles(app.path());
        profiles.saveProfile(u"visa"_s, ConfigModel::defaultConfig());
        DialogDriver driver(sampleConfig(), &profiles, QString());

        QString refusal;
        answerProfileName(driver.dialog, u"   "_s, &refusal);
        driver.saveAsProfile();
        QCOMPARE(refusal, u"El nombre del perfil no puede estar vacío"_s);

        ConfirmDialog::setNextAnswer(false);
        answerProfileName(driver.dialog, u"VISA"_s);
        driver.saveAsProfile();
        QCOMPARE(ConfirmDialog::lastQuestion().title, u"Reemplazar perfil"_s);
        QCOMPARE(ConfirmDialog::lastQuestion().message, u"Ya existe un perfil guardado como visa.json. ¿Reemplazarlo con estos datos?"_s);
        QCOMPARE(profiles.findProfile(u"visa"_s).config, ConfigModel::defaultConfig());

        ConfirmDialog::setNextAnswer(true);
        answerProfileName(driver.dialog, u"VISA"_s);
        driver.saveAsProfile();
        QCOMPARE(profiles.listProfiles().names(), QStringList{u"VISA"_s});
        QCOMPARE(profiles.findProfile(u"visa"_s).config.payment, sampleConfig().payment);

        driver.type(u"passengerEmail"_s, u"sin-arroba"_s);
        int asked = 0;
        answerProfileName(driver.dialog, QString(), nullptr, &asked);
        driver.saveAsProfile();
        QCOMPARE(driver.error(u"passengerEmail"_s)->text(), emailMessage);
        QCOMPARE(asked, 0);
        QCOMPARE(profiles.listProfiles().names(), QStringList{u"VISA"_s});
    }

    // The picker fills the form from a profile and shows it while the form holds its data:
    // "(ninguno)" once a field differs, the profile again when the field is back. A damaged file is
    // listed with its error and cannot be chosen.
    void pickerLoadsAProfileAndFollowsTheForm()
    {
        QTemporaryDir app;
        const ProfileService profiles(app.path());
        ConfigModel refused = sampleConfig();
        refused.payment.cardNumber = u"4000000000000002"_s;
        refused.passenger.name = u"Luis"_s;
        refused.browser.viewport = {1024, 768};
        profiles.saveProfile(u"rechazada"_s, refused);
        TestSupport::writeFile(profiles.profilesPath() + u"/roto.json"_s, "{");
        DialogDriver driver(ConfigModel::defaultConfig(), &profiles, QString());
        QCOMPARE(driver.pickerEntries(), (QStringList{u"(ninguno)"_s, u"rechazada"_s, u"roto (no válido)"_s}));
        auto *model = qobject_cast<QStandardItemModel *>(driver.picker()->model());
        QVERIFY(!model->item(2)->isEnabled());
        QVERIFY(driver.picker()->itemData(2, Qt::ToolTipRole).toString().startsWith(u"roto.json: JSON inválido"_s));

        driver.pick(u"rechazada"_s);
        QCOMPARE(driver.edit(u"cardNumber"_s)->text(), u"4000000000000002"_s);
        QCOMPARE(driver.edit(u"passengerName"_s)->text(), u"Luis"_s);
        QVERIFY(driver.dialog.findChild<QCheckBox *>(u"loginEnabled"_s)->isChecked());
        QCOMPARE(driver.dialog.shownProfileName(), u"rechazada"_s);

        driver.type(u"origin"_s, u"Puebla"_s);
        QCOMPARE(driver.picker()->currentText(), u"(ninguno)"_s);
        driver.edit(u"origin"_s)->setText(refused.search.origin); // typed back ("é" is no key of the test's keyboard)
        QCOMPARE(driver.picker()->currentText(), u"rechazada"_s);

        driver.save();
        QCOMPARE(driver.dialog.savedProfileName(), u"rechazada"_s);
        ConfigModel expected = refused;
        expected.browser.headless = false; // as every save of the dialog
        expected.search.date->type = u"offset"_s;
        QCOMPARE(*driver.dialog.savedConfig(), expected);
    }

    // The execution's profile is shown when the dialog opens; an edit saves without it, and so does
    // choosing "(ninguno)" (the form keeps what it holds).
    void editedProfileDataSavesWithoutTheProfile()
    {
        QTemporaryDir app;
        const ProfileService profiles(app.path());
        const TestProfile profile = profiles.saveProfile(u"visa"_s, ConfigModel::defaultConfig());

        DialogDriver edited(profile.config, &profiles, profile.name);
        QCOMPARE(edited.picker()->currentText(), u"visa"_s);
        edited.type(u"cardCvv"_s, u"999"_s);
        edited.save();
        QCOMPARE(edited.dialog.savedProfileName(), QString());
        QCOMPARE(edited.dialog.savedConfig()->payment.cvv, u"999"_s);

        DialogDriver detached(profile.config, &profiles, profile.name);
        detached.pick(u"(ninguno)"_s);
        QCOMPARE(detached.edit(u"cardNumber"_s)->text(), profile.config.payment.cardNumber);
        detached.save();
        QCOMPARE(detached.dialog.savedProfileName(), QString());

        // A profile deleted since the execution took it is still what the form holds.
        QVERIFY(QFile::remove(profiles.profilesPath() + u"/visa.json"_s));
        DialogDriver gone(profile.config, &profiles, profile.name);
        QCOMPARE(gone.picker()->currentText(), u"visa"_s);
        gone.save();
        QCOMPARE(gone.dialog.savedProfileName(), u"visa"_s);
    }

    void everyControlHasKeyboardAndName()
    {
        DialogDriver driver(sampleConfig());
        const auto buttons = driver.dialog.findChildren<QAbstractButton *>();
        const auto edits = driver.dialog.findChildren<QLineEdit *>();
        QCOMPARE(edits.size(), 15);
        QList<QWidget *> controls(buttons.cbegin(), buttons.cend());
        controls.append(QList<QWidget *>(edits.cbegin(), edits.cend()));
        for (QWidget *control : std::as_const(controls)) {
            QVERIFY2(control->focusPolicy() & Qt::TabFocus, qPrintable(control->objectName()));
            auto *button = qobject_cast<QAbstractButton *>(control);
            const QString name = control->accessibleName().isEmpty() && button ? button->text() : control->accessibleName();
            QVERIFY2(!name.isEmpty(), qPrintable(control->objectName()));
        }
    }
};

QTEST_MAIN(TestExecutionConfigDialog)
#include "tst_execution_config_dialog.moc"
