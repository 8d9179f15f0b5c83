/*
 * Lets the user store GitLab credentials and a branch, and clone, update or switch the repository
 * while a log shows the progress. The controller in the application state does the work; saving
 * and the repository operations hold a Busy object on it, and refresh() derives what the buttons
 * and cards show from the controller, the state and m_hasCredentials. An operation passes from its
 * click handler through mayStart() and prepareLog() to the controller, whose progress lines return
 * through addLog(). Log lines and error notifications go through withoutToken() first. Two
 * animations follow new lines, one inside the log and one on the page.
 */
#include "screens/git_settings_screen.h"

#include "ui/style_role.h"

#include "models/secret_masking.h"

#include "platform/async_task.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "providers/app_state_provider.h"
#include "providers/git_controller.h"
#include "services/git_service.h"
#include "ui/card.h"
#include "ui/coalesced_refresh.h"
#include "ui/divider.h"
#include "ui/icon_button.h"
#include "ui/info_row.h"
#include "ui/theme.h"
#include "ui/wide_button.h"
#include "widgets/branch_dialog.h"
#include "ui/busy_spinner.h"
#include "widgets/chip.h"
#include "widgets/git_log_view.h"
#include "ui/notifications.h"
#include "widgets/tinted_box.h"
#include "widgets/token_instructions_dialog.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>


using namespace std::chrono_literals;

namespace {

constexpr int columnMaximumWidth = 960;
constexpr int logHeight = 300;
// Shorter texts are too common to be hidden wherever they appear in a log line.

} // namespace

GitSettingsScreen::GitSettingsScreen(AppStateProvider &state, QWidget *parent)
    : QWidget(parent),
      m_state(state),
      m_controller(state.gitController()),
      m_refresh(new CoalescedRefresh(this, [this] { refresh(); }))
{
    setObjectName(QStringLiteral("gitSettingsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_page = new QScrollArea(this);
    m_page->setObjectName(QStringLiteral("gitSettingsPage"));
    // The content takes the viewport's width, so long labels wrap and no horizontal bar is needed.
    m_page->setWidgetResizable(true);
    m_page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_page->setFocusPolicy(Qt::NoFocus); // the page follows the focus of its controls instead
    outer->addWidget(m_page);

    // Made without a parent: the scroll area takes ownership in setWidget(), which comes last
    // because the content's layout has to be in place by then.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("gitSettingsContent"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 24, 24, 24);
    auto *column = new QWidget(content);
    column->setMaximumWidth(columnMaximumWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(16);
    columnLayout->addWidget(buildHeader());
    columnLayout->addWidget(buildCredentialsCard());
    columnLayout->addWidget(buildRepositoryCard());
    columnLayout->addWidget(buildActionsCard());
    columnLayout->addWidget(buildLogCard());
    m_busyIndicator = new BusySpinner(column);
    m_busyIndicator->setObjectName(QStringLiteral("busyIndicator"));
    columnLayout->addWidget(m_busyIndicator, 0, Qt::AlignHCenter);
    // The column takes the width up to its maximum; the margins share what is left.
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    // A stretch of 1000 against 1 on each side gives the column nearly all the width until it
    // reaches its maximum. With 1200 pixels available it stops at 960, and about 120 remain on
    // each side.
    centred->addWidget(column, 1000);
    centred->addStretch(1);
    contentLayout->addLayout(centred);
    contentLayout->addStretch();
    m_page->setWidget(content);

    // Drives the scroll bar's own value property, so the view scrolls as if the user moved the
    // bar.
    m_logAnimation = new QPropertyAnimation(m_logView->verticalScrollBar(), "value", this);
    m_logAnimation->setDuration(300);
    m_logAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The list lays out wrapped lines lazily: its end may move while the animation runs.
    connect(m_logView->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_logAnimation->state() == QAbstractAnimation::Running)
            m_logAnimation->setEndValue(m_logView->verticalScrollBar()->maximum());
    });
    // The end may have moved on by the time an animation finishes, so the position is checked once
    // more and a further animation started if needed.
    connect(m_logAnimation, &QAbstractAnimation::finished, this, &GitSettingsScreen::followLogEnd);
    m_pageAnimation = new QPropertyAnimation(m_page->verticalScrollBar(), "value", this);
    m_pageAnimation->setDuration(600);
    m_pageAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    m_pageFollow = new QTimer(this);
    m_pageFollow->setSingleShot(true);
    m_pageFollow->setInterval(200);
    connect(m_pageFollow, &QTimer::timeout, this, [this] {
        // The user may have left the screen while the timer ran.
        if (!m_page->isVisible())
            return;
        QScrollBar *bar = m_page->verticalScrollBar();
        // This scroll takes 600 ms and the timer only 200, so an earlier scroll may still be under
        // way. It is stopped and a new one starts from the page's present position, which avoids a
        // jump.
        m_pageAnimation->stop();
        m_pageAnimation->setStartValue(bar->value());
        m_pageAnimation->setEndValue(bar->maximum());
        m_pageAnimation->start();
    });

    connect(&m_state, &AppStateProvider::changed, m_refresh, &CoalescedRefresh::request);
    // Connected directly, not through the coalesced request, so the buttons and the spinner follow
    // the busy state at once.
    connect(&m_controller, &GitController::busyChanged, this, &GitSettingsScreen::refresh);
    // The widgets refresh() writes to exist by now. It gives them a first state that holds until
    // the settings have been read.
    refresh();
    // Goes on after the constructor has returned; settingsLoaded() tells when the fields have
    // their values.
    AsyncTask::start(loadSettings(), this);
}

GitSettingsScreen::~GitSettingsScreen() = default;

// ---- building -----------------------------------------------------------------------------

QWidget *GitSettingsScreen::buildHeader()
{
    auto *header = new QWidget;
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("Configuración de Git"), header);
    StyleRoles::set(title, StyleRole::title);
    auto *subtitle =
        new QLabel(QStringLiteral("Configura las credenciales de GitLab para clonar y actualizar el repositorio"), header);
    StyleRoles::set(subtitle, StyleRole::secondary);
    subtitle->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    return header;
}

// Adds only the caption to the layout and returns the field for the caller to place, because the
// branch field shares a row with its restore button.
QLineEdit *GitSettingsScreen::buildField(QLayout *layout, const QString &objectName, const QString &label,
                                         const QString &iconName, const QString &hint)
{
    auto *caption = new QLabel(label);
    caption->setObjectName(objectName + QLatin1String("Label"));
    auto *edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(hint);
    QAction *icon = edit->addAction(Theme::icon(iconName), QLineEdit::LeadingPosition);
    icon->setText(label);
    icon->setToolTip(label);
    // The field draws its icon as a small button of its own, which a screen reader would list
    // without a name: it takes its tooltip's text.
    const auto buttons = edit->findChildren<QToolButton *>();
    for (QToolButton *button : buttons) {
        // Matched by action, so that another button inside the field would not receive this name.
        if (button->defaultAction() == icon)
            button->setAccessibleName(icon->toolTip());
    }
    caption->setBuddy(edit);
    layout->addWidget(caption);
    return edit;
}

QWidget *GitSettingsScreen::buildCredentialsCard()
{
    const Theme::Colors &c = Theme::colors();
    auto *card = new Card(QStringLiteral("credentialsCard"));
    card->setHeader(QStringLiteral("Credenciales de GitLab"), QStringLiteral("key"));
    QVBoxLayout *layout = card->contentLayout();
    // Its text is fixed here; refresh() only shows or hides it, according to m_hasCredentials.
    m_credentialsChip = new Chip;
    m_credentialsChip->setObjectName(QStringLiteral("credentialsChip"));
    m_credentialsChip->set(QStringLiteral("check_circle"), c.success, QStringLiteral("Configurado"),
                           QStringLiteral("success"));
    card->addBesideTitle(m_credentialsChip);

    auto *tokenBox = new TintedBox(QStringLiteral("info"), QStringLiteral("info"), card);
    tokenBox->setObjectName(QStringLiteral("tokenBox"));
    auto *important = new QLabel(QStringLiteral("Importante: Usa un Token de Acceso Personal"), tokenBox);
    StyleRoles::set(important, StyleRole::infoHeadline);
    important->setWordWrap(true);
    auto *explanation = new QLabel(QStringLiteral("GitLab requiere un token en lugar de tu contraseña regular."), tokenBox);
    explanation->setWordWrap(true);
    auto *howTo = new QPushButton(Theme::icon(QStringLiteral("help_outline"), c.primary),
                                  QStringLiteral("¿Cómo generar mi token?"), tokenBox);
    howTo->setObjectName(QStringLiteral("tokenHelpButton"));
    howTo->setProperty("variant", QStringLiteral("text"));
    connect(howTo, &QPushButton::clicked, this, &GitSettingsScreen::showTokenInstructions);
    tokenBox->contentLayout()->addWidget(important);
    tokenBox->contentLayout()->addWidget(explanation);
    tokenBox->contentLayout()->addWidget(howTo, 0, Qt::AlignLeft);
    layout->addWidget(tokenBox);

    m_username = buildField(layout, QStringLiteral("usernameField"), QStringLiteral("Usuario de GitLab"),
                            QStringLiteral("person"), QStringLiteral("tu.usuario"));
    layout->addWidget(m_username);
    // The placeholder shows the shape of a token: the prefix followed by twenty times the letter
    // x.
    m_token = buildField(layout, QStringLiteral("tokenField"), QStringLiteral("Token de Acceso Personal"),
                         QStringLiteral("lock"), TokenInstructionsDialog::tokenPrefix() + QString(20, u'x'));
    m_token->setEchoMode(QLineEdit::Password);
    // Each hidden character shows as "•".
    m_token->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    layout->addWidget(m_token);

    m_branch = buildField(layout, QStringLiteral("branchField"), QStringLiteral("Rama"), QStringLiteral("call_split"),
                          QString());
    // Made without a parent: the row gives it one after the field, so Tab reaches the field first.
    m_restoreButton = new IconButton(QStringLiteral("restoreBranchButton"), QStringLiteral("restore"),
                                     QStringLiteral("Restaurar rama por defecto"));
    connect(m_restoreButton, &QToolButton::clicked, this, &GitSettingsScreen::restoreDefaultBranch);
    auto *branchRow = new QHBoxLayout;
    branchRow->setSpacing(6);
    branchRow->addWidget(m_branch, 1);
    branchRow->addWidget(m_restoreButton);
    layout->addLayout(branchRow);
    auto *branchHelp = new QLabel(QStringLiteral("Rama a clonar/usar (recomendado: ") + defaultBranch()
                                      + QStringLiteral(")"),
                                  card);
    branchHelp->setObjectName(QStringLiteral("branchHelp"));
    StyleRoles::set(branchHelp, StyleRole::caption);
    branchHelp->setWordWrap(true);
    layout->addWidget(branchHelp);

    m_saveButton = new WideButton(QStringLiteral("saveButton"), QStringLiteral("Guardar Credenciales"),
                                  QStringLiteral("save"), WideButton::Style::filled, card);
    connect(m_saveButton, &QPushButton::clicked, this, &GitSettingsScreen::saveCredentials);
    layout->addSpacing(4);
    layout->addWidget(m_saveButton);
    return card;
}

InfoRow *GitSettingsScreen::buildInfoRow(QLayout *layout, const QString &objectName, const QString &label,
                                         const QString &value)
{
    auto *row = new InfoRow(objectName, QString(), label, InfoRow::Style::detailed);
    row->setValue(value);
    layout->addWidget(row);
    return row;
}

QWidget *GitSettingsScreen::buildRepositoryCard()
{
    auto *card = new Card(QStringLiteral("repositoryCard"));
    card->setHeader(QStringLiteral("Información del Repositorio"), QStringLiteral("info"));
    QLayout *layout = card->contentLayout();
    // The returned row is not kept, because the URL is set once here. The two rows below change,
    // so refresh() needs their pointers.
    buildInfoRow(layout, QStringLiteral("repositoryUrlValue"), QStringLiteral("URL:"), git().repositoryUrl());
    m_statusRow = buildInfoRow(layout, QStringLiteral("repositoryStatusValue"), QStringLiteral("Estado:"), QString());
    m_currentBranchRow =
        buildInfoRow(layout, QStringLiteral("currentBranchValue"), QStringLiteral("Rama actual:"), QString());
    return card;
}

QWidget *GitSettingsScreen::buildActionsCard()
{
    auto *card = new Card(QStringLiteral("actionsCard"));
    card->setHeader(QStringLiteral("Acciones"), QStringLiteral("cloud_download"));
    QLayout *layout = card->contentLayout();
    // Made without a text: refresh() names it for a first clone or for cloning again, depending on
    // whether the repository is there.
    m_cloneButton = new WideButton(QStringLiteral("cloneButton"), QString(), QStringLiteral("cloud_download"),
                                   WideButton::Style::filled, card);
    connect(m_cloneButton, &QPushButton::clicked, this, &GitSettingsScreen::cloneRepository);
    layout->addWidget(m_cloneButton);
    // Shown by refresh() only when there is a workspace to replace.
    m_recloneNote = new QLabel(
        QStringLiteral("Re-clonar reemplazará el workspace actual y descargará todo de nuevo con la rama configurada; "
                       "se conservan las evidencias y config.json"),
        card);
    m_recloneNote->setObjectName(QStringLiteral("recloneNote"));
    StyleRoles::set(m_recloneNote, StyleRole::caption);
    m_recloneNote->setWordWrap(true);
    layout->addWidget(m_recloneNote);
    m_pullButton = new WideButton(QStringLiteral("pullButton"), QStringLiteral("Actualizar (Git Pull)"),
                                  QStringLiteral("sync"), WideButton::Style::outlined, card);
    connect(m_pullButton, &QPushButton::clicked, this, &GitSettingsScreen::pullRepository);
    layout->addWidget(m_pullButton);
    m_branchButton = new WideButton(QStringLiteral("branchButton"), QStringLiteral("Cambiar de Rama"),
                                    QStringLiteral("call_split"), WideButton::Style::outlined, card);
    connect(m_branchButton, &QPushButton::clicked, this, &GitSettingsScreen::changeBranch);
    layout->addWidget(m_branchButton);
    return card;
}

QWidget *GitSettingsScreen::buildLogCard()
{
    m_logCard = new Card(QStringLiteral("logCard"));
    m_logCard->setHeader(QStringLiteral("Logs"), QStringLiteral("terminal"));
    m_copyButton = new IconButton(QStringLiteral("copyLogsButton"), QStringLiteral("content_copy"),
                                  QStringLiteral("Copiar logs"));
    connect(m_copyButton, &QToolButton::clicked, this, &GitSettingsScreen::copyLogsToClipboard);
    auto *clearButton = new IconButton(QStringLiteral("clearLogsButton"), QStringLiteral("clear_all"),
                                       QStringLiteral("Limpiar logs"));
    connect(clearButton, &QToolButton::clicked, this, &GitSettingsScreen::clearLogs);
    m_logCard->addAtHeaderEnd(m_copyButton);
    m_logCard->addAtHeaderEnd(clearButton);

    auto *divider = new Divider(m_logCard, QStringLiteral("logDivider"));
    m_logView = new GitLogView(m_logCard);
    // With a fixed height the log scrolls inside itself, and the page does not grow with each
    // line.
    m_logView->setFixedHeight(logHeight);
    m_logCard->contentLayout()->addWidget(divider);
    m_logCard->contentLayout()->addWidget(m_logView);
    return m_logCard;
}

// ---- state --------------------------------------------------------------------------------

GitService &GitSettingsScreen::git() const
{
    return m_state.gitService();
}

QString GitSettingsScreen::defaultBranch() const
{
    return git().defaultBranch();
}

bool GitSettingsScreen::isBusy() const
{
    return m_controller.isBusy();
}

// Changes only what this screen shows and remembers as the current branch; no git command runs
// here.
void GitSettingsScreen::setCurrentBranch(const QString &branch)
{
    m_currentBranch = branch;
    refresh();
}

// Works everything out again from the present state and keeps nothing of its own, so it can be
// called at any moment and any number of times.
void GitSettingsScreen::refresh()
{
    const bool busy = isBusy();
    const bool cloned = m_state.isRepositoryCloned();
    m_credentialsChip->setVisible(m_hasCredentials);
    m_saveButton->setEnabled(!busy);
    // Sets the enabled state once more from the reason, so the controller's answer is the one that
    // stands.
    showWhyDisabled(m_saveButton, m_controller.busyReason());
    m_statusRow->setValue(cloned ? QStringLiteral("Clonado") : QStringLiteral("No clonado"));
    m_currentBranchRow->setVisible(cloned);
    m_currentBranchRow->setValue(m_currentBranch);
    m_cloneButton->setText(cloned ? QStringLiteral("Re-clonar Repositorio") : QStringLiteral("Clonar Repositorio"));
    // The controller decides for each operation whether it can run; it is told about the
    // credentials because this screen keeps that knowledge.
    showWhyDisabled(m_cloneButton, m_controller.disabledReason(GitController::Operation::clone, m_hasCredentials));
    m_recloneNote->setVisible(cloned);
    showWhyDisabled(m_pullButton, m_controller.disabledReason(GitController::Operation::pull, m_hasCredentials));
    showWhyDisabled(m_branchButton,
                    m_controller.disabledReason(GitController::Operation::branchSwitch, m_hasCredentials));
    // An empty log hides the whole card, which is why addLog() calls this method for the first
    // line and clearLogs() after emptying the log.
    m_logCard->setVisible(!m_log.isEmpty());
    m_copyButton->setEnabled(!m_log.isEmpty());
    m_busyIndicator->setVisible(busy);
}

// A button that cannot be used says why, on hover and to a screen reader.
void GitSettingsScreen::showWhyDisabled(QWidget *button, const std::optional<QString> &reason)
{
    // No reason enables the button and clears both texts, so an old explanation does not stay on a
    // button that works again.
    button->setEnabled(!reason);
    button->setToolTip(reason.value_or(QString()));
    button->setAccessibleDescription(reason.value_or(QString()));
}

// The token reaches git only through its helper; the controller hides the stored one in every
// line it hands over, and this also hides one typed but not saved yet.
QString GitSettingsScreen::withoutToken(QString text) const
{
    return SecretMasking::withoutToken(m_controller.masked(text), m_token->text());
}

void GitSettingsScreen::showError(const QString &text)
{
    // Error texts may quote what git printed, so they are masked just as the log lines are.
    Notifications::error(this, withoutToken(text));
}

// ---- loading and saving -------------------------------------------------------------------

QCoro::Task<void> GitSettingsScreen::loadSettings()
{
    const AsyncTask::Guard alive(this);
    try {
        const GitSettings settings = co_await m_controller.loadSettings();
        if (alive.gone())
            co_return;
        // Nothing of the screen is touched before the guard has been asked, as it may have been
        // closed while the settings were read.
        m_hasCredentials = settings.hasCredentials;
        m_branch->setText(settings.branch);
        // The configured branch is shown until a current one is known. With "main" configured and
        // "develop" reported as current, the card ends on "develop" while the field keeps "main".
        setCurrentBranch(settings.branch);
        if (settings.hasCredentials) {
            // A missing user name or token leaves its field empty.
            m_username->setText(settings.credentials.username.value_or(QString()));
            m_token->setText(settings.credentials.password.value_or(QString()));
        }
        if (settings.currentBranch)
            setCurrentBranch(*settings.currentBranch);
    } catch (...) {
        // The store could not be read: the screen starts empty, as on a first start.
        Diagnostics::line(QStringLiteral("Error cargando configuración de Git: ") + currentErrorText());
        // The failure is written to the diagnostics even when the screen has gone; the guard is
        // asked only before the lines that use members.
        if (alive.gone())
            co_return;
    }
    // Reached after success and failure alike, so whoever waits for settingsLoaded() hears it in
    // both cases while the screen lives.
    m_loaded = true;
    refresh();
    Q_EMIT settingsLoaded();
}

void GitSettingsScreen::saveCredentials()
{
    if (isBusy())
        return;
    // Checked before the coroutine starts, so an incomplete form does not raise the busy state.
    if (m_username->text().isEmpty() || m_token->text().isEmpty()) {
        showError(QStringLiteral("Por favor ingresa usuario y contraseña"));
        return;
    }
    AsyncTask::start(runSave(), this);
}

QCoro::Task<void> GitSettingsScreen::runSave()
{
    const AsyncTask::Guard alive(this);
    // Lives as long as the coroutine, so the busy state ends on each way out, after an error too.
    const GitController::Busy busy(m_controller);
    // Copied before the wait: what is saved, and the branch shown afterwards, is what the fields
    // held at the start, even if the user types on meanwhile.
    const QString username = m_username->text();
    const QString token = m_token->text();
    const QString branch = m_branch->text();
    try {
        co_await m_controller.saveSettings(username, token, branch);
        if (alive.gone())
            co_return;
        // Set only once the controller has saved. After a failure the flag and the shown branch
        // keep their former values.
        m_hasCredentials = true;
        setCurrentBranch(branch);
        Notifications::success(this, QStringLiteral("Credenciales guardadas exitosamente"));
    } catch (...) {
        if (!alive.gone())
            showError(QStringLiteral("Error guardando credenciales: ") + currentErrorText());
    }
}

void GitSettingsScreen::restoreDefaultBranch()
{
    // Nothing is stored here; the restored branch is kept only when the user saves.
    m_branch->setText(defaultBranch());
    setCurrentBranch(defaultBranch());
}

void GitSettingsScreen::showTokenInstructions()
{
    TokenInstructionsDialog dialog(git().repositoryUrl(), this);
    dialog.exec();
}

// ---- repository operations ----------------------------------------------------------------

QCoro::Task<bool> GitSettingsScreen::prepareLog()
{
    const AsyncTask::Guard alive(this);
    clearLogs();
    // The pause returns to the event loop, so the emptied log and the disabled buttons can be
    // drawn before the work begins. The screen may go during it, and the result false tells the
    // caller to stop without touching any member.
    co_await AsyncTask::sleepFor(100ms);
    if (alive.gone())
        co_return false;
    scrollToLogs();
    co_return true;
}

// A busy controller refuses silently, since the buttons already carry the reason. Another refusal,
// such as one that depends on the credentials, is shown as an error.
bool GitSettingsScreen::mayStart(GitController::Operation operation)
{
    if (isBusy())
        return false;
    const std::optional<QString> refusal =
        m_controller.refusal(operation, m_hasCredentials);
    if (refusal)
        showError(*refusal);
    return !refusal;
}

void GitSettingsScreen::cloneRepository()
{
    if (!mayStart(GitController::Operation::clone))
        return;
    AsyncTask::start(runClone(), this);
}

// Runs on after the screen has gone (the controller sees to the state); the screen's own parts
// are touched only while it lives.
QCoro::Task<void> GitSettingsScreen::runClone()
{
    const AsyncTask::Guard alive(this);
    // Taken before the first wait, so that the controller can still be reached without going
    // through a screen that may have been destroyed.
    GitController &controller = m_controller;
    const GitController::Busy busy(controller);
    if (!co_await prepareLog())
        co_return;
    try {
        // The field is read after prepareLog() has confirmed that the screen lives, so an edit
        // made during its short pause still counts.
        const QString cloned = co_await controller.clone(m_branch->text(), logProgress());
        if (alive.gone())
            co_return;
        // The field and the card take the name the controller returns, not the text that was
        // typed.
        m_branch->setText(cloned);
        setCurrentBranch(cloned);
        Notifications::success(this, QStringLiteral("Repositorio clonado exitosamente"));
    } catch (...) {
        // Read inside the handler, where the exception is still the current one.
        const QString error = currentErrorText();
        if (!alive.gone())
            reportFailure(QStringLiteral("Error clonando repositorio: "), error);
    }
}

void GitSettingsScreen::pullRepository()
{
    if (!mayStart(GitController::Operation::pull))
        return;
    AsyncTask::start(runPull(), this);
}

// Follows the same steps as runClone(), but leaves the branch field alone, as updating does not
// choose a branch.
QCoro::Task<void> GitSettingsScreen::runPull()
{
    const AsyncTask::Guard alive(this);
    GitController &controller = m_controller;
    const GitController::Busy busy(controller);
    if (!co_await prepareLog())
        co_return;
    try {
        const std::optional<QString> current = co_await controller.pull(logProgress());
        if (alive.gone())
            co_return;
        // Without a reported branch the card keeps the one it showed.
        if (current)
            setCurrentBranch(*current);
        Notifications::success(this, QStringLiteral("Repositorio actualizado exitosamente"));
    } catch (...) {
        const QString error = currentErrorText();
        if (!alive.gone())
            reportFailure(QStringLiteral("Error actualizando repositorio: "), error);
    }
}

void GitSettingsScreen::changeBranch()
{
    if (!mayStart(GitController::Operation::branchSwitch))
        return;
    // Asked only after mayStart(), so the user does not pick a branch for an operation that would
    // then be refused.
    const std::optional<QString> branch = BranchDialog::ask(this, m_currentBranch);
    // A cancelled dialog, an empty name and the branch already current all end here, before the
    // log of the last operation is cleared.
    if (!branch || branch->isEmpty() || *branch == m_currentBranch)
        return;
    AsyncTask::start(runBranchSwitch(*branch), this);
}

// The name is taken by value because the coroutine runs on after changeBranch() has returned; a
// reference to its local would dangle after the first wait.
QCoro::Task<void> GitSettingsScreen::runBranchSwitch(QString branch)
{
    const AsyncTask::Guard alive(this);
    GitController &controller = m_controller;
    const GitController::Busy busy(controller);
    if (!co_await prepareLog())
        co_return;
    try {
        const QString switched = co_await controller.switchBranch(branch, logProgress());
        if (alive.gone())
            co_return;
        // The field follows the switch, since runClone() reads it: a later clone then uses the
        // branch switched to.
        m_branch->setText(switched);
        setCurrentBranch(switched);
        Notifications::success(this, QStringLiteral("Rama cambiada exitosamente"));
    } catch (...) {
        const QString error = currentErrorText();
        if (!alive.gone())
            reportFailure(QStringLiteral("Error cambiando de rama: "), error);
    }
}

// ---- log ----------------------------------------------------------------------------------

// Progress lines go to the log while the screen lives; a screen that was left drops them.
GitService::Progress GitSettingsScreen::logProgress()
{
    return [self = QPointer<GitSettingsScreen>(this)](const QString &line) {
        if (self)
            self->addLog(line);
    };
}

// The end of a failed operation: a blank line and the error in the log, and the notification.
void GitSettingsScreen::reportFailure(const QString &notificationPrefix, const QString &error)
{
    addLog(QString());
    addLog(QStringLiteral("ERROR: ") + error);
    showError(notificationPrefix + error);
}

void GitSettingsScreen::addLog(const QString &line)
{
    // Masked before it is stored, so the text copied to the clipboard from m_log has the token
    // hidden too.
    const QString shown = withoutToken(line);
    m_log.append(shown);
    m_logView->appendLine(shown);
    // The first line turns the card from hidden to visible. Later lines change nothing that
    // refresh() shows, so they skip it.
    if (m_log.size() == 1)
        refresh();
    scrollToBottom();
    scrollToLogs();
}

void GitSettingsScreen::clearLogs()
{
    // The lines are held twice, in m_log for the clipboard and the card's visibility and in the
    // view for display, and both have to be emptied together.
    m_log.clear();
    m_logView->clearLines();
    refresh();
}

void GitSettingsScreen::copyLogsToClipboard()
{
    if (m_log.isEmpty())
        return;
    try {
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Thrown so that a missing clipboard ends in the same error message as other failures of
        // the copy.
        if (!clipboard)
            throw PlatformError(QStringLiteral("No hay portapapeles disponible"));
        // The line breaks stand only between lines: three lines give two breaks and none at the
        // end.
        clipboard->setText(m_log.join(u'\n'));
        Notifications::show(this, QString::number(m_log.size()) + QStringLiteral(" líneas copiadas al portapapeles"),
                            Notifications::Kind::success, 2000, {}, QStringLiteral("check"));
    } catch (...) {
        showError(QStringLiteral("Error copiando logs: ") + currentErrorText());
    }
}

// The animation serves as the timer's context object. It is a child of the screen, so a call still
// pending is dropped when the screen is destroyed.
void GitSettingsScreen::scrollToBottom()
{
    // After the next frame, once the new line has its place in the list.
    QTimer::singleShot(0, m_logAnimation, [this] { followLogEnd(); });
}

// Called for each new line and at the end of each log animation, and starts at most one animation
// at a time.
void GitSettingsScreen::followLogEnd()
{
    if (!m_logView->isVisible())
        return;
    QScrollBar *bar = m_logView->verticalScrollBar();
    // A running animation only gets a new target. If it is at 100 on its way to 200 and the range
    // grows to 260, it goes on to 260 in the time it has left; a restart for each line would make
    // it begin again and again.
    if (m_logAnimation->state() == QAbstractAnimation::Running) {
        m_logAnimation->setEndValue(bar->maximum());
        return;
    }
    // Already at the end, so nothing is started. This also ends the chain in which each finished
    // animation calls this method.
    if (bar->value() == bar->maximum())
        return;
    m_logAnimation->setStartValue(bar->value());
    m_logAnimation->setEndValue(bar->maximum());
    m_logAnimation->start();
}

// The page follows the log once per burst of lines, not once per line, so that a long clone
// does not keep restarting the page's animation.
void GitSettingsScreen::scrollToLogs()
{
    // Only an idle timer is started. Lines at 0, 50 and 150 ms share the one scroll at 200 ms;
    // restarting the timer for each line would put the scroll off for as long as lines keep
    // coming.
    if (!m_pageFollow->isActive())
        m_pageFollow->start();
}
