#include "screens/evidence_history_screen.h"

#include "platform/async_task.h"
#include "platform/background_call.h"
#include "platform/desktop.h"
#include "platform/errors.h"
#include "providers/app_state_provider.h"
#include "services/evidence_scanner.h"
#include "services/git_service.h"
#include "ui/theme.h"
#include "widgets/chip.h"
#include "widgets/confirm_dialog.h"
#include "widgets/evidence_folder_card.h"
#include "widgets/image_viewer_dialog.h"
#include "widgets/notifications.h"

#include <QButtonGroup>
#include <array>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Cards made per turn of the event loop: a history of thousands of folders fills in while the
// window keeps answering.
constexpr int cardsPerBatch = 40;
// The theme has no purple; the folder chip's icon takes this one, as its tint in the style sheet.
const QColor folderChipColor(0x7B, 0x1F, 0xA2);

enum BodyPage { loadingPage, emptyPage, listPage };

QLabel *iconLabel(const QString &name, const QColor &color, int size, QWidget *parent, bool filled = false)
{
    auto *label = new QLabel(parent);
    label->setPixmap(Theme::iconPixmap(name, color, size, filled));
    return label;
}

} // namespace

EvidenceHistoryScreen::EvidenceHistoryScreen(AppStateProvider &state, QWidget *parent, Clock clock)
    : QWidget(parent), m_state(state), m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); })
{
    setObjectName(u"evidenceHistoryScreen"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(buildToolbar());
    layout->addWidget(buildBody(), 1);
    startLoading();
}

QString EvidenceHistoryScreen::evidenceRoot() const
{
    return EvidenceScanner::evidenceRoot(m_state.gitService().getWorkspacePath());
}

// ---------------------------------------------------------------- building

QWidget *EvidenceHistoryScreen::buildHeader()
{
    const Theme::Colors &colors = Theme::colors();
    auto *header = new QFrame(this);
    header->setObjectName(u"historyHeader"_s);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(20, 14, 16, 14);
    column->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto *title = new QLabel(u"Historial de Evidencias"_s, header);
    title->setObjectName(u"historyTitle"_s);
    title->setProperty("role", u"heading"_s);
    auto *refresh = new QToolButton(header);
    refresh->setObjectName(u"refreshButton"_s);
    refresh->setIcon(Theme::icon(u"refresh"_s, colors.primary));
    refresh->setIconSize(QSize(22, 22));
    refresh->setToolTip(u"Actualizar"_s);
    refresh->setAccessibleName(u"Actualizar"_s);
    connect(refresh, &QToolButton::clicked, this, [this] { startLoading(); });
    titleRow->addWidget(iconLabel(u"history"_s, colors.primary, 26, header));
    titleRow->addWidget(title);
    titleRow->addStretch();
    titleRow->addWidget(refresh);
    column->addLayout(titleRow);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    m_folderChip = new Chip(header);
    m_folderChip->setObjectName(u"folderCountChip"_s);
    m_imageChip = new Chip(header);
    m_imageChip->setObjectName(u"imageCountChip"_s);
    m_sizeChip = new Chip(header);
    m_sizeChip->setObjectName(u"totalSizeChip"_s);
    chips->addWidget(m_folderChip);
    chips->addWidget(m_imageChip);
    chips->addWidget(m_sizeChip);
    chips->addStretch();
    column->addLayout(chips);
    return header;
}

QAbstractButton *EvidenceHistoryScreen::buildSortSegment(const QString &value, const QString &text, const QString &iconName)
{
    auto *segment = new QPushButton(Theme::icon(iconName, Theme::colors().onSurfaceVariant), text);
    segment->setObjectName(u"sortSegment_"_s + value);
    segment->setProperty("role", u"segment"_s);
    segment->setProperty("sortValue", value);
    segment->setCheckable(true);
    segment->setAccessibleName(text);
    return segment;
}

QWidget *EvidenceHistoryScreen::buildToolbar()
{
    const Theme::Colors &colors = Theme::colors();
    auto *toolbar = new QFrame(this);
    toolbar->setObjectName(u"historyToolbar"_s);
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(20, 8, 16, 8);
    row->setSpacing(8);
    row->addWidget(new QLabel(u"Ordenar por:"_s, toolbar));

    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_sortGroup = new QButtonGroup(this);
    m_sortGroup->setExclusive(true);
    const QList<std::array<QString, 3>> choices{{u"date"_s, u"Fecha"_s, u"calendar_today"_s},
                                                {u"name"_s, u"Nombre"_s, u"sort_by_alpha"_s},
                                                {u"size"_s, u"Tamaño"_s, u"storage"_s}};
    for (int i = 0; i < choices.size(); ++i) {
        QAbstractButton *segment = buildSortSegment(choices[i][0], choices[i][1], choices[i][2]);
        segment->setParent(toolbar);
        segment->setProperty("position", i == 0 ? u"first"_s : i == choices.size() - 1 ? u"last"_s : u"middle"_s);
        m_sortGroup->addButton(segment, i);
        segments->addWidget(segment);
    }
    connect(m_sortGroup, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton *button) { setSortBy(button->property("sortValue").toString()); });
    row->addLayout(segments);

    m_directionButton = new QToolButton(toolbar);
    m_directionButton->setObjectName(u"sortDirectionButton"_s);
    m_directionButton->setIconSize(QSize(20, 20));
    connect(m_directionButton, &QToolButton::clicked, this, &EvidenceHistoryScreen::toggleSortDirection);
    row->addWidget(m_directionButton);
    row->addStretch();

    for (int days : {5, 7}) {
        auto *clean = new QPushButton(Theme::icon(u"cleaning_services"_s, colors.warning), u"Limpiar > %1 días"_s.arg(days), toolbar);
        clean->setObjectName(u"cleanOlderThan%1Button"_s.arg(days));
        clean->setProperty("role", u"cleanup"_s);
        connect(clean, &QPushButton::clicked, this, [this, days] { deleteOldFolders(days); });
        row->addWidget(clean);
    }
    return toolbar;
}

QWidget *EvidenceHistoryScreen::buildBody()
{
    m_body = new QStackedWidget(this);
    m_body->setObjectName(u"historyBody"_s);
    m_body->insertWidget(loadingPage, buildLoading());
    m_body->insertWidget(emptyPage, buildEmpty());

    auto *scroll = new QScrollArea(m_body);
    scroll->setObjectName(u"historyList"_s);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_list->setObjectName(u"historyListContent"_s);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(16, 12, 16, 16);
    m_listLayout->setSpacing(8);
    m_listLayout->addStretch();
    scroll->setWidget(m_list);
    m_body->insertWidget(listPage, scroll);
    return m_body;
}

QWidget *EvidenceHistoryScreen::buildLoading()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    auto *bar = new QProgressBar(page);
    bar->setObjectName(u"historyProgress"_s);
    bar->setRange(0, 0);
    bar->setFixedWidth(160);
    bar->setAccessibleName(u"Cargando historial"_s);
    column->addStretch();
    column->addWidget(bar, 0, Qt::AlignCenter);
    column->addStretch();
    return page;
}

QWidget *EvidenceHistoryScreen::buildEmpty()
{
    const Theme::Colors &colors = Theme::colors();
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    auto *icon = iconLabel(u"folder_off"_s, colors.grey, 80, page);
    icon->setAlignment(Qt::AlignCenter);
    auto *text = new QLabel(u"No hay evidencias guardadas"_s, page);
    text->setObjectName(u"noEvidenceText"_s);
    text->setAlignment(Qt::AlignCenter);
    text->setProperty("role", u"secondary"_s);
    column->addStretch();
    column->addWidget(icon);
    column->addWidget(text);
    column->addStretch();
    return page;
}

EvidenceFolderCard *EvidenceHistoryScreen::buildFolderCard(const EvidenceFolder &folder)
{
    auto *card = new EvidenceFolderCard(folder, m_clock(), m_list);
    connect(card, &EvidenceFolderCard::openFolderRequested, this, &EvidenceHistoryScreen::openFolder);
    connect(card, &EvidenceFolderCard::deleteRequested, this, [this](const EvidenceFolder &f) { deleteFolder(f); });
    connect(card, &EvidenceFolderCard::thumbnailClicked, this, &EvidenceHistoryScreen::openImageViewer);
    return card;
}

// ---------------------------------------------------------------- drawing

void EvidenceHistoryScreen::redraw()
{
    redrawTotals();
    redrawSortControls();
    if (isLoading())
        m_body->setCurrentIndex(loadingPage);
    else
        m_body->setCurrentIndex(m_evidenceFolders.isEmpty() ? emptyPage : listPage);
}

void EvidenceHistoryScreen::redrawTotals()
{
    const Theme::Colors &colors = Theme::colors();
    qint64 images = 0;
    qint64 bytes = 0;
    for (const EvidenceFolder &folder : std::as_const(m_evidenceFolders)) {
        images += folder.imageCount();
        bytes += folder.totalSize();
    }
    m_folderChip->set(u"folder"_s, folderChipColor, u"%1 carpetas"_s.arg(m_evidenceFolders.size()), u"purple"_s);
    m_imageChip->set(u"image"_s, colors.warning, u"%1 imágenes"_s.arg(images), u"warning"_s);
    m_sizeChip->set(u"storage"_s, colors.success, EvidenceScanner::formatBytes(bytes), u"success"_s);
}

void EvidenceHistoryScreen::redrawSortControls()
{
    for (QAbstractButton *segment : m_sortGroup->buttons())
        segment->setChecked(segment->property("sortValue").toString() == m_sortBy);
    const QString direction = m_sortDescending ? u"Descendente"_s : u"Ascendente"_s;
    m_directionButton->setIcon(Theme::icon(m_sortDescending ? u"arrow_downward"_s : u"arrow_upward"_s, Theme::colors().primary));
    m_directionButton->setToolTip(direction);
    m_directionButton->setAccessibleName(direction);
}

QList<EvidenceFolderCard *> EvidenceHistoryScreen::folderCards() const
{
    QList<EvidenceFolderCard *> cards;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        if (auto *card = qobject_cast<EvidenceFolderCard *>(m_listLayout->itemAt(i)->widget()))
            cards.append(card);
    }
    return cards;
}

void EvidenceHistoryScreen::rebuildCards()
{
    ++m_cardGeneration;
    for (EvidenceFolderCard *card : folderCards())
        delete card;
    m_cardsBuilt = 0;
    buildNextCards(m_cardGeneration);
}

void EvidenceHistoryScreen::buildNextCards(int generation)
{
    if (generation != m_cardGeneration)
        return; // a newer list replaced this one
    const int end = std::min<int>(m_cardsBuilt + cardsPerBatch, int(m_evidenceFolders.size()));
    for (; m_cardsBuilt < end; ++m_cardsBuilt)
        m_listLayout->insertWidget(m_cardsBuilt, buildFolderCard(m_evidenceFolders.at(m_cardsBuilt)));
    if (m_cardsBuilt < m_evidenceFolders.size())
        QTimer::singleShot(0, this, [this, generation] { buildNextCards(generation); });
}

// ---------------------------------------------------------------- scanning and sorting

void EvidenceHistoryScreen::startLoading()
{
    loadEvidenceFolders();
}

QCoro::Task<void> EvidenceHistoryScreen::loadEvidenceFolders()
{
    QPointer<EvidenceHistoryScreen> self(this);
    ++m_runningScans;
    redraw();
    QString failure;
    std::optional<EvidenceScanner::EvidenceScan> scanned;
    try {
        scanned = co_await EvidenceScanner::loadEvidenceFolders(evidenceRoot());
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    --m_runningScans;
    QStringList skipped;
    if (scanned) {
        EvidenceScanner::sortFolders(scanned->folders, m_sortBy, m_sortDescending);
        m_evidenceFolders = std::move(scanned->folders);
        skipped = std::move(scanned->skipped);
        rebuildCards();
    }
    redraw();
    if (!failure.isEmpty())
        Notifications::error(this, u"Error cargando historial: "_s + failure);
    else if (!skipped.isEmpty())
        Notifications::warning(this, skipped.size() == 1 ? u"Carpeta omitida: "_s + skipped.constFirst()
                                                         : u"%1 carpetas omitidas; la primera: %2"_s.arg(skipped.size()).arg(skipped.constFirst()));
    Q_EMIT scanFinished();
}

void EvidenceHistoryScreen::setSortBy(const QString &sortBy)
{
    m_sortBy = sortBy;
    EvidenceScanner::sortFolders(m_evidenceFolders, m_sortBy, m_sortDescending);
    rebuildCards();
    redraw();
}

void EvidenceHistoryScreen::toggleSortDirection()
{
    m_sortDescending = !m_sortDescending;
    EvidenceScanner::sortFolders(m_evidenceFolders, m_sortBy, m_sortDescending);
    rebuildCards();
    redraw();
}

// ---------------------------------------------------------------- actions

void EvidenceHistoryScreen::openFolder(const EvidenceFolder &folder)
{
    // The explorer's own result is not looked at; only a failure to start it is reported.
    AsyncTask::start(Desktop::openFolder(folder.path()), this, {}, [this](const QString &error) {
        Notifications::error(this, u"Error abriendo carpeta: "_s + error);
    });
}

void EvidenceHistoryScreen::openImageViewer(const EvidenceFolder &folder, int index)
{
    auto *viewer = new ImageViewerDialog(folder.imagePaths(), index, this);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->open();
}

QCoro::Task<void> EvidenceHistoryScreen::deleteFolder(EvidenceFolder folder)
{
    QPointer<EvidenceHistoryScreen> self(this);
    const Theme::Colors &colors = Theme::colors();
    const QString message =
        u"<p>¿Estás seguro de eliminar estas evidencias?</p>"
        "<table width='100%' cellpadding='10' style='background-color:%1;'><tr><td>"
        "Script: <b>%2</b><br>Imágenes: %3<br>Tamaño: %4</td></tr></table>"
        "<p style='color:%5; font-size:small;'>Esta acción no se puede deshacer.</p>"_s
            .arg(colors.surfaceContainer.name(), folder.scriptName().toHtmlEscaped())
            .arg(folder.imageCount())
            .arg(EvidenceScanner::formatBytes(folder.totalSize()), colors.error.name());
    if (!ConfirmDialog::ask(this, {u"Eliminar Evidencias"_s, message, u"Cancelar"_s, u"Eliminar"_s, true}))
        co_return;
    if (!self)
        co_return;

    QString failure;
    try {
        const QString root = evidenceRoot();
        const QString path = folder.path();
        auto work = [root, path] { EvidenceScanner::deleteEvidenceFolder(root, path); };
        co_await BackgroundCall::run(std::move(work));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        Notifications::error(this, u"Error eliminando carpeta: "_s + failure);
        co_return;
    }
    startLoading();
    Notifications::success(this, u"Evidencias eliminadas correctamente"_s);
}

QCoro::Task<void> EvidenceHistoryScreen::deleteOldFolders(int days)
{
    QPointer<EvidenceHistoryScreen> self(this);
    const QDateTime limit = m_clock().addSecs(-qint64(days) * 24 * 60 * 60);
    QList<EvidenceFolder> selected;
    qint64 bytes = 0;
    qint64 images = 0;
    for (const EvidenceFolder &folder : std::as_const(m_evidenceFolders)) {
        if (folder.date() < limit) {
            selected.append(folder);
            bytes += folder.totalSize();
            images += folder.imageCount();
        }
    }
    if (selected.isEmpty()) {
        Notifications::info(this, u"No hay evidencias anteriores a %1 días"_s.arg(days));
        co_return;
    }

    const Theme::Colors &colors = Theme::colors();
    const QString message =
        u"<p>Se eliminarán %1 carpetas anteriores a %2 días:</p>"
        "<table width='100%' cellpadding='10' style='background-color:%3; border:1px solid %4;'><tr><td>"
        "📁 Carpetas: <b>%1</b><br>🖼️ Imágenes: %5<br>💾 Espacio: %6</td></tr></table>"_s
            .arg(selected.size())
            .arg(days)
            .arg(colors.warningContainer.name(), colors.warning.name())
            .arg(images)
            .arg(EvidenceScanner::formatBytes(bytes));
    if (!ConfirmDialog::ask(this, {u"Limpieza Automática"_s, message, u"Cancelar"_s, u"Eliminar Todo"_s, true}))
        co_return;
    if (!self)
        co_return;

    const QString root = evidenceRoot();
    QStringList paths;
    for (const EvidenceFolder &folder : std::as_const(selected))
        paths.append(folder.path());
    // One after the other; a folder that cannot go is skipped and left out of the count.
    auto work = [root, paths] {
        int count = 0;
        for (const QString &path : paths) {
            try {
                EvidenceScanner::deleteEvidenceFolder(root, path);
                ++count;
            } catch (const std::exception &) {
            }
        }
        return count;
    };
    const int deleted = co_await BackgroundCall::run(std::move(work));
    if (!self)
        co_return;
    startLoading();
    Notifications::success(this, u"%1 carpetas eliminadas (%2 liberados)"_s.arg(deleted).arg(EvidenceScanner::formatBytes(bytes)));
}
