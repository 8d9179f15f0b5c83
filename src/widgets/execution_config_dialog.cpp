/*
 * Edits a ConfigModel in a form of five collapsible sections, of which at most one is open, and
 * can load and save the form as named profiles. The build methods create the controls and register
 * each text field in m_fields and m_fieldOrder; validation, filling and reading then work through
 * those names. buildConfig turns the form back into a configuration, which serves both as the
 * result and as the means to tell whether the form still equals the chosen profile. Saving goes
 * through validateForm, then buildConfig, then accept. Without a ProfileService the profile bar,
 * its picker and the save-as button are not made.
 */
#include "widgets/execution_config_dialog.h"

#include "ui/style_role.h"

#include "ui/divider.h"
#include "ui/icon_button.h"
#include "ui/theme.h"

#include "platform/errors.h"
#include "services/profile_service.h"
#include "ui/confirm_dialog.h"
#include "ui/notifications.h"
#include "widgets/form_validators.h"
#include "widgets/profile_name_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QStandardItemModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr QSize preferredSize(600, 640);
constexpr int sectionAnimationMs = 200;
constexpr int headerIconSize = 24;
// Stands in twice: as the text shown when a configuration has no date, and as the value
// buildConfig uses when the typed days are not a whole number.
constexpr int defaultDays = 5;

// The browser settings that the dialog saves: no control edits them, and headless is turned off.
BrowserConfig copyWith(const BrowserConfig &browser)
{
    return BrowserConfig{false, browser.viewport};
}

// Each pair is a widget and its share of the width. Cells are aligned to the top so that an error
// message appearing under one field does not move its neighbours. The layout has no parent yet;
// the caller must add it to another layout, which also gives the widgets their parent.
QHBoxLayout *row(std::initializer_list<std::pair<QWidget *, int>> cells)
{
    auto *layout = new QHBoxLayout;
    layout->setSpacing(12);
    for (const auto &[widget, stretch] : cells)
        layout->addWidget(widget, stretch, Qt::AlignTop);
    return layout;
}

} // namespace

ExecutionConfigDialog::ExecutionConfigDialog(const ConfigModel &config, QWidget *parent)
    : ExecutionConfigDialog(config, nullptr, QString(), parent)
{
}

ExecutionConfigDialog::ExecutionConfigDialog(const ConfigModel &config, const ProfileService *profiles,
                                             const QString &profileName, QWidget *parent)
    : ScrimDialog(parent)
    , m_input(config)
    , m_browser(config.browser)
    , m_profiles(profiles)
{
    setObjectName(u"executionConfigDialog"_s);
    setWindowTitle(u"Configuración de Ejecución"_s);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    // Can be built before the form, since it fills the picker without reading any field. The
    // selection is set at the end of the constructor, when the fields exist.
    if (m_profiles)
        layout->addWidget(buildProfileBar());
    layout->addWidget(new Divider);
    layout->addWidget(buildForm(), 1);
    layout->addWidget(new Divider);
    layout->addWidget(buildFooter());

    // The margin keeps the fixed-size dialog inside small screens. With 1024 x 600 available, the
    // limit is 984 x 520 and the dialog becomes 600 x 520; with 1920 x 1040 it keeps 600 x 640.
    QSize size = preferredSize;
    if (const QScreen *screen = parent ? parent->screen() : this->screen())
        size = size.boundedTo(screen->availableSize() - QSize(40, 80));
    setFixedSize(size);

    // Sets the starting state without animation, so that the dialog appears with its sections
    // already open or closed.
    for (int index = 0; index < sectionCount; ++index)
        showSection(index, index == m_expandedIndex, false);
    updateSectionHeaders();
    updateLoginFields();

    if (m_profiles) {
        // Every edit may make the form the chosen profile's again, or no longer.
        for (const Field &field : std::as_const(m_fields))
            connect(field.edit, &QLineEdit::textChanged, this, &ExecutionConfigDialog::syncProfilePicker);
        for (QCheckBox *control : {m_ventaAnticipada, m_loginEnabled})
            connect(control, &QCheckBox::toggled, this, &ExecutionConfigDialog::syncProfilePicker);
        // The reference is read back from the form and not taken from `config`, because
        // buildConfig changes some values, such as headless or a missing date. Comparing with the
        // raw input could make an untouched form look edited.
        if (!profileName.isEmpty())
            m_chosenProfile = ChosenProfile{profileName, buildConfig()};
        syncProfilePicker();
    }
}

QWidget *ExecutionConfigDialog::buildProfileBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(u"profileBar"_s);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(20, 0, 16, 12);
    layout->setSpacing(8);
    auto *icon = new QLabel;
    icon->setPixmap(Theme::iconPixmap(u"tune"_s, Theme::colors().primary, 20));
    auto *caption = new QLabel(u"Perfil:"_s);
    caption->setObjectName(u"fieldLabel"_s);
    m_profilePicker = new QComboBox;
    m_profilePicker->setObjectName(u"profilePicker"_s);
    m_profilePicker->setAccessibleName(u"Perfil"_s);
    // The width follows the minimum length set below and not the longest entry, so a long profile
    // name cannot stretch the bar.
    m_profilePicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_profilePicker->setMinimumContentsLength(16);
    caption->setBuddy(m_profilePicker);
    // activated is emitted when the user picks an entry and not by setCurrentIndex, so
    // syncProfilePicker can move the selection without loading a profile over the user's edits.
    connect(m_profilePicker, &QComboBox::activated, this, [this](int index) {
        // Choosing "(ninguno)" just forgets the profile; the texts in the form stay as they are.
        if (index <= 0) {
            m_chosenProfile.reset();
            syncProfilePicker();
            return;
        }
        // The name is read from the item data, which for a profile holds the plain name that
        // m_profileListing is searched by.
        loadProfile(m_profilePicker->itemData(index).toString());
    });
    layout->addWidget(icon);
    layout->addWidget(caption);
    layout->addWidget(m_profilePicker, 1);
    reloadProfiles();
    return bar;
}

// "(ninguno)", every profile, and each damaged file as an entry that cannot be chosen, with its
// error as tooltip.
void ExecutionConfigDialog::reloadProfiles()
{
    // Clearing also loses the selection, so callers run syncProfilePicker afterwards. The first
    // row must stay "(ninguno)", because index 0 means no profile in the handler above and in
    // syncProfilePicker.
    m_profilePicker->clear();
    m_profilePicker->addItem(u"(ninguno)"_s, QString());
    try {
        m_profileListing = m_profiles->listProfiles();
        m_profilePicker->setToolTip(QString());
    } catch (const std::exception &error) {
        // Drops the earlier listing, so that the picker does not offer profiles from before the
        // failure. The dialog stays usable with "(ninguno)" alone, and the tooltip tells why.
        m_profileListing = {};
        m_profilePicker->setToolTip(u"No se pudieron leer los perfiles: "_s + errorText(error));
    }
    for (const TestProfile &profile : std::as_const(m_profileListing.profiles))
        m_profilePicker->addItem(profile.name, profile.name);
    // A combo box uses a QStandardItemModel unless it is given another model; its items are needed
    // because a single row can be disabled only through them.
    auto *model = qobject_cast<QStandardItemModel *>(m_profilePicker->model());
    for (const DamagedProfile &damaged : std::as_const(m_profileListing.damaged)) {
        // The row gets no item data, so findData cannot land on it when it looks for a profile
        // name.
        m_profilePicker->addItem(Theme::icon(u"warning"_s, Theme::colors().warning), damaged.name + u" (no válido)"_s);
        const int row = m_profilePicker->count() - 1;
        m_profilePicker->setItemData(row, damaged.fileName + u": "_s + damaged.error, Qt::ToolTipRole);
        if (QStandardItem *item = model ? model->item(row) : nullptr)
            item->setEnabled(false);
    }
}

// Compares the whole form with the reference on every call and keeps no changed flag. If a profile
// with 5 days is loaded and the user types 6, the answer becomes empty; typing 5 again brings the
// name back, because m_chosenProfile is kept through edits.
QString ExecutionConfigDialog::shownProfileName() const
{
    return m_chosenProfile && buildConfig() == m_chosenProfile->formConfig ? m_chosenProfile->name : QString();
}

// Connected to every field and switch, so it runs on each keystroke. It does nothing while
// fillForm is at work, when the form is a mix of old and new values.
void ExecutionConfigDialog::syncProfilePicker()
{
    if (!m_profilePicker || m_filling)
        return;
    const QString shown = shownProfileName();
    int index = shown.isEmpty() ? 0 : m_profilePicker->findData(shown);
    if (index < 0) {
        // The execution's profile, deleted or damaged since it was taken: still what the form holds.
        m_profilePicker->insertItem(1, shown, shown);
        // The new row carries the name as its data, so the next findData finds it and no second
        // one is inserted. It lasts until reloadProfiles clears the picker.
        index = 1;
    }
    m_profilePicker->setCurrentIndex(index);
}

void ExecutionConfigDialog::loadProfile(const QString &name)
{
    // Points into m_profileListing, so the listing must not be reloaded before this method is done
    // with it. A name that is not listed leaves the form alone.
    const TestProfile *profile = m_profileListing.find(name);
    if (!profile)
        return;
    // Must be set before buildConfig runs below: no control shows the browser settings, so
    // buildConfig takes them from this member.
    m_browser = profile->config.browser;
    fillForm(profile->config);
    // The reference is taken after the form is filled, for the same reason as in the constructor.
    // The explicit sync follows because fillForm held back the ones its changes would have caused.
    m_chosenProfile = ChosenProfile{profile->name, buildConfig()};
    syncProfilePicker();
}

// The form shows `config` as it showed the input when the dialog opened; earlier messages go.
void ExecutionConfigDialog::fillForm(const ConfigModel &config)
{
    // Each setText and setChecked below may emit a change signal. The flag turns those into no-ops
    // for the picker until all values are in place.
    m_filling = true;
    const auto set = [this](const QString &name, const QString &value) { m_fields[name].edit->setText(value); };
    set(u"chromePath"_s, config.chromePath);
    set(u"url"_s, config.url);
    set(u"origin"_s, config.search.origin);
    set(u"destination"_s, config.search.destination);
    set(u"days"_s, QString::number(config.search.date ? config.search.date->days : defaultDays));
    m_ventaAnticipada->setChecked(config.search.ventaAnticipada);
    set(u"passengerName"_s, config.passenger.name);
    set(u"passengerLastnames"_s, config.passenger.lastnames);
    set(u"passengerEmail"_s, config.passenger.email);
    set(u"passengerPhone"_s, config.passenger.phone);
    set(u"cardNumber"_s, config.payment.cardNumber);
    set(u"cardHolder"_s, config.payment.holder);
    set(u"cardExpiry"_s, config.payment.expiry);
    set(u"cardCvv"_s, config.payment.cvv);
    // If this changes the switch, its toggled signal also runs updateLoginFields, so the login
    // fields appear or disappear along with the loaded values.
    m_loginEnabled->setChecked(config.login && config.login->enabled);
    set(u"loginEmail"_s, config.login ? config.login->email : QString());
    set(u"loginPassword"_s, config.login ? config.login->password : QString());
    for (Field &field : m_fields) {
        field.error->hide();
        field.edit->setProperty("invalid", false);
        field.edit->setAccessibleDescription(QString());
        // Qt does not restyle a widget when a dynamic property changes. Unpolishing and polishing
        // makes the style sheet look at "invalid" again; without it the old look would remain.
        field.edit->style()->unpolish(field.edit);
        field.edit->style()->polish(field.edit);
    }
    m_filling = false;
}

// Stores the form under a name without closing the dialog. The form has to pass the same checks as
// for saving, so a profile is not written from a form with failing fields.
void ExecutionConfigDialog::saveAsProfile()
{
    if (!m_profiles || !validateForm())
        return;
    const QPointer<ExecutionConfigDialog> self(this);
    // Proposes the name of the last chosen profile even if the form was edited since, which makes
    // updating that profile a matter of confirming the name and the replacement.
    ProfileNameDialog naming(m_chosenProfile ? m_chosenProfile->name : QString(), this);
    const bool named = naming.exec() == QDialog::Accepted;
    if (!self || !named)
        return;
    const QString name = naming.chosenName();
    // Starts as refuse and becomes replace only after the user has agreed, so the service is not
    // told to overwrite a file that the user was not asked about.
    ProfileService::Existing existing = ProfileService::Existing::refuse;
    if (const std::optional<QString> taken = m_profiles->takenFile(name)) {
        ConfirmDialog::Texts texts;
        texts.title = u"Reemplazar perfil"_s;
        texts.message = u"Ya existe un perfil guardado como %1. ¿Reemplazarlo con estos datos?"_s.arg(*taken);
        texts.confirmText = u"Reemplazar"_s;
        texts.tone = ConfirmDialog::Tone::warning;
        texts.icon = u"warning"_s;
        // Makes cancelling the default answer, so that pressing Enter by habit does not overwrite
        // a profile.
        texts.cancelIsDefault = true;
        const bool replace = ConfirmDialog::ask(this, texts);
        if (!self || !replace)
            return;
        existing = ProfileService::Existing::replace;
    }
    // Built once and used for both the file and the new reference below, so the two hold the same
    // values.
    const ConfigModel config = buildConfig();
    TestProfile saved;
    try {
        saved = m_profiles->saveProfile(name, config, existing);
    } catch (const std::exception &error) {
        // On failure the picker, the chosen profile and the form stay as they were, and the user
        // can try again.
        Notifications::error(this, u"No se pudo guardar el perfil: "_s + errorText(error));
        return;
    }
    // The listing is reloaded first so that the sync finds a row for the new profile. The name
    // comes from the returned profile, not from the typed text, in order to match what the service
    // stored.
    reloadProfiles();
    m_chosenProfile = ChosenProfile{saved.name, config};
    syncProfilePicker();
    Notifications::success(this, u"Perfil guardado: "_s + saved.name);
}

QWidget *ExecutionConfigDialog::buildHeader()
{
    auto *header = new QWidget;
    header->setObjectName(u"dialogHeader"_s);
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(20, 16, 12, 12);

    auto *gear = new QLabel;
    gear->setObjectName(u"dialogIcon"_s);
    StyleRoles::set(gear, StyleRole::primaryIcon);
    gear->setPixmap(Theme::iconPixmap(u"settings"_s, Theme::colors().primary, 28));

    auto *title = new QLabel(u"Configuración de Ejecución"_s);
    title->setObjectName(u"dialogTitle"_s);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto *close = new IconButton(u"closeButton"_s, u"close"_s, u"Cerrar"_s);
    // Closing, like cancelling, rejects the dialog and leaves m_savedConfig unassigned; saveConfig
    // is the one place that sets it.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);

    layout->addWidget(gear);
    layout->addSpacing(8);
    layout->addWidget(title, 1);
    layout->addWidget(close);
    return header;
}

// The section numbers are used elsewhere too: isFieldPresent and updateLoginFields treat 4 as the
// login section. The order of these calls is also the order in which fields are registered, and so
// the order in which validation looks for the first failure.
QWidget *ExecutionConfigDialog::buildForm()
{
    auto *content = new QWidget;
    content->setObjectName(u"configForm"_s);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    layout->addWidget(buildSection(0, u"language"_s, u"Navegador"_s, buildBrowserFields()));
    layout->addWidget(buildSection(1, u"search"_s, u"Búsqueda de Boleto"_s, buildSearchFields()));
    layout->addWidget(buildSection(2, u"person"_s, u"Datos del Pasajero"_s, buildPassengerFields()));
    layout->addWidget(buildSection(3, u"credit_card"_s, u"Datos de Pago"_s, buildPaymentFields()));
    layout->addWidget(buildSection(4, u"login"_s, u"Login (Opcional)"_s, buildLoginFields()));
    // Takes up the spare height, so that closed sections stay together at the top instead of
    // spreading over the dialog.
    layout->addStretch(1);

    auto *scroll = new QScrollArea;
    // Kept for the animation handler in buildSection, which scrolls to the focused field.
    m_scrollArea = scroll;
    scroll->setObjectName(u"formScrollArea"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

QWidget *ExecutionConfigDialog::buildFooter()
{
    auto *footer = new QWidget;
    footer->setObjectName(u"dialogFooter"_s);
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(16, 12, 16, 16);
    if (m_profiles) {
        auto *saveAsProfile = new QPushButton(Theme::icon(u"save"_s, Theme::colors().primary), u"Guardar como perfil…"_s);
        saveAsProfile->setObjectName(u"saveAsProfileButton"_s);
        saveAsProfile->setProperty("variant", u"text"_s);
        // Push buttons in a dialog react to Enter by default when they have the focus. Turning
        // that off here, and for the cancel button and section headers, leaves Enter to the save
        // button.
        saveAsProfile->setAutoDefault(false);
        connect(saveAsProfile, &QPushButton::clicked, this, &ExecutionConfigDialog::saveAsProfile);
        layout->addWidget(saveAsProfile);
    }
    layout->addStretch(1);

    auto *cancel = new QPushButton(u"Cancelar"_s);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setProperty("variant", u"text"_s);
    cancel->setFlat(true);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *save = new QPushButton(Theme::icon(u"check"_s, Theme::colors().onPrimary), u"Guardar"_s);
    save->setObjectName(u"saveButton"_s);
    save->setProperty("variant", u"filled"_s);
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &ExecutionConfigDialog::saveConfig);

    layout->addWidget(cancel);
    layout->addWidget(save);
    return footer;
}

// Wraps `body` in a collapsible frame and records its parts in m_sections. `index` must be below
// sectionCount and `body` must already have a layout, because its margins are set here.
QWidget *ExecutionConfigDialog::buildSection(int index, const QString &iconName, const QString &title,
                                             QWidget *body)
{
    auto *section = new QFrame;
    section->setObjectName(u"section_%1"_s.arg(index));
    StyleRoles::set(section, StyleRole::expansionPanel);
    section->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The header is one button, so a keyboard user reaches it with Tab and opens it with Space;
    // its labels let clicks through to it.
    auto *header = new QPushButton;
    header->setObjectName(u"sectionHeader_%1"_s.arg(index));
    StyleRoles::set(header, StyleRole::expansionHeader);
    header->setAccessibleName(title);
    header->setCheckable(true);
    header->setFlat(true);
    header->setAutoDefault(false);
    header->setMinimumHeight(52);
    // Uses clicked and not toggled, because updateSectionHeaders calls setChecked on the headers
    // and must not start another change of section.
    connect(header, &QPushButton::clicked, this, [this, index] { toggleSection(index); });

    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 8, 16, 8);
    auto *icon = new QLabel;
    icon->setObjectName(u"sectionIcon"_s);
    StyleRoles::set(icon, StyleRole::primaryIcon);
    icon->setFixedSize(headerIconSize, headerIconSize);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(Theme::iconPixmap(iconName, Theme::colors().primary, headerIconSize));
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(u"sectionTitle"_s);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    auto *arrow = new QLabel;
    arrow->setObjectName(u"sectionArrow"_s);
    for (QLabel *label : {icon, titleLabel, arrow})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerLayout->addWidget(icon);
    headerLayout->addSpacing(12);
    headerLayout->addWidget(titleLabel, 1);
    headerLayout->addWidget(arrow);

    body->setObjectName(u"sectionBody_%1"_s.arg(index));
    body->layout()->setContentsMargins(16, 8, 16, 16);
    body->layout()->setSpacing(12);
    // Animating the maximum height lets the layout squeeze the body step by step while its
    // contents keep their own size hints.
    auto *animation = new QPropertyAnimation(body, "maximumHeight", this);
    animation->setDuration(sectionAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    // When an opening ends, this replaces the last pixel height by no limit, so that error
    // messages can still make the section taller; when a closing ends, it hides the body. It reads
    // m_expandedIndex at that moment and not the state at the start of the animation.
    connect(animation, &QPropertyAnimation::finished, this, [this, index] {
        showSection(index, index == m_expandedIndex, false);
        // A field that took the focus while its section opened is scrolled into sight.
        QWidget *focused = focusWidget();
        if (index == m_expandedIndex && focused && m_sections[index].body->isAncestorOf(focused))
            m_scrollArea->ensureWidgetVisible(focused);
    });

    layout->addWidget(header);
    layout->addWidget(body);
    m_sections[index] = Section{header, arrow, body, animation};
    return section;
}

QWidget *ExecutionConfigDialog::buildBrowserFields()
{
    using namespace FormValidators;
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->addWidget(buildTextField(0, u"chromePath"_s, u"Ruta del Navegador"_s, m_input.chromePath, {required},
                                     u"C:\\Program Files\\...\\chrome.exe"_s));
    // Checks run in the order listed and stop at the first message, so `required` comes before the
    // format check and an empty field is reported as missing, not as malformed.
    layout->addWidget(buildTextField(0, u"url"_s, u"URL Base"_s, m_input.url, {required, url}, u"https://..."_s));
    return body;
}

QWidget *ExecutionConfigDialog::buildSearchFields()
{
    using namespace FormValidators;
    const QString days = m_input.search.date ? QString::number(m_input.search.date->days) : QString::number(defaultDays);
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->addLayout(row({{buildTextField(1, u"origin"_s, u"Origen"_s, m_input.search.origin, {required}), 1},
                           {buildTextField(1, u"destination"_s, u"Destino"_s, m_input.search.destination, {required}), 1}}));
    auto *daysField = buildTextField(1, u"days"_s, u"Días de anticipación"_s, days, {required, numeric});
    // The lookup works because buildTextField has just registered the field; this line cannot be
    // moved above that call.
    m_fields[u"days"_s].edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_ventaAnticipada = buildSwitch(u"ventaAnticipada"_s, u"Venta Anticipada"_s, m_input.search.ventaAnticipada);
    auto *daysRow = row({{daysField, 1}, {m_ventaAnticipada, 1}});
    // row() aligns its cells to the top, which suits captioned fields; the switch has no caption
    // above it and is centred instead.
    daysRow->setAlignment(m_ventaAnticipada, Qt::AlignVCenter);
    layout->addLayout(daysRow);
    return body;
}

QWidget *ExecutionConfigDialog::buildPassengerFields()
{
    using namespace FormValidators;
    const PassengerConfig &passenger = m_input.passenger;
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->addLayout(row({{buildTextField(2, u"passengerName"_s, u"Nombre"_s, passenger.name, {required}), 1},
                           {buildTextField(2, u"passengerLastnames"_s, u"Apellidos"_s, passenger.lastnames, {required}), 1}}));
    layout->addLayout(row({{buildTextField(2, u"passengerEmail"_s, u"Email"_s, passenger.email, {required, email}), 1},
                           {buildTextField(2, u"passengerPhone"_s, u"Teléfono"_s, passenger.phone, {required}), 1}}));
    // Input hints guide on-screen keyboards and similar input methods. They do not reject typed
    // characters; that is left to the checks.
    m_fields[u"passengerEmail"_s].edit->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_fields[u"passengerPhone"_s].edit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    return body;
}

QWidget *ExecutionConfigDialog::buildPaymentFields()
{
    using namespace FormValidators;
    const PaymentConfig &payment = m_input.payment;
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->addWidget(buildTextField(3, u"cardNumber"_s, u"Número de Tarjeta"_s, payment.cardNumber, {required}));
    // The shares 2, 1 and 1 give the holder about half of the width and the other two fields a
    // quarter each.
    layout->addLayout(row({{buildTextField(3, u"cardHolder"_s, u"Titular"_s, payment.holder, {required}), 2},
                           {buildTextField(3, u"cardExpiry"_s, u"Vencimiento"_s, payment.expiry, {required}, u"MM/YYYY"_s), 1},
                           {buildTextField(3, u"cardCvv"_s, u"CVV"_s, payment.cvv, {required}), 1}}));
    m_fields[u"cardNumber"_s].edit->setInputMethodHints(Qt::ImhDigitsOnly);
    QLineEdit *cvv = m_fields[u"cardCvv"_s].edit;
    cvv->setInputMethodHints(Qt::ImhDigitsOnly);
    // Hides the characters on screen only; text() still returns what was typed, and buildConfig
    // stores that.
    cvv->setEchoMode(QLineEdit::Password);
    return body;
}

QWidget *ExecutionConfigDialog::buildLoginFields()
{
    using namespace FormValidators;
    const std::optional<LoginConfig> &login = m_input.login;
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    m_loginEnabled = buildSwitch(u"loginEnabled"_s, u"Habilitar Login"_s, login && login->enabled);
    // Connected after buildSwitch has set the starting state, so the handler does not run before
    // m_loginDetails exists. The constructor calls updateLoginFields once for the starting state.
    connect(m_loginEnabled, &QCheckBox::toggled, this, &ExecutionConfigDialog::updateLoginFields);
    layout->addWidget(m_loginEnabled);

    m_loginDetails = new QWidget;
    m_loginDetails->setObjectName(u"loginDetails"_s);
    auto *details = new QVBoxLayout(m_loginDetails);
    details->setContentsMargins(0, 0, 0, 0);
    details->addWidget(buildTextField(4, u"loginEmail"_s, u"Email de Login"_s, login ? login->email : QString(), {email}));
    // The empty list means that no check runs, so an empty password does not stop the form from
    // being saved, even with login enabled.
    details->addWidget(buildTextField(4, u"loginPassword"_s, u"Contraseña"_s, login ? login->password : QString(), {}));
    m_fields[u"loginEmail"_s].edit->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_fields[u"loginPassword"_s].edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_loginDetails);
    return body;
}

// Builds a caption, an input and a hidden error label, and registers them under `name`. That name
// is the key that fillForm, text() and buildConfig use, so it must be unique and changed in all of
// them together. `section` tells validateForm which section to open when the field fails.
QWidget *ExecutionConfigDialog::buildTextField(int section, const QString &name, const QString &label, const QString &value,
                                               QList<Check> checks, const QString &hint)
{
    auto *field = new QWidget;
    field->setObjectName(name + u"Field"_s);
    auto *layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *caption = new QLabel(label);
    caption->setObjectName(u"fieldLabel"_s);
    auto *edit = new QLineEdit(value);
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(hint);
    edit->setClearButtonEnabled(false);
    caption->setBuddy(edit);

    auto *error = new QLabel;
    error->setObjectName(name + u"Error"_s);
    StyleRoles::set(error, StyleRole::fieldError);
    error->setWordWrap(true);
    // A hidden widget takes no room in the layout, so the field grows only while it has a message.
    error->hide();

    layout->addWidget(caption);
    layout->addWidget(edit);
    layout->addWidget(error);
    m_fields.insert(name, Field{edit, error, checks, section});
    // Records the order of creation separately, because firstFailingField needs form order and
    // looks the fields up by name.
    m_fieldOrder.append(name);
    return field;
}

QCheckBox *ExecutionConfigDialog::buildSwitch(const QString &name, const QString &title, bool checked)
{
    auto *control = new QCheckBox(title);
    control->setObjectName(name);
    control->setProperty("switch", true);
    control->setChecked(checked);
    return control;
}

void ExecutionConfigDialog::toggleSection(int index)
{
    if (index < 0 || index >= sectionCount)
        return;
    const int previous = m_expandedIndex;
    // Clicking the open section closes it and leaves none open, shown by -1; clicking another one
    // swaps them. With section 2 open, a click on 2 gives -1, while a click on 0 closes 2 and
    // opens 0.
    m_expandedIndex = previous == index ? -1 : index;
    if (previous >= 0)
        showSection(previous, false, true);
    if (m_expandedIndex >= 0)
        showSection(m_expandedIndex, true, true);
    updateSectionHeaders();
}

// Opens or closes one section's body; an animated change ends in the same state as an
// immediate one, set by the animation's finished handler.
void ExecutionConfigDialog::showSection(int index, bool open, bool animated)
{
    Section &section = m_sections[index];
    // Stopped first, so that a running animation does not go on changing the height set below.
    section.animation->stop();
    if (!animated) {
        // QWIDGETSIZE_MAX is Qt's value for no limit. With it an open body follows its contents; a
        // pixel height would cut off messages that appear later.
        section.body->setMaximumHeight(open ? QWIDGETSIZE_MAX : 0);
        section.body->setVisible(open);
        return;
    }
    // Starts from the height now on screen, so that a click during an animation turns it round
    // without a jump: a body caught at 120 pixels while opening closes from 120 to 0.
    const int from = section.body->isVisible() ? section.body->height() : 0;
    const int to = open ? section.body->sizeHint().height() : 0;
    // The limit goes on before the body is made visible; the other way round, an opening section
    // could show at full height for a moment. A closing body stays visible too, until the finished
    // handler hides it.
    section.body->setMaximumHeight(from);
    section.body->setVisible(true);
    section.animation->setStartValue(from);
    section.animation->setEndValue(to);
    section.animation->start();
}

void ExecutionConfigDialog::updateSectionHeaders()
{
    for (int index = 0; index < sectionCount; ++index) {
        const bool open = index == m_expandedIndex;
        Section &section = m_sections[index];
        // A click on a checkable button flips its checked state by itself. Setting it from
        // m_expandedIndex keeps the headers and the open section in agreement.
        section.header->setChecked(open);
        section.header->setProperty("expanded", open);
        const QIcon arrow = Theme::icon(open ? u"expand_less"_s : u"expand_more"_s);
        section.arrow->setPixmap(arrow.pixmap(18, 18));
    }
}

// Hiding the fields does not clear them: switching login off and on again brings back the typed
// email and password. While the section is still animating the height is left alone, since the
// finished handler removes the limit anyway.
void ExecutionConfigDialog::updateLoginFields()
{
    m_loginDetails->setVisible(m_loginEnabled->isChecked());
    // Let an open login section grow or shrink with its fields.
    if (m_expandedIndex == 4 && m_sections[4].animation->state() != QAbstractAnimation::Running)
        m_sections[4].body->setMaximumHeight(QWIDGETSIZE_MAX);
}

// Tells whether a field counts for validation. The login fields count only while login is enabled;
// being in a closed section makes no difference, so fields out of sight are checked as well.
bool ExecutionConfigDialog::isFieldPresent(const QString &name) const
{
    return m_fields.value(name).section != 4 || m_loginEnabled->isChecked();
}

// `name` must be one registered by buildTextField, since the edit is used without a check for an
// unknown name.
QString ExecutionConfigDialog::text(const QString &name) const
{
    return m_fields.value(name).edit->text();
}

// Runs every present field's checks in order and shows the first failure of each field.
// Answers the first failing field in form order, or an empty name when all pass.
QString ExecutionConfigDialog::firstFailingField()
{
    QString firstFailure;
    for (const QString &name : std::as_const(m_fieldOrder)) {
        const Field &field = m_fields[name];
        std::optional<QString> message;
        // A field that does not count keeps an empty message, so the lines below also clear an
        // error left from before login was switched off.
        if (isFieldPresent(name)) {
            for (Check check : field.checks) {
                message = check(field.edit->text());
                if (message)
                    break;
            }
        }
        field.error->setText(message.value_or(QString()));
        field.error->setVisible(message.has_value());
        field.edit->setProperty("invalid", message.has_value());
        field.edit->setAccessibleDescription(message.value_or(QString()));
        field.edit->style()->unpolish(field.edit);
        field.edit->style()->polish(field.edit);
        // Remembers just the first name and goes on, so that one attempt to save marks all failing
        // fields and not one at a time.
        if (message && firstFailure.isEmpty())
            firstFailure = name;
    }
    return firstFailure;
}

bool ExecutionConfigDialog::validateForm()
{
    const QString failing = firstFailingField();
    if (failing.isEmpty())
        return true;
    // A message in a closed section would go unseen: open that section and go to the field.
    const Field &field = m_fields[failing];
    // Needed because toggleSection would close the section if it were already open.
    if (m_expandedIndex != field.section)
        toggleSection(field.section);
    // Comes after the section was opened, because toggleSection makes the body visible at once and
    // a hidden field could not take the focus. The finished handler then scrolls the focused field
    // into view.
    field.edit->setFocus(Qt::OtherFocusReason);
    return false;
}

void ExecutionConfigDialog::saveConfig()
{
    if (!validateForm())
        return;
    // The result and the profile name are stored before accept(), so they are ready for code that
    // reacts to the dialog's closing.
    m_savedConfig = buildConfig();
    // Empty if the form was edited away from the chosen profile, so a changed configuration is not
    // saved under that profile's name.
    m_savedProfileName = shownProfileName();
    accept();
}

// The new configuration from the form's texts exactly as typed.
ConfigModel ExecutionConfigDialog::buildConfig() const
{
    ConfigModel config;
    config.chromePath = text(u"chromePath"_s);
    config.url = text(u"url"_s);
    config.browser = copyWith(m_browser);
    // This also runs while the user is typing, through syncProfilePicker, when the field may be
    // empty or half typed; the fallback gives the comparison a value in that case.
    const int days = FormValidators::wholeNumber(text(u"days"_s)).value_or(defaultDays);
    config.search = SearchConfig{text(u"origin"_s), text(u"destination"_s), DateConfig{u"offset"_s, days},
                                 m_ventaAnticipada->isChecked()};
    config.passenger = PassengerConfig{text(u"passengerName"_s), text(u"passengerLastnames"_s), text(u"passengerEmail"_s),
                                       text(u"passengerPhone"_s)};
    config.payment = PaymentConfig{text(u"cardNumber"_s), text(u"cardHolder"_s), text(u"cardExpiry"_s), text(u"cardCvv"_s)};
    // With login switched off the configuration has no login at all, and the email and password
    // still in the hidden fields are left out.
    if (m_loginEnabled->isChecked())
        config.login = LoginConfig{true, text(u"loginEmail"_s), text(u"loginPassword"_s)};
    return config;
}
