/*
 * Shows a new release with its notes and runs its download and installation. The constructor
 * builds every widget once, and redraw() then shows, hides and fills them from m_isDownloading,
 * m_progress, m_status and m_error. startUpdate() sets those fields, hands the work to the
 * installer and lets its callbacks change them, each followed by redraw(). Closing or destroying
 * the dialog during a download asks the shared m_cancellation to stop it, so a new way out has to
 * pass through done() or the destructor.
 */
#include "widgets/update_dialog.h"

#include "ui/style_role.h"

#include "build_settings.h"
#include "platform/async_task.h"
#include "services/update_service.h"
#include "ui/theme.h"
#include "ui/busy_spinner.h"
#include "ui/notifications.h"
#include "widgets/tinted_box.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

// Uses a real UpdateService; the other constructor accepts one from outside, so the dialog can run
// with a different installer.
UpdateDialog::UpdateDialog(UpdateInfo updateInfo, QWidget *parent)
    : UpdateDialog(std::move(updateInfo), parent, std::make_unique<UpdateService>())
{
}

UpdateDialog::UpdateDialog(UpdateInfo updateInfo, QWidget *parent, std::unique_ptr<UpdateService> installer)
    : ScrimDialog(parent),
      m_updateInfo(std::move(updateInfo)),
      m_installer(std::move(installer))
{
    const Theme::Colors &c = Theme::colors();
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(QStringLiteral("Actualización Disponible"));
    // A mandatory release can only be left through the dialog's own controls.
    setDismissible(!m_updateInfo.isMandatory);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);

    auto *titleRow = new QHBoxLayout;
    auto *titleIcon = new QLabel(this);
    titleIcon->setPixmap(Theme::iconPixmap(QStringLiteral("system_update"), c.primary, 28, true));
    auto *title = new QLabel(QStringLiteral("Actualización Disponible"), this);
    StyleRoles::set(title, StyleRole::heading);
    titleRow->addWidget(titleIcon);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    // Has no parent until the scroll area takes it over in setWidget() below. fitHeightToContent()
    // measures it through m_content.
    auto *content = new QWidget;
    m_content = content;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 8, 0);
    contentLayout->setSpacing(12);
    contentLayout->addWidget(buildVersionBox());

    auto *notesTitle = new QLabel(QStringLiteral("Novedades:"), content);
    StyleRoles::set(notesTitle, StyleRole::strong);
    contentLayout->addWidget(notesTitle);
    auto *notesBox = new QFrame(content);
    StyleRoles::set(notesBox, StyleRole::box);
    auto *notesLayout = new QVBoxLayout(notesBox);
    auto *notes = new QLabel(notesBox);
    notes->setObjectName(QStringLiteral("changelog"));
    notes->setTextFormat(Qt::RichText);
    StyleRoles::set(notes, StyleRole::secondary);
    // The notes are escaped before the line breaks are put in; the other way round the <br> tags
    // would be escaped too and appear as text. Markup inside the notes is therefore shown
    // literally.
    notes->setText(QStringLiteral("<div style='line-height:150%'>%1</div>")
                       .arg(m_updateInfo.changelog.toHtmlEscaped().replace(u'\n', QLatin1String("<br>"))));
    // The plain notes, so that assistive tools do not have to read the HTML built above.
    notes->setAccessibleName(m_updateInfo.changelog);
    notes->setWordWrap(true);
    notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    notesLayout->addWidget(notes);
    contentLayout->addWidget(notesBox);

    m_progressSection = new QWidget(content);
    auto *progressLayout = new QVBoxLayout(m_progressSection);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    m_statusLabel = new QLabel(m_progressSection);
    m_statusLabel->setObjectName(QStringLiteral("updateStatus"));
    m_statusLabel->setWordWrap(true);
    auto *barRow = new QHBoxLayout;
    m_progressBar = new QProgressBar(m_progressSection);
    m_progressBar->setObjectName(QStringLiteral("updateProgress"));
    // Thousandths instead of percent, so the bar moves in finer steps than the number beside it.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_percentLabel = new QLabel(m_progressSection);
    m_percentLabel->setObjectName(QStringLiteral("updatePercent"));
    barRow->addWidget(m_progressBar, 1);
    barRow->addWidget(m_percentLabel);
    progressLayout->addWidget(m_statusLabel);
    progressLayout->addLayout(barRow);
    contentLayout->addWidget(m_progressSection);

    m_errorBox = new TintedBox(QStringLiteral("error"), QStringLiteral("error"), content);
    m_errorBox->setObjectName(QStringLiteral("updateError"));
    m_errorLabel = new QLabel(m_errorBox);
    m_errorLabel->setObjectName(QStringLiteral("updateErrorText"));
    m_errorLabel->setWordWrap(true);
    StyleRoles::set(m_errorLabel, StyleRole::errorText);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // m_errorBox is cast back to TintedBox to reach its content column.
    static_cast<TintedBox *>(m_errorBox)->contentLayout()->addWidget(m_errorLabel);
    contentLayout->addWidget(m_errorBox);
    contentLayout->addStretch();

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(content);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_releasePageButton = new QPushButton(Theme::icon(QStringLiteral("open_in_new"), c.primary), QStringLiteral("Ver en GitHub"), this);
    m_releasePageButton->setObjectName(QStringLiteral("releasePageButton"));
    m_releasePageButton->setProperty("variant", QStringLiteral("text"));
    m_laterButton = new QPushButton(QStringLiteral("Más tarde"), this);
    m_laterButton->setObjectName(QStringLiteral("laterButton"));
    m_laterButton->setProperty("variant", QStringLiteral("text"));
    m_updateButton = new QPushButton(Theme::icon(QStringLiteral("download"), c.onPrimary), QStringLiteral("Actualizar ahora"), this);
    m_updateButton->setObjectName(QStringLiteral("updateNowButton"));
    m_updateButton->setProperty("variant", QStringLiteral("filled"));
    m_updateButton->setDefault(true);
    // Takes the place of the update button during a download. It is disabled, so it only shows
    // that work is going on.
    m_downloadingButton = new QPushButton(QStringLiteral("Descargando..."), this);
    m_downloadingButton->setObjectName(QStringLiteral("downloadingButton"));
    m_downloadingButton->setEnabled(false);
    m_downloadingButton->setProperty("withSpinner", true);
    auto *spinnerRow = new QHBoxLayout(m_downloadingButton);
    spinnerRow->setContentsMargins(14, 0, 0, 0);
    auto *spinner = new BusySpinner(m_downloadingButton, 16);
    spinner->setObjectName(QStringLiteral("downloadingSpinner"));
    spinnerRow->addWidget(spinner);
    spinnerRow->addStretch();
    buttons->addWidget(m_releasePageButton);
    buttons->addWidget(m_laterButton);
    buttons->addWidget(m_updateButton);
    buttons->addWidget(m_downloadingButton);
    layout->addLayout(buttons);

    connect(m_releasePageButton, &QPushButton::clicked, this, &UpdateDialog::openReleasePage);
    connect(m_laterButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_updateButton, &QPushButton::clicked, this, &UpdateDialog::startUpdate);

    // The width has to be fixed before the first redraw(), because the height is worked out from
    // it.
    setFixedWidth(520);
    redraw();
}

// As tall as what it shows needs; long release notes scroll instead of growing past a small screen.
void UpdateDialog::fitHeightToContent()
{
    // Limits the minimum height of the scroll area and not the content itself: notes that need 900
    // pixels get 460 and a scroll bar, a short text of 300 gets its 300.
    constexpr int tallestContent = 460;
    const QMargins margins = layout()->contentsMargins();
    // With a width of 520 and side margins of 24 this is 472, less the scroll area's frame on both
    // sides. Wrapped text has to be measured at the width it will really have.
    const int contentWidth = width() - margins.left() - margins.right() - 2 * m_scroll->frameWidth();
    const int contentHeight = m_content->hasHeightForWidth() ? m_content->heightForWidth(contentWidth)
                                                             : m_content->sizeHint().height();
    m_scroll->setMinimumHeight(std::min(contentHeight, tallestContent) + 2 * m_scroll->frameWidth());
    // Makes the layout take in the new minimum height before it is asked for its total height
    // below.
    layout()->activate();
    // A layout that has no height for a given width answers with a value that is not positive, and
    // the size hint is used then.
    resize(width(), layout()->totalHeightForWidth(width()) > 0 ? layout()->totalHeightForWidth(width())
                                                                : sizeHint().height());
}

// done() clears m_isDownloading, so a dialog that was closed in the usual way does not cancel a
// second time here.
UpdateDialog::~UpdateDialog()
{
    // A dialog that goes without being closed (its window went) takes its download with it, as
    // closing it would; an update whose updater has started goes on.
    if (m_isDownloading && m_cancellation)
        m_cancellation->cancel();
}

// Returns a box without a parent; the content layout adopts it. It is built once from
// m_updateInfo, so later changes to that field would not appear in it.
QWidget *UpdateDialog::buildVersionBox()
{
    const Theme::Colors &c = Theme::colors();
    auto *box = new QFrame;
    box->setProperty("tone", QStringLiteral("info"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 12, 16, 12);
    auto *top = new QHBoxLayout;
    auto *versions = new QVBoxLayout;
    auto *version = new QLabel(QStringLiteral("Versión ") + m_updateInfo.version, box);
    version->setObjectName(QStringLiteral("newVersion"));
    auto *current = new QLabel(QStringLiteral("Versión actual: ") + QLatin1String(BuildSettings::version), box);
    current->setObjectName(QStringLiteral("currentVersion"));
    versions->addWidget(version);
    versions->addWidget(current);
    top->addLayout(versions, 1);
    if (m_updateInfo.isMandatory) {
        auto *mandatory = new QLabel(QStringLiteral("OBLIGATORIA"), box);
        mandatory->setObjectName(QStringLiteral("mandatoryLabel"));
        StyleRoles::set(mandatory, StyleRole::badge);
        mandatory->setProperty("tone", QStringLiteral("error"));
        top->addWidget(mandatory, 0, Qt::AlignTop);
    }
    layout->addLayout(top);

    auto *facts = new QHBoxLayout;
    // Adds an icon and its text to the row of facts. The lambda captures locals by reference and
    // must not outlive this method.
    auto addFact = [&](const QString &icon, const QString &text, const QString &name) {
        auto *iconLabel = new QLabel(box);
        iconLabel->setPixmap(Theme::iconPixmap(icon, c.onSurfaceVariant, 16));
        auto *textLabel = new QLabel(text, box);
        textLabel->setObjectName(name);
        facts->addWidget(iconLabel);
        facts->addWidget(textLabel);
        facts->addSpacing(12);
    };
    addFact(QStringLiteral("calendar_today"), m_updateInfo.formattedDate(), QStringLiteral("releaseDate"));
    addFact(QStringLiteral("download"), m_updateInfo.formattedSize(), QStringLiteral("downloadSize"));
    facts->addStretch();
    layout->addLayout(facts);
    return box;
}

// Brings every changing widget in line with the fields, so code that changes one of them has to
// call this afterwards. It can be called for every progress report, since the window is measured
// again only when a section appears or goes.
void UpdateDialog::redraw()
{
    m_progressSection->setVisible(m_isDownloading);
    m_statusLabel->setText(m_status);
    // A fraction of 0.4567 sets the bar to 457 of 1000, while the label reads 46%.
    m_progressBar->setValue(int(std::lround(m_progress * 1000)));
    m_percentLabel->setText(percentText(m_progress));
    m_errorBox->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_releasePageButton->setVisible(!m_isDownloading);
    // A mandatory release does not offer to wait, even when no download is running.
    m_laterButton->setVisible(!m_isDownloading && !m_updateInfo.isMandatory);
    m_updateButton->setVisible(!m_isDownloading);
    m_downloadingButton->setVisible(m_isDownloading);
    // One bit for the progress section and one for the error box: 0 when idle, 1 while
    // downloading, 2 after a failure. Progress and status reports leave it unchanged, so they do
    // not resize the window.
    const int shape = (m_isDownloading ? 1 : 0) | (m_error ? 2 : 0);
    if (shape != m_fittedShape) {
        m_fittedShape = shape;
        fitHeightToContent();
        // A section that has just appeared measures its wrapped text only once its layout has
        // run: measured again then, the error box's last line is not cut off.
        QTimer::singleShot(0, this, &UpdateDialog::fitHeightToContent);
    }
}

// Begins an attempt, and also a new one after a failure. The flag is set before the work starts,
// so a second click during a download does nothing.
void UpdateDialog::startUpdate()
{
    if (m_isDownloading)
        return;
    m_isDownloading = true;
    m_progress = 0;
    m_error.reset();
    // Each attempt gets its own cancellation, so one that was cancelled earlier cannot affect the
    // next. It is shared with the installer, which may still hold it when the dialog is gone.
    m_cancellation = std::make_shared<UpdateCancellation>();
    redraw();
    // The installer may report after the dialog has been destroyed; the guarded pointer is then
    // null and the report is dropped. Both callbacks touch widgets, so they have to run on the GUI
    // thread.
    QPointer<UpdateDialog> self(this);
    auto onProgress = [self](double fraction) {
        if (!self)
            return;
        self->m_progress = fraction;
        self->redraw();
    };
    auto onStatus = [self](const QString &line) {
        if (!self)
            return;
        self->m_status = line;
        self->redraw();
    };
    // Success needs no handler: the dialog keeps its downloading state. An error clears the flag,
    // which brings the update button back beside the message, so the user can try again.
    AsyncTask::start(
        m_installer->downloadAndInstall(m_updateInfo, onProgress, onStatus, m_cancellation), this, [] {},
        [this](const QString &error) {
            m_isDownloading = false;
            m_error = error;
            redraw();
        });
}

// QDialog's accept() and reject() both end here, so the "Más tarde" button needs no handling of
// its own for a running download.
void UpdateDialog::done(int result)
{
    if (m_isDownloading) {
        // Otherwise the download would go on unseen and end the application without warning.
        // Once the updater runs, the update goes on whatever happens here: the window says so.
        m_isDownloading = false;
        // The result of cancel() picks the message: true means that the download was stopped,
        // false that it was too late for that. The notice goes to the parent window, because this
        // dialog is about to close.
        if (m_cancellation->cancel())
            Notifications::warning(parentWidget(), cancelledText());
        else
            Notifications::info(parentWidget(), continuingText());
    }
    ScrimDialog::done(result);
}

QString UpdateDialog::continuingText()
{
    return QStringLiteral("La actualización ya se está instalando: la aplicación se cerrará para terminarla.");
}

QString UpdateDialog::cancelledText()
{
    return QStringLiteral("Actualización cancelada: se detuvo la descarga y se eliminó el archivo parcial.");
}

void UpdateDialog::notifyFailedStart(QWidget *window, const QString &applicationDir)
{
    // Longer than a routine notification: it explains why the version is still the old one.
    constexpr int shownForMs = 15000;
    // Without a note nothing is shown. A note stays for 15 seconds.
    if (const std::optional<QString> note = UpdateService::takeFailedStartNote(applicationDir))
        Notifications::warning(window, *note, shownForMs);
}

// Rounds to the nearest whole percent: 0.456 gives "46%", and 0.996 already gives "100%", shortly
// before the end.
QString UpdateDialog::percentText(double fraction)
{
    return QString::number(std::lround(fraction * 100)) + u'%';
}

// Joins the web address, the repository and the releases path with single slashes, so neither
// setting should begin or end with one.
QString UpdateDialog::releasePageUrl()
{
    return QLatin1String(BuildSettings::githubWebUrl) + u'/' + QLatin1String(BuildSettings::releaseRepository)
           + QLatin1String("/releases");
}

void UpdateDialog::openReleasePage()
{
    // A browser that cannot be started is not reported.
    QDesktopServices::openUrl(QUrl(releasePageUrl()));
}

void UpdateDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape does not put off a mandatory release.
    if (m_updateInfo.isMandatory && event->key() == Qt::Key_Escape) {
        // Accepting the event ends it here; QDialog would turn Escape into reject(). Other keys
        // still reach QDialog, so Enter presses the default button.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
