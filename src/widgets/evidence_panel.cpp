/*
 * Shows the images of one execution's evidence folder as a thumbnail grid, or a placeholder when
 * there are none. A model change asks m_refresh for an update, which leads to onStateChanged; that
 * compares the execution with the count and status last seen, refresh lists the folder, and
 * showImages redraws if the list differs. Opening the folder and writing the ZIP are coroutines
 * started by the header buttons. Both look the execution up by its id when they run, and after a
 * wait they check that the panel still exists before they touch it.
 */
#include "widgets/evidence_panel.h"

#include "platform/async_task.h"
#include "platform/background_call.h"
#include "platform/desktop.h"
#include "platform/errors.h"
#include "platform/zip_writer.h"
#include "providers/app_state_provider.h"
#include "providers/executions_model.h"
#include "services/git_service.h"
#include "services/evidence_scanner.h"
#include "ui/icon_button.h"
#include "ui/coalesced_refresh.h"
#include "ui/theme.h"
#include "widgets/image_viewer_dialog.h"
#include "ui/notifications.h"
#include "widgets/save_file_dialog.h"
#include "widgets/thumbnail_grid.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int gridColumns = 4;
constexpr int gridSpacing = 10;
constexpr double tileAspectRatio = 1.3;

// A modal box with a running progress bar that the user cannot dismiss: Escape and the window's
// close button do nothing; only the code that opened it closes it.
class BlockingProgressDialog : public QDialog {
public:
    BlockingProgressDialog(const QString &text, QWidget *parent) : QDialog(parent)
    {
        setObjectName(u"zipProgressDialog"_s);
        setModal(true);
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        setWindowTitle(text);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 20);
        layout->setSpacing(16);
        auto *bar = new QProgressBar(this);
        // A range of 0 to 0 makes Qt show a busy bar without a percentage, since the archive job
        // reports no progress to this dialog.
        bar->setRange(0, 0);
        bar->setFixedWidth(120);
        auto *label = new QLabel(text, this);
        label->setObjectName(u"zipProgressText"_s);
        layout->addWidget(bar);
        layout->addWidget(label);
    }

    // QDialog turns the Escape key into a call of this virtual method, so an empty body swallows
    // it. Code that really wants to close the box has to call finish().
    void reject() override {}
    // The qualified call goes to the base method past the empty override above. It hides the
    // dialog but does not delete it.
    void finish() { QDialog::reject(); }

protected:
    // An ignored close event leaves the window open, whichever way the window system asked for the
    // close.
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

QToolButton *headerButton(const QString &objectName, const QString &iconName, const QString &toolTip, QWidget *parent)
{
    return new IconButton(objectName, iconName, toolTip, parent, Theme::colors().primary);
}

} // namespace

EvidencePanel::EvidencePanel(AppStateProvider &state, QString executionId, QWidget *parent)
    : QWidget(parent), m_state(state), m_executionId(std::move(executionId))
{
    setObjectName(u"evidencePanel"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());

    // The order of the pages matters: showImages selects them by number, 0 for the placeholder and
    // 1 for the grid area.
    m_body = new QStackedWidget(this);
    m_body->addWidget(buildEmptyBody());
    m_gridArea = new QScrollArea(m_body);
    m_gridArea->setObjectName(u"evidenceGridArea"_s);
    m_gridArea->setWidgetResizable(true);
    m_gridArea->setFrameShape(QFrame::NoFrame);
    m_gridArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->addWidget(m_gridArea);
    layout->addWidget(m_body, 1);

    m_refresh = new CoalescedRefresh(this, [this] { onStateChanged(); });
    // A new screenshot or the end of a run of this execution.
    connect(&m_state.executionsModel(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &, const QList<int> &roles) {
                if (first.data(ExecutionsModel::idRole).toString() == m_executionId
                    && (roles.contains(ExecutionsModel::screenshotsRole) || roles.contains(ExecutionsModel::statusRole)))
                    m_refresh->request();
            });
    // The header must exist by now, because refresh reads and sets m_title and the two buttons.
    refresh();
}

QWidget *EvidencePanel::buildHeader()
{
    const Theme::Colors &colors = Theme::colors();
    auto *header = new QWidget(this);
    header->setObjectName(u"evidenceHeader"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 6, 6, 6);
    row->setSpacing(8);
    auto *icon = new QLabel(header);
    icon->setPixmap(Theme::iconPixmap(u"photo_library"_s, colors.primary, 18));
    m_title = new QLabel(header);
    m_title->setObjectName(u"evidenceTitle"_s);
    m_downloadButton = headerButton(u"downloadZipButton"_s, u"download"_s, u"Descargar ZIP"_s, header);
    m_openFolderButton = headerButton(u"openEvidenceFolderButton"_s, u"folder_open"_s, u"Abrir carpeta"_s, header);
    // The coroutine takes the list by value, so it archives the images shown at the moment of the
    // click even if a refresh replaces m_imagePaths while it runs.
    connect(m_downloadButton, &QToolButton::clicked, this,
            [this] { AsyncTask::start(downloadEvidencesAsZip(m_imagePaths), this); });
    connect(m_openFolderButton, &QToolButton::clicked, this, [this] { AsyncTask::start(openEvidenceFolder(), this); });
    row->addWidget(icon);
    row->addWidget(m_title);
    row->addStretch();
    row->addWidget(m_downloadButton);
    row->addWidget(m_openFolderButton);
    return header;
}

QWidget *EvidencePanel::buildEmptyBody()
{
    const Theme::Colors &colors = Theme::colors();
    auto *empty = new QWidget(this);
    empty->setObjectName(u"evidenceEmpty"_s);
    auto *column = new QVBoxLayout(empty);
    column->addStretch();
    auto *icon = new QLabel(empty);
    icon->setPixmap(Theme::iconPixmap(u"image_not_supported"_s, colors.grey, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto *text = new QLabel(u"No hay evidencias aún"_s, empty);
    text->setObjectName(u"evidenceEmptyText"_s);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    column->addWidget(text);
    column->addStretch();
    return empty;
}

// Acts as a filter before the folder is read: a request that finds the same count and status as
// the last refresh costs no listing. An execution that is no longer in the state leaves the panel
// as it is.
void EvidencePanel::onStateChanged()
{
    const ExecutionInstance *execution = m_state.getExecution(m_executionId);
    if (!execution)
        return;
    // A new screenshot raises the count; the end of a run may leave files the runner did not see.
    if (execution->screenshotCount() != m_seenScreenshotCount || int(execution->status()) != m_seenStatus)
        refresh();
}

void EvidencePanel::refresh()
{
    const ExecutionInstance *execution = m_state.getExecution(m_executionId);
    if (!execution)
        return;
    // Both values are stored before the early return below; otherwise a change that added no image
    // would make every later request list the folder again.
    m_seenScreenshotCount = execution->screenshotCount();
    m_seenStatus = int(execution->status());
    const QStringList images = EvidenceScanner::sortedImagePaths(execution->evidencePath());
    // On the first call both lists may be empty and so equal. The title is still blank then, which
    // forces one showImages so that the placeholder, the title and the hidden buttons are set.
    if (images == m_imagePaths && m_title->text().size() > 0)
        return;
    m_imagePaths = images;
    showImages();
}

void EvidencePanel::showImages()
{
    m_title->setText(u"EVIDENCIAS (%1)"_s.arg(m_imagePaths.size()));
    const bool any = !m_imagePaths.isEmpty();
    m_downloadButton->setVisible(any);
    m_openFolderButton->setVisible(any);
    if (!any) {
        m_body->setCurrentIndex(0);
        // takeWidget hands ownership to the caller, so the old grid has to be deleted here. It
        // returns null when no grid was set, and deleting null does nothing.
        delete m_gridArea->takeWidget();
        return;
    }
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 4, 12, 12);
    auto *grid = new ThumbnailGrid(m_imagePaths, {gridColumns, gridSpacing, tileAspectRatio, true}, content);
    // The index counts within the grid that was clicked, so the paths come from that same grid and
    // not from m_imagePaths.
    connect(grid, &ThumbnailGrid::thumbnailClicked, this, [this, grid](int index) {
        openImageViewer(grid->imagePaths(), index);
    });
    column->addWidget(grid);
    column->addStretch();
    // Read before the old content is taken out, because the bar's range follows the content and
    // its value would be lost with it. A panel scrolled to 300 thus returns to 300 after a new
    // screenshot, or to the new maximum if the content became shorter.
    const int scrolled = m_gridArea->verticalScrollBar()->value();
    delete m_gridArea->takeWidget();
    m_gridArea->setWidget(content);
    m_gridArea->verticalScrollBar()->setValue(scrolled);
    m_body->setCurrentIndex(1);
}

void EvidencePanel::openImageViewer(const QStringList &imagePaths, int index)
{
    auto *viewer = new ImageViewerDialog(imagePaths, index, this);
    // open() returns at once and nobody keeps the pointer, so the viewer has to delete itself when
    // it is closed.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->open();
}

QCoro::Task<void> EvidencePanel::openEvidenceFolder()
{
    const AsyncTask::Guard alive(this);
    const ExecutionInstance *execution = m_state.getExecution(m_executionId);
    if (!execution)
        co_return;
    // A copy, so nothing depends on the execution pointer once the coroutine is suspended below.
    const QString folder = execution->evidencePath();
    if (!QFileInfo(folder).isDir()) {
        Notifications::warning(this, u"La carpeta de evidencias no existe"_s);
        co_return;
    }
    QString failure;
    try {
        co_await Desktop::open(folder);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // The failure text is carried out of the catch block so that one check covers it: the panel is
    // the parent of the notification and may have been destroyed during the wait.
    if (!alive.gone() && !failure.isEmpty())
        Notifications::error(this, u"Error al abrir carpeta: "_s + failure);
}

QCoro::Task<void> EvidencePanel::downloadEvidencesAsZip(QStringList imagePaths)
{
    if (imagePaths.isEmpty())
        co_return;
    const AsyncTask::Guard alive(this);
    QString failure;
    try {
        const ExecutionInstance *execution = m_state.getExecution(m_executionId);
        if (!execution)
            co_return;
        const QString proposedName = execution->scriptName() + u'_' + execution->executionId() + u".zip"_s;
        const std::optional<QString> target =
            SaveFileDialog::ask(this, {u"Guardar evidencias"_s, proposedName, u"zip"_s});
        // No target means the user cancelled. The panel is checked too, because it can disappear
        // while the file dialog is open.
        if (!target || alive.gone())
            co_return;
        auto *progress = new BlockingProgressDialog(u"Creando archivo ZIP..."_s, this);
        // Kept in a member so that closeProgressDialog can reach it from the success path and from
        // the failure path.
        m_progressDialog = progress;
        progress->open();

        const QString archivePath = *target;
        const QString workspace = m_state.gitService().getWorkspacePath();
        // Everything is captured by value, so the background work reads neither the panel nor the
        // application state.
        auto work = [imagePaths, archivePath, workspace] { ZipWriter::storeFiles(imagePaths, archivePath, workspace); };
        co_await BackgroundCall::run(std::move(work));
        // The progress dialog is a child of the panel and went with it, so there is nothing left
        // to close.
        if (alive.gone())
            co_return;
        closeProgressDialog();
        Notifications::show(this, u"ZIP guardado: "_s + QFileInfo(archivePath).fileName(),
                            Notifications::Kind::success, 4000,
                            {u"Abrir carpeta"_s, [archivePath] { Desktop::showFileInFolder(archivePath); }});
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // The failure may come from before the progress dialog was opened; closeProgressDialog then
    // finds a null pointer and skips it.
    if (!alive.gone() && !failure.isEmpty()) {
        closeProgressDialog();
        Notifications::error(this, u"Error al crear ZIP: "_s + failure);
    }
}

// The cast relies on m_progressDialog being set in one place, downloadEvidencesAsZip, to a
// BlockingProgressDialog. finish() is needed because close() and reject() are blocked there.
void EvidencePanel::closeProgressDialog()
{
    if (auto *progress = static_cast<BlockingProgressDialog *>(m_progressDialog.data())) {
        progress->finish();
        progress->deleteLater();
    }
    m_progressDialog.clear();
}
