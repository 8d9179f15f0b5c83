/*
 * Shows the stored runs of the workspace as a list of cards and as trends, both fed by one
 * background scan. loadEvidenceFolders() fills m_evidenceFolders, sorted in place; applyFilter()
 * derives m_shownFolders from it with the chosen filter and the matches of the console search, and
 * the card list makes its rows from m_shownFolders by index. A change of order, filter or search
 * therefore ends in applyFilter() and then redraw(), which picks the page and refreshes chips,
 * sort controls and summary. Slow work runs in coroutines started through AsyncTask::start();
 * after each wait they ask their guard whether the screen still exists before touching a member.
 */
#include "screens/evidence_history_screen.h"

#include "ui/style_role.h"

#include "platform/async_task.h"
#include "platform/background_call.h"
#include "platform/desktop.h"
#include "platform/errors.h"
#include "providers/app_state_provider.h"
#include "providers/run_repeat.h"
#include "services/evidence_scanner.h"
#include "services/git_service.h"
#include "services/quarantine_list.h"
#include "services/run_comparison.h"
#include "services/run_history.h"
#include "services/run_trends.h"
#include "services/run_records.h"
#include "services/run_report.h"
#include "ui/icon_button.h"
#include "ui/theme.h"
#include "widgets/chip.h"
#include "ui/confirm_dialog.h"
#include "widgets/console_viewer_dialog.h"
#include "widgets/execution_status_style.h"
#include "widgets/save_file_dialog.h"
#include "widgets/evidence_folder_card.h"
#include "widgets/rows_on_demand.h"
#include "widgets/image_viewer_dialog.h"
#include "widgets/quarantine_dialog.h"
#include "widgets/trends_view.h"
#include "ui/notifications.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <array>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Cards made per turn of the event loop: a history of thousands of folders fills in while the
// window keeps answering.
// The search starts this long after the last key, so typing a booking reference runs one search.
constexpr int searchDelayMs = 400;

// The values are the indexes of the pages in m_body, so they must keep the order in which
// buildBody() inserts them: 0, 1, 2.
enum BodyPage { loadingPage, emptyPage, listPage };
// Used twice: as page indexes in m_views and as button ids in m_viewGroup. The table of views in
// buildHeader() has to list its buttons in this same order, because a button's id is its row
// there.
enum ViewPage { runsPage, trendsPage };

// The picture is drawn once with the colour given here. A caller that needs another one later sets
// a new pixmap on the label, as redraw() does with m_emptyIcon.
QLabel *iconLabel(const QString &name, const QColor &color, int size, QWidget *parent, bool filled = false)
{
    auto *label = new QLabel(parent);
    label->setPixmap(Theme::iconPixmap(name, color, size, filled));
    return label;
}

} // namespace

// An empty clock falls back to the system's local time. Ages on the cards, the day used for trends
// and quarantine, and the choice of old folders all read m_clock, so passing a fixed clock makes
// them repeatable.
EvidenceHistoryScreen::EvidenceHistoryScreen(AppStateProvider &state, QWidget *parent, Clock clock)
    : QWidget(parent), m_state(state), m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); })
{
    setObjectName(u"evidenceHistoryScreen"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    // Two views of one scan: the runs one by one, and what they say together.
    m_views = new QStackedWidget(this);
    m_views->setObjectName(u"historyViews"_s);
    auto *runs = new QWidget(m_views);
    runs->setObjectName(u"historyRunsView"_s);
    auto *runsLayout = new QVBoxLayout(runs);
    runsLayout->setContentsMargins(0, 0, 0, 0);
    runsLayout->setSpacing(0);
    runsLayout->addWidget(buildToolbar());
    runsLayout->addWidget(buildFilterBar());
    runsLayout->addWidget(buildBody(), 1);
    m_views->insertWidget(runsPage, runs);
    m_trendsView = new TrendsView(m_views);
    // Another period needs no new scan: the trends are computed again from the folders already in
    // memory.
    connect(m_trendsView, &TrendsView::periodChosen, this, [this] { redrawTrends(); });
    connect(m_trendsView, &TrendsView::runOpened, this, &EvidenceHistoryScreen::openRunOfTrends);
    m_views->insertWidget(trendsPage, m_trendsView);
    layout->addWidget(m_views, 1);
    // Must stay last. The coroutine runs at once up to its first wait, and before that it calls
    // redraw(), which uses the chips, the sort buttons, the search summary and the empty page
    // built above.
    startLoading();
}

// Asked of the git service on each call rather than kept, so a scan or a deletion uses the
// workspace path in force when it starts.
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
    StyleRoles::set(title, StyleRole::heading);
    auto *refresh = new IconButton(u"refreshButton"_s, u"refresh"_s, u"Actualizar"_s, header, colors.primary, 22);
    connect(refresh, &QToolButton::clicked, this, [this] { startLoading(); });
    titleRow->addWidget(iconLabel(u"history"_s, colors.primary, 26, header));
    titleRow->addWidget(title);
    titleRow->addSpacing(12);
    auto *viewSegments = new QHBoxLayout;
    viewSegments->setSpacing(0);
    m_viewGroup = new QButtonGroup(this);
    m_viewGroup->setExclusive(true);
    const QList<std::array<QString, 2>> views{{u"historyRunsButton"_s, u"Ejecuciones"_s},
                                              {u"historyTrendsButton"_s, u"Tendencias"_s}};
    for (int i = 0; i < views.size(); ++i) {
        auto *segment = new QPushButton(views[i][1], header);
        segment->setObjectName(views[i][0]);
        StyleRoles::set(segment, StyleRole::segment);
        segment->setProperty("position", i == 0 ? u"first"_s : u"last"_s);
        segment->setCheckable(true);
        segment->setChecked(i == runsPage);
        segment->setAccessibleName(views[i][1]);
        m_viewGroup->addButton(segment, i);
        viewSegments->addWidget(segment);
    }
    // idClicked comes from a click and not from setChecked(), so showTrends() can check the
    // matching button itself without being called again.
    connect(m_viewGroup, &QButtonGroup::idClicked, this, [this](int view) { showTrends(view == trendsPage); });
    titleRow->addLayout(viewSegments);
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
    // Runs that recorded their outcome: how many passed and failed (shown once any did).
    m_passedChip = new Chip(header);
    m_passedChip->setObjectName(u"passedCountChip"_s);
    m_failedChip = new Chip(header);
    m_failedChip->setObjectName(u"failedCountChip"_s);
    chips->addWidget(m_passedChip);
    chips->addWidget(m_failedChip);
    chips->addStretch();
    column->addLayout(chips);
    return header;
}

// The value is kept in the sortValue property, which links a button to the sort order: a click
// passes it to setSortBy(), and redrawSortControls() compares it with m_sortBy to decide which
// button is checked. The button is made without a parent; the caller has to give it one.
QAbstractButton *EvidenceHistoryScreen::buildSortSegment(const QString &value, const QString &text, const QString &iconName)
{
    auto *segment = new QPushButton(Theme::icon(iconName, Theme::colors().onSurfaceVariant), text);
    segment->setObjectName(u"sortSegment_"_s + value);
    StyleRoles::set(segment, StyleRole::segment);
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
    // The first text of each row is the sort key handed to EvidenceScanner::sortFolders(), so it
    // isn't a label that can be reworded; the second is what the user reads.
    const QList<std::array<QString, 3>> choices{{u"date"_s, u"Fecha"_s, u"calendar_today"_s},
                                                {u"name"_s, u"Nombre"_s, u"sort_by_alpha"_s},
                                                {u"size"_s, u"Tamaño"_s, u"storage"_s}};
    for (int i = 0; i < choices.size(); ++i) {
        QAbstractButton *segment = buildSortSegment(choices[i][0], choices[i][1], choices[i][2]);
        segment->setParent(toolbar);
        // With three choices the positions come out as first, middle, last for i = 0, 1, 2. The
        // test against size() - 1 keeps this right when a choice is added.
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
        StyleRoles::set(clean, StyleRole::cleanup);
        // The number of days is captured by value because the click comes long after the loop
        // variable is gone.
        connect(clean, &QPushButton::clicked, this, [this, days] { AsyncTask::start(deleteOldFolders(days), this); });
        row->addWidget(clean);
    }
    return toolbar;
}

QWidget *EvidenceHistoryScreen::buildFilterBar()
{
    const Theme::Colors &colors = Theme::colors();
    auto *bar = new QFrame(this);
    bar->setObjectName(u"historyFilters"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 8, 16, 8);
    row->setSpacing(8);

    m_searchField = new QLineEdit(bar);
    m_searchField->setObjectName(u"historySearchField"_s);
    m_searchField->setPlaceholderText(u"Buscar en la consola: referencia, error…"_s);
    m_searchField->setAccessibleName(u"Buscar en la consola de las ejecuciones"_s);
    m_searchField->setClearButtonEnabled(true);
    QAction *searchNow = m_searchField->addAction(Theme::icon(u"search"_s, colors.onSurfaceVariant), QLineEdit::LeadingPosition);
    searchNow->setText(u"Buscar"_s); // names the icon's button for screen readers
    searchNow->setToolTip(u"Buscar"_s);
    m_searchDelay = new QTimer(this);
    m_searchDelay->setSingleShot(true);
    m_searchDelay->setInterval(searchDelayMs);
    // Each edit restarts the single-shot timer, so keys at 0, 300 and 600 ms lead to one search at
    // 1000 ms. textEdited stays silent when code sets the text, so search() can fill the field
    // without starting the delay.
    connect(m_searchField, &QLineEdit::textEdited, m_searchDelay, qOverload<>(&QTimer::start));
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty()) { // the clear button: show every run again at once, and only once
            m_searchDelay->stop();
            AsyncTask::start(search(QString()), this);
        }
    });
    connect(m_searchDelay, &QTimer::timeout, this, [this] { AsyncTask::start(search(m_searchField->text()), this); });
    // Enter and the icon search at once. The timer is stopped first, or the delay still pending
    // from the last key would run the same search a second time.
    const auto searchTypedText = [this] {
        m_searchDelay->stop();
        AsyncTask::start(search(m_searchField->text()), this);
    };
    connect(m_searchField, &QLineEdit::returnPressed, this, searchTypedText);
    connect(searchNow, &QAction::triggered, this, searchTypedText);

    m_statusFilter = new QComboBox(bar);
    m_statusFilter->setObjectName(u"statusFilter"_s);
    m_statusFilter->setAccessibleName(u"Filtrar por estado"_s);
    // The first entry carries no data, so its currentData() reads as an empty string. The other
    // filter boxes begin the same way, and redrawFilterChoices() relies on index 0 meaning that
    // nothing is filtered.
    m_statusFilter->addItem(u"Todos los estados"_s);
    const QList<std::pair<ExecutionStatus, QString>> statuses{{ExecutionStatus::completed, u"Correctas"_s},
                                                              {ExecutionStatus::failed, u"Fallidas"_s},
                                                              {ExecutionStatus::cancelled, u"Canceladas"_s},
                                                              {ExecutionStatus::running, u"Sin terminar"_s}};
    // The status name is stored as the entry's data and turned back into a status in chosenFilter,
    // so the visible text, with its symbol, can change without touching the filter.
    for (const auto &[status, text] : statuses)
        m_statusFilter->addItem(ExecutionStatusStyle::symbol(status) + u' ' + text, executionStatusName(status));

    m_scriptFilter = new QComboBox(bar);
    m_scriptFilter->setObjectName(u"scriptFilter"_s);
    m_scriptFilter->setAccessibleName(u"Filtrar por script"_s);
    m_scriptFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_scriptFilter->addItem(u"Todos los scripts"_s);

    // Shown once a run with a test-data profile is in the history.
    m_profileFilter = new QComboBox(bar);
    m_profileFilter->setObjectName(u"profileFilter"_s);
    m_profileFilter->setAccessibleName(u"Filtrar por perfil"_s);
    m_profileFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_profileFilter->addItem(u"Todos los perfiles"_s);
    m_profileFilter->hide();
    m_causeFilter = new QComboBox(bar);
    m_causeFilter->setObjectName(u"causeFilter"_s);
    m_causeFilter->setAccessibleName(u"Filtrar por causa de fallo"_s);
    m_causeFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_causeFilter->addItem(u"Todas las causas"_s);

    // Builds a whole new filter from the four boxes instead of changing one field, so whichever
    // box was used, the filter matches what all of them show. An empty name leaves that field
    // without a restriction.
    const auto chosenFilter = [this] {
        RunSearch::Filter filter;
        filter.status = executionStatusFromName(m_statusFilter->currentData().toString());
        filter.scriptName = m_scriptFilter->currentData().toString();
        filter.profileName = m_profileFilter->currentData().toString();
        filter.failureCause = m_causeFilter->currentData().toString();
        setFilter(filter);
    };
    // activated is emitted when the user picks an entry, not when code calls setCurrentIndex().
    // With currentIndexChanged, refilling the boxes in redrawFilterChoices() would call
    // setFilter() again from within itself.
    connect(m_statusFilter, &QComboBox::activated, this, chosenFilter);
    connect(m_scriptFilter, &QComboBox::activated, this, chosenFilter);
    connect(m_profileFilter, &QComboBox::activated, this, chosenFilter);
    connect(m_causeFilter, &QComboBox::activated, this, chosenFilter);

    m_searchSummary = new QLabel(bar);
    m_searchSummary->setObjectName(u"searchSummary"_s);
    StyleRoles::set(m_searchSummary, StyleRole::secondary);

    row->addWidget(m_searchField, 1);
    row->addWidget(m_statusFilter);
    row->addWidget(m_scriptFilter);
    row->addWidget(m_profileFilter);
    row->addWidget(m_causeFilter);
    row->addWidget(m_searchSummary);
    return bar;
}

QWidget *EvidenceHistoryScreen::buildBody()
{
    m_body = new QStackedWidget(this);
    m_body->setObjectName(u"historyBody"_s);
    m_body->insertWidget(loadingPage, buildLoading());
    m_body->insertWidget(emptyPage, buildEmpty());

    // Cards are made as they come near the view: a history of thousands costs what a screenful does.
    m_cardList = new RowsOnDemand([this](int row, QWidget *parent) { return buildFolderCard(m_shownFolders.at(row), parent); },
                                  m_body);
    m_cardList->setObjectName(u"historyList"_s);
    m_cardList->contentWidget()->setObjectName(u"historyListContent"_s);
    m_cardList->setRowMargins(QMargins(16, 12, 16, 16));
    m_cardList->setRowSpacing(8);
    m_body->insertWidget(listPage, m_cardList);
    return m_body;
}

QWidget *EvidenceHistoryScreen::buildLoading()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    auto *bar = new QProgressBar(page);
    bar->setObjectName(u"historyProgress"_s);
    // A range from 0 to 0 makes the bar a busy indicator: the scan reports no progress that could
    // be shown as a percentage.
    bar->setRange(0, 0);
    bar->setFixedWidth(160);
    bar->setAccessibleName(u"Cargando historial"_s);
    column->addStretch();
    column->addWidget(bar, 0, Qt::AlignCenter);
    column->addStretch();
    return page;
}

// Serves two situations, an empty history and a filter that hides everything. The icon and the
// text set here are for the first; redraw() replaces both according to the case, so it needs them
// as members.
QWidget *EvidenceHistoryScreen::buildEmpty()
{
    const Theme::Colors &colors = Theme::colors();
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    m_emptyIcon = iconLabel(u"folder_off"_s, colors.grey, 80, page);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyText = new QLabel(u"No hay evidencias guardadas"_s, page);
    m_emptyText->setObjectName(u"noEvidenceText"_s);
    m_emptyText->setAlignment(Qt::AlignCenter);
    StyleRoles::set(m_emptyText, StyleRole::secondary);
    column->addStretch();
    column->addWidget(m_emptyIcon);
    column->addWidget(m_emptyText);
    column->addStretch();
    return page;
}

EvidenceFolderCard *EvidenceHistoryScreen::buildFolderCard(const EvidenceFolder &folder, QWidget *parent)
{
    // Stays empty when no search is active, which is different from zero matches. With a search,
    // the folders shown are those applyFilter() found in m_matchCounts, so the lookup finds the
    // number of matches for this one.
    std::optional<int> matches;
    if (m_matchCounts)
        matches = m_matchCounts->value(folder.path());
    auto *card = new EvidenceFolderCard(folder, m_clock(), matches, parent);
    connect(card, &EvidenceFolderCard::openFolderRequested, this, &EvidenceHistoryScreen::openFolder);
    // The coroutines take the folder by value. A rescan or another filter can rebuild the cards
    // while one of them waits, and a reference into the card's own folder might not outlive that.
    connect(card, &EvidenceFolderCard::deleteRequested, this, [this](const EvidenceFolder &f) { AsyncTask::start(deleteFolder(f), this); });
    connect(card, &EvidenceFolderCard::consoleRequested, this, [this](const EvidenceFolder &f) { AsyncTask::start(openConsole(f), this); });
    connect(card, &EvidenceFolderCard::repeatRequested, this, [this](const EvidenceFolder &f) { AsyncTask::start(repeatRun(f), this); });
    connect(card, &EvidenceFolderCard::compareRequested, this, &EvidenceHistoryScreen::compareWithPrevious);
    connect(card, &EvidenceFolderCard::quarantineRequested, this, &EvidenceHistoryScreen::changeQuarantine);
    connect(card, &EvidenceFolderCard::reportRequested, this,
            [this](const EvidenceFolder &f, bool choosePlace) { AsyncTask::start(writeReport(f, choosePlace), this); });
    connect(card, &EvidenceFolderCard::thumbnailClicked, this, &EvidenceHistoryScreen::openImageViewer);
    return card;
}

// ---------------------------------------------------------------- drawing

void EvidenceHistoryScreen::redraw()
{
    // Refreshes what is drawn around the cards, and leaves alone the cards, the entries of the
    // filter boxes and the trends, which have their own functions. Call it after applyFilter(),
    // because the page is chosen by whether m_shownFolders is empty.
    redrawTotals();
    redrawSortControls();
    redrawSearchSummary();
    const Theme::Colors &colors = Theme::colors();
    // Looks at the unfiltered list to tell the two empty cases apart: with 12 folders stored and
    // none shown, the page says that nothing matches the filter rather than that there is no
    // evidence.
    const bool nothingStored = m_evidenceFolders.isEmpty();
    m_emptyText->setText(nothingStored ? u"No hay evidencias guardadas"_s : u"Ninguna ejecución coincide con el filtro"_s);
    m_emptyIcon->setPixmap(Theme::iconPixmap(nothingStored ? u"folder_off"_s : u"search"_s, colors.grey, 80));
    // Loading comes first, so during a rescan the progress page covers the list even when it still
    // holds cards.
    if (isLoading())
        m_body->setCurrentIndex(loadingPage);
    else
        m_body->setCurrentIndex(m_shownFolders.isEmpty() ? emptyPage : listPage);
}

void EvidenceHistoryScreen::redrawTotals()
{
    const Theme::Colors &colors = Theme::colors();
    // The totals run over all scanned folders, not over the shown ones, so the chips keep their
    // numbers while the user filters or searches. 64 bits are needed for the bytes: screenshots
    // can pass the 2 GB an int could count.
    qint64 images = 0;
    qint64 bytes = 0;
    for (const EvidenceFolder &folder : std::as_const(m_evidenceFolders)) {
        images += folder.imageCount();
        bytes += folder.totalSize();
    }
    m_folderChip->set(u"folder"_s, colors.chipPurple, u"%1 carpetas"_s.arg(m_evidenceFolders.size()), u"purple"_s);
    m_imageChip->set(u"image"_s, colors.warning, u"%1 imágenes"_s.arg(images), u"warning"_s);
    m_sizeChip->set(u"storage"_s, colors.success, EvidenceScanner::formatBytes(bytes), u"success"_s);

    const RunSearch::StatusCounts counts = RunSearch::statusCounts(m_evidenceFolders);
    // One recorded run is enough to show both chips, even if one of them then reads 0. A history
    // of folders without records shows neither, since nothing is known about how those runs ended.
    const bool anyRecord = std::any_of(m_evidenceFolders.cbegin(), m_evidenceFolders.cend(),
                                       [](const EvidenceFolder &folder) { return folder.record().has_value(); });
    m_passedChip->set(u"check_circle"_s, colors.success, u"%1 correctas"_s.arg(counts.passed), u"success"_s);
    m_failedChip->set(u"cancel"_s, colors.error, u"%1 fallidas"_s.arg(counts.failed), u"error"_s);
    m_passedChip->setVisible(anyRecord);
    m_failedChip->setVisible(anyRecord);
}

// Refills the boxes from the current scan and selects what m_filter says. It has to run after
// m_evidenceFolders, m_failureCauses or m_filter change; it doesn't filter anything itself.
void EvidenceHistoryScreen::redrawFilterChoices()
{
    // The scripts of this scan; a chosen one that is gone stays chosen, so the filter never
    // changes under the user.
    QStringList scripts = RunSearch::scriptNames(m_evidenceFolders);
    // Compared without regard to case, as is the findData() below: MatchFixedString ignores case
    // unless told otherwise. Both must agree, or a name that differs in case would be neither
    // added nor found and the box would fall back to its first entry.
    if (!m_filter.scriptName.isEmpty() && !scripts.contains(m_filter.scriptName, Qt::CaseInsensitive))
        scripts.append(m_filter.scriptName);
    // Entry 0, the one for all scripts, stays. Removing index 1 again and again works because the
    // rest move down one place each time.
    while (m_scriptFilter->count() > 1)
        m_scriptFilter->removeItem(1);
    for (const QString &script : std::as_const(scripts))
        m_scriptFilter->addItem(script, script);
    const int scriptIndex = m_filter.scriptName.isEmpty() ? 0 : m_scriptFilter->findData(m_filter.scriptName, Qt::UserRole, Qt::MatchFixedString);
    // findData() gives -1 for a missing entry; raised to 0, the box shows its first entry instead
    // of going blank.
    m_scriptFilter->setCurrentIndex(std::max(scriptIndex, 0));
    const int statusIndex = m_filter.status ? m_statusFilter->findData(executionStatusName(*m_filter.status)) : 0;
    m_statusFilter->setCurrentIndex(std::max(statusIndex, 0));

    QStringList profiles = RunSearch::profileNames(m_evidenceFolders);
    if (!m_filter.profileName.isEmpty() && !profiles.contains(m_filter.profileName, Qt::CaseInsensitive))
        profiles.append(m_filter.profileName);
    while (m_profileFilter->count() > 1)
        m_profileFilter->removeItem(1);
    for (const QString &profile : std::as_const(profiles))
        m_profileFilter->addItem(profile, profile);
    const int profileIndex =
        m_filter.profileName.isEmpty() ? 0 : m_profileFilter->findData(m_filter.profileName, Qt::UserRole, Qt::MatchFixedString);
    m_profileFilter->setCurrentIndex(std::max(profileIndex, 0));
    // Comes after a chosen profile has been added, so the box stays visible while a profile is
    // being filtered by, even if the new scan has no run with one. Hiding it then would leave a
    // filter the user couldn't see or undo here.
    m_profileFilter->setVisible(!profiles.isEmpty());
    // Every cause the team's rules name, then any other that older records carry.
    QStringList causes = m_failureCauses;
    for (const EvidenceFolder &folder : std::as_const(m_evidenceFolders)) {
        // Failure causes are compared with their exact case, here and in the findData() below,
        // unlike scripts and profiles. Two causes that differ in case are two entries.
        if (folder.record() && folder.record()->failureCause && !causes.contains(*folder.record()->failureCause))
            causes.append(*folder.record()->failureCause);
    }
    if (!m_filter.failureCause.isEmpty() && !causes.contains(m_filter.failureCause))
        causes.append(m_filter.failureCause);
    while (m_causeFilter->count() > 1)
        m_causeFilter->removeItem(1);
    for (const QString &cause : std::as_const(causes))
        m_causeFilter->addItem(cause, cause);
    const int causeIndex = m_filter.failureCause.isEmpty() ? 0 : m_causeFilter->findData(m_filter.failureCause);
    m_causeFilter->setCurrentIndex(std::max(causeIndex, 0));
}

void EvidenceHistoryScreen::redrawSearchSummary()
{
    QString text;
    const QString quoted = u"«"_s + m_searchText + u"»"_s;
    // Tested before the results, because m_matchCounts still holds those of the previous search
    // while a new one runs; in the other order the new text would be shown with the old number.
    if (isSearching())
        text = u"Buscando "_s + quoted + u"…"_s;
    else if (m_matchCounts && m_matchCounts->isEmpty())
        text = u"Ninguna ejecución contiene "_s + quoted;
    else if (m_matchCounts)
        text = u"%1 en %2 ejecuciones"_s.arg(quoted).arg(m_matchCounts->size());
    m_searchSummary->setText(text);
    m_searchSummary->setVisible(!text.isEmpty());
}

void EvidenceHistoryScreen::redrawSortControls()
{
    // In an exclusive group, checking the right button unchecks the one before it, so the order of
    // the loop doesn't matter. Setting the state from m_sortBy, and not trusting the click, also
    // covers a sort order set by code.
    for (QAbstractButton *segment : m_sortGroup->buttons())
        segment->setChecked(segment->property("sortValue").toString() == m_sortBy);
    const QString direction = m_sortDescending ? u"Descendente"_s : u"Ascendente"_s;
    m_directionButton->setIcon(Theme::icon(m_sortDescending ? u"arrow_downward"_s : u"arrow_upward"_s, Theme::colors().primary));
    m_directionButton->setToolTip(direction);
    m_directionButton->setAccessibleName(direction);
}

// Gives the cards made so far, not one for each shown folder: rows that haven't come near the view
// don't exist yet. The cast holds because the row builder given to m_cardList returns nothing but
// EvidenceFolderCard.
QList<EvidenceFolderCard *> EvidenceHistoryScreen::folderCards() const
{
    QList<EvidenceFolderCard *> cards;
    for (QWidget *row : m_cardList->madeRows())
        cards.append(static_cast<EvidenceFolderCard *>(row));
    return cards;
}

// Finds the row by path in the shown list and has the card list bring it up, making the card if
// needed. The result is null when the folder isn't in the history or when the filter or the search
// hides it.
EvidenceFolderCard *EvidenceHistoryScreen::showCard(const QString &folderPath)
{
    for (qsizetype i = 0; i < m_shownFolders.size(); ++i) {
        if (m_shownFolders.at(i).path() == folderPath)
            return static_cast<EvidenceFolderCard *>(m_cardList->showRow(int(i)));
    }
    return nullptr;
}

// The row builder reads m_shownFolders at the moment a card is made, so the list must be reset
// whenever m_shownFolders changes. Without it, the row count would be stale and a row could ask
// for an index past the end.
void EvidenceHistoryScreen::rebuildCards()
{
    m_cardList->reset(int(m_shownFolders.size()));
}

// ---------------------------------------------------------------- scanning and sorting

void EvidenceHistoryScreen::startLoading()
{
    AsyncTask::start(loadEvidenceFolders(), this);
}

void EvidenceHistoryScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming back to the screen rescans, with three exceptions: a spontaneous event, which the
    // window system sends for example when the window is restored; the first show, since the
    // constructor has started a scan already; and a scan that is still running.
    if (!event->spontaneous() && m_shownBefore && m_runningScans == 0)
        startLoading();
    m_shownBefore = true;
}

// Runs one scan and puts its result into the screen. If the scan throws, the previous folders stay
// in place and the user gets an error. scanFinished() is emitted in both cases, but not when the
// screen was destroyed during the wait.
QCoro::Task<void> EvidenceHistoryScreen::loadEvidenceFolders()
{
    const AsyncTask::Guard alive(this);
    // A counter and not a flag, because scans can overlap: pressing refresh during the first scan
    // makes it 2, and when one of them ends it is 1, so the screen still counts as scanning.
    ++m_runningScans;
    redraw();
    QString failure;
    std::optional<RunHistory::Scan> scanned;
    try {
        scanned = co_await RunHistory::scanInBackground(evidenceRoot(), m_state.gitService().applicationDir());
    } catch (const std::exception &error) {
        // The error is kept as text and reported further down, because showing it needs the
        // screen, and whether that still exists is known only after the guard has been asked.
        failure = errorText(error);
    }
    // The screen may have been destroyed during the wait. Up to here the code after it has used
    // locals, which live in the coroutine; the next line is the first to touch a member.
    if (alive.gone())
        co_return;
    --m_runningScans;
    QStringList skipped;
    if (scanned) {
        // Sorted with the order chosen now, which may have changed since the scan began, and
        // before the list is stored, so that applyFilter() works on sorted folders.
        EvidenceScanner::sortFolders(scanned->folders, m_sortBy, m_sortDescending);
        m_evidenceFolders = std::move(scanned->folders);
        skipped = std::move(scanned->skipped);
        m_failureCauses = scanned->rules.causes();
        redrawFilterChoices();
        applyFilter();
        redrawTrends();
        // applyFilter() above still used the match counts of the old list, so a run that is new in
        // this scan stays hidden until this search ends. scanFinished() doesn't wait for it;
        // searchFinished() tells when it is done.
        if (!m_searchText.isEmpty()) // the consoles of the new list are searched again
            AsyncTask::start(search(m_searchText), this);
    }
    redraw();
    // One scan gives at most one message, the most serious first: a failed scan, then a problem
    // with the rules, then skipped folders. A single skipped folder is named; for 3, the text
    // gives the number and the first one.
    if (!failure.isEmpty())
        Notifications::error(this, u"Error cargando historial: "_s + failure);
    else if (scanned && !scanned->rulesWarning.isEmpty())
        Notifications::warning(this, scanned->rulesWarning);
    else if (!skipped.isEmpty())
        Notifications::warning(this, skipped.size() == 1 ? u"Carpeta omitida: "_s + skipped.constFirst()
                                                         : u"%1 carpetas omitidas; la primera: %2"_s.arg(skipped.size()).arg(skipped.constFirst()));
    Q_EMIT scanFinished();
}

// Sorts the full list, not the shown one, so the order survives a later change of filter. The text
// must be one of the sortValue keys for a button to show as checked.
void EvidenceHistoryScreen::setSortBy(const QString &sortBy)
{
    m_sortBy = sortBy;
    EvidenceScanner::sortFolders(m_evidenceFolders, m_sortBy, m_sortDescending);
    applyFilter();
    redraw();
}

void EvidenceHistoryScreen::toggleSortDirection()
{
    m_sortDescending = !m_sortDescending;
    EvidenceScanner::sortFolders(m_evidenceFolders, m_sortBy, m_sortDescending);
    applyFilter();
    redraw();
}

// ---------------------------------------------------------------- trends

void EvidenceHistoryScreen::showTrends(bool trends)
{
    // Also usable from code: it checks the segment itself, which a click would have done already.
    // Nothing is computed here, as the trends are kept up to date by redrawTrends() even while
    // they are hidden.
    m_views->setCurrentIndex(trends ? trendsPage : runsPage);
    if (QAbstractButton *segment = m_viewGroup->button(trends ? trendsPage : runsPage))
        segment->setChecked(true);
}

bool EvidenceHistoryScreen::isShowingTrends() const
{
    return m_views->currentIndex() == trendsPage;
}

void EvidenceHistoryScreen::redrawTrends()
{
    // The quarantine is the team's small file: read again with each scan, so a change made on
    // the command line shows on the next refresh.
    const QString applicationDir = m_state.gitService().applicationDir();
    const QuarantineList::Loaded quarantine = QuarantineList::load(applicationDir);
    // Read once and used for both the trends and the quarantine, so they can't fall on different
    // days when midnight passes between two calls.
    const QDate today = m_clock().date();
    // Computed from the whole scan, so the filter and the search of the runs view have no effect
    // on the trends. The period is asked of the view, which is why a change of period just has to
    // call this method.
    m_trendsView->setTrends(RunTrends::compute(m_evidenceFolders, today, m_trendsView->days()), quarantine.list, today);
}

void EvidenceHistoryScreen::openRunOfTrends(const QString &folderPath)
{
    // A cell of a strip opens that run's console, as its card in the list does.
    for (const EvidenceFolder &folder : std::as_const(m_evidenceFolders)) {
        // Searches the full list, because the trends also show runs that the filter hides in the
        // other view. If a rescan has dropped the folder meanwhile, the click does nothing.
        if (folder.path() == folderPath) {
            AsyncTask::start(openConsole(folder), this);
            return;
        }
    }
}

// One action with two directions, decided by the state of the run's script today: when it is in
// quarantine the user is asked to lift it, otherwise to give an end and a reason. The quarantine
// belongs to the script, so it covers its other runs as well.
void EvidenceHistoryScreen::changeQuarantine(const EvidenceFolder &folder)
{
    const QString applicationDir = m_state.gitService().applicationDir();
    const QString script = RunSearch::scriptOf(folder);
    const QDate today = m_clock().date();
    try {
        const std::optional<QuarantineList::Entry> entry = QuarantineList::loadForChange(applicationDir).entryFor(script);
        // An entry that doesn't apply today counts as none: the user is offered a new quarantine
        // rather than the removal of one that has no effect.
        if (entry && entry->appliesOn(today)) {
            ConfirmDialog::Texts texts;
            texts.title = u"Quitar de cuarentena"_s;
            texts.message = u"%1 está %2. ¿Quitarlo de cuarentena? Su fallo volverá a contar."_s.arg(script, entry->skipMessage());
            texts.confirmText = u"Quitar"_s;
            if (!ConfirmDialog::ask(this, texts))
                return;
            // Removed by the name held in the entry, not by the one derived from the folder, so
            // the name is exactly as the list spells it.
            QuarantineList::removeFrom(applicationDir, entry->scriptName);
            Notifications::success(this, script + u" ya no está en cuarentena"_s);
        } else {
            const std::optional<QuarantineDialog::Answer> answer = QuarantineDialog::ask(this, script, today);
            if (!answer)
                return;
            // The fields are the script, the end chosen, the reason and the day it was added. The
            // entry is built before it is stored so that the message below can describe it with
            // the same text used elsewhere.
            const QuarantineList::Entry added{script, answer->until, answer->reason, today};
            QuarantineList::addTo(applicationDir, added);
            Notifications::success(this, u"%1 %2"_s.arg(script, added.skipMessage()));
        }
    } catch (const std::exception &error) {
        Notifications::error(this, u"No se pudo cambiar la cuarentena: "_s + errorText(error));
        return;
    }
    // Reached only after a change was stored; cancelling or failing returns earlier. The
    // quarantine file is loaded again there, so the trends show what was really written.
    redrawTrends();
}

void EvidenceHistoryScreen::compareWithPrevious(const EvidenceFolder &folder)
{
    // Looks through all scanned folders, so the earlier run is found even when the filter or the
    // search hides it.
    const std::optional<EvidenceFolder> previous = RunComparison::previousRunOf(m_evidenceFolders, folder);
    if (!previous) {
        Notifications::info(this, u"No hay una ejecución anterior de "_s + RunSearch::scriptOf(folder));
        return;
    }
    Notifications::info(this, RunComparison::changeText(*previous, folder), 8000);
}

// ---------------------------------------------------------------- filter and search

void EvidenceHistoryScreen::applyFilter()
{
    // Two steps that both must let a folder through. If 6 of 10 folders pass the filter and the
    // search matched 4, of which 3 are among those 6, then 3 are shown. Callers follow with
    // redraw(), since the page isn't chosen here.
    m_shownFolders = RunSearch::filtered(m_evidenceFolders, m_filter);
    // No value and an empty table are different: without a search nothing is removed, while a
    // search that found nothing removes every folder.
    if (m_matchCounts)
        m_shownFolders.removeIf([this](const EvidenceFolder &folder) { return !m_matchCounts->contains(folder.path()); });
    rebuildCards();
}

// The boxes are set from the filter too, so a filter given by code shows in them exactly as one
// the user picked.
void EvidenceHistoryScreen::setFilter(const RunSearch::Filter &filter)
{
    m_filter = filter;
    redrawFilterChoices();
    applyFilter();
    redraw();
}

// Searches the consoles of the scanned runs and narrows the list to those that match. An empty
// text skips the wait: the counts become empty within the call itself, which brings back the runs
// the search had hidden. The argument is a copy, so it stays valid while the coroutine waits.
QCoro::Task<void> EvidenceHistoryScreen::search(QString text)
{
    const AsyncTask::Guard alive(this);
    // Marks this search as the newest. If search 5 is still waiting when search 6 starts, search 5
    // finds 6 in the member when it resumes and drops its result, so a slow old search can't
    // overwrite a newer one.
    const int generation = ++m_searchGeneration;
    m_searchText = text;
    if (m_searchField->text() != text) {
        // setText() would emit textChanged, and with an empty text its handler would start another
        // search from inside this one.
        const QSignalBlocker quiet(m_searchField);
        m_searchField->setText(text);
    }
    std::optional<QHash<QString, int>> counts;
    if (!text.isEmpty()) {
        redrawSearchSummary();
        // The paths are copied before the wait, since a rescan may replace m_evidenceFolders while
        // the consoles are being read. Filters are left out on purpose of the result: the counts
        // cover all scanned runs, so changing a filter later needs no new search.
        QStringList paths;
        for (const EvidenceFolder &folder : std::as_const(m_evidenceFolders))
            paths.append(folder.path());
        counts = co_await RunSearch::countConsoleMatchesInBackground(paths, text);
        if (alive.gone() || generation != m_searchGeneration)
            co_return; // a newer search (or none) replaced this one
    }
    m_matchCounts = std::move(counts);
    // Set together with the counts, before redraw() asks whether a search is running. A search
    // that was replaced never gets here, so it neither updates the summary nor emits
    // searchFinished().
    m_finishedSearch = generation;
    applyFilter();
    redraw();
    Q_EMIT searchFinished();
}

// ---------------------------------------------------------------- actions

void EvidenceHistoryScreen::openFolder(const EvidenceFolder &folder)
{
    // The explorer's own result is not looked at; only a failure to start it is reported.
    AsyncTask::start(Desktop::open(folder.path()), this, {}, [this](const QString &error) {
        Notifications::error(this, u"Error abriendo carpeta: "_s + error);
    });
}

QCoro::Task<void> EvidenceHistoryScreen::openConsole(EvidenceFolder folder)
{
    const AsyncTask::Guard alive(this);
    const QString path = folder.path();
    QStringList lines;
    QString failure;
    try {
        // Captures the path by value and not the screen, because the work goes on in the
        // background even if the screen is destroyed.
        auto work = [path] { return RunRecords::readConsole(path); };
        lines = co_await BackgroundCall::run(std::move(work));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (alive.gone())
        co_return;
    if (!failure.isEmpty()) {
        Notifications::error(this, u"Error leyendo la consola: "_s + failure);
        co_return;
    }
    auto *viewer = new ConsoleViewerDialog(QFileInfo(path).fileName(), lines, this);
    // The viewer has this screen as parent, which alone would keep a closed one in memory until
    // the screen goes. show() leaves the screen usable, so several consoles can be open side by
    // side.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
    if (!m_searchText.isEmpty()) // opens on the first match of the search that found the run
        viewer->search(m_searchText);
}

QCoro::Task<void> EvidenceHistoryScreen::repeatRun(EvidenceFolder folder)
{
    // A folder without a record doesn't tell what was run or how, so there is nothing to repeat.
    // The check must come before the record is dereferenced below.
    if (!folder.record())
        co_return;
    const AsyncTask::Guard alive(this);
    // The record belongs to the folder parameter, a copy held by the coroutine, so the reference
    // passed here stays valid through the wait even if a rescan replaces the list.
    const RunRepeat::Result result = co_await RunRepeat::openExecution(m_state, *folder.record());
    if (alive.gone())
        co_return;
    if (!result.executionId) {
        Notifications::error(this, result.error);
        co_return;
    }
    // The screen doesn't open the execution itself; it hands the id to whoever listens. The second
    // argument is a note for the user, null when the card is the same as in the repeated run.
    Q_EMIT executionOpened(*result.executionId,
                           result.cardDiffers ? u"Se usa la tarjeta de la configuración actual: no es la de la ejecución repetida"_s
                                              : QString());
}

// Works in two ways. With choosePlace the user picks the file, and a button then offers its
// folder; without it the output path is left empty, the report goes into the run's folder and is
// opened straight away.
QCoro::Task<void> EvidenceHistoryScreen::writeReport(EvidenceFolder folder, bool choosePlace)
{
    const AsyncTask::Guard alive(this);
    QString output;
    if (choosePlace) {
        const std::optional<QString> chosen = SaveFileDialog::ask(
            this, {u"Guardar informe"_s, QFileInfo(folder.path()).fileName() + u".html"_s, u"html"_s});
        // The dialog keeps the event loop turning while it waits for the user, so the screen can
        // disappear behind it; the guard is asked here although nothing was awaited.
        if (!chosen || alive.gone())
            co_return;
        output = *chosen;
    }
    const QString path = folder.path();
    QString written;
    QString failure;
    try {
        // Palette and workspace are read now, while the lambda is created on the interface's
        // thread, and travel as values. The work itself then needs neither the theme nor the
        // application state.
        auto work = [path, output, palette = Theme::reportPalette(), workspace = m_state.gitService().getWorkspacePath()] {
            return RunReport::writeReport(path, output, palette, workspace);
        };
        written = co_await BackgroundCall::run(std::move(work));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (alive.gone())
        co_return;
    if (!failure.isEmpty()) {
        Notifications::error(this, u"Error escribiendo el informe: "_s + failure);
        co_return;
    }
    // Uses the path the writer returned. The button's action captures it by value, since it can be
    // pressed after this coroutine has ended.
    if (choosePlace) {
        Notifications::show(this, u"Informe guardado: "_s + QFileInfo(written).fileName(), Notifications::Kind::success, 4000,
                            {u"Abrir carpeta"_s, [written] { Desktop::showFileInFolder(written); }});
        co_return;
    }
    Notifications::success(this, u"Informe guardado en la carpeta de la ejecución"_s);
    AsyncTask::start(Desktop::open(written), this, {}, [this](const QString &error) {
        Notifications::error(this, u"Error abriendo el informe: "_s + error);
    });
}

void EvidenceHistoryScreen::openImageViewer(const EvidenceFolder &folder, int index)
{
    auto *viewer = new ImageViewerDialog(folder.imagePaths(), index, this);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    // open() makes the viewer modal to its window and returns at once, unlike the console viewer,
    // which is shown without blocking anything.
    viewer->open();
}

QCoro::Task<void> EvidenceHistoryScreen::deleteFolder(EvidenceFolder folder)
{
    const AsyncTask::Guard alive(this);
    const Theme::Colors &colors = Theme::colors();
    // The text is HTML, so the script name is escaped or a character such as < would be taken as a
    // tag. The arguments fill the places in order: the first call takes %1 and %2, the next %3,
    // the last %4 and %5.
    const QString message =
        u"<p>¿Estás seguro de eliminar estas evidencias?</p>"
        "<table width='100%' cellpadding='10' style='background-color:%1;'><tr><td>"
        "Script: <b>%2</b><br>Imágenes: %3<br>Tamaño: %4</td></tr></table>"
        "<p style='color:%5; font-size:small;'>Esta acción no se puede deshacer.</p>"_s
            .arg(colors.surfaceContainer.name(), folder.scriptName().toHtmlEscaped())
            .arg(folder.imageCount())
            .arg(EvidenceScanner::formatBytes(folder.totalSize()), colors.error.name());
    if (!ConfirmDialog::ask(this, {u"Eliminar Evidencias"_s, message, u"Cancelar"_s, u"Eliminar"_s, ConfirmDialog::Tone::danger, u"warning"_s}))
        co_return;
    // The question also runs an event loop, so the screen may be gone by the time the user says
    // yes. In that case nothing is deleted.
    if (alive.gone())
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
    if (alive.gone())
        co_return;
    if (!failure.isEmpty()) {
        Notifications::error(this, u"Error eliminando carpeta: "_s + failure);
        co_return;
    }
    // The folder isn't taken out of the lists by hand; the new scan rebuilds them, so chips,
    // filters and trends change together.
    startLoading();
    Notifications::success(this, u"Evidencias eliminadas correctamente"_s);
}

QCoro::Task<void> EvidenceHistoryScreen::deleteOldFolders(int days)
{
    const AsyncTask::Guard alive(this);
    // Chosen from the full list: folders hidden by the filter or the search are included. The
    // result is a local of the coroutine, so the folders named in the question are the ones
    // deleted, even if a rescan changes the list while the user decides.
    const EvidenceScanner::OldFolders old = EvidenceScanner::foldersOlderThan(m_evidenceFolders, days, m_clock());
    const QList<EvidenceFolder> &selected = old.folders;
    const qint64 bytes = old.totalSize;
    const qint64 images = old.imageCount;
    if (selected.isEmpty()) {
        Notifications::info(this, u"No hay evidencias anteriores a %1 días"_s.arg(days));
        co_return;
    }

    const Theme::Colors &colors = Theme::colors();
    // %1 stands in two places, and one arg() call fills both with the number of folders. The
    // following calls take %2, then %3 and %4 for the colours, %5 for the images and %6 for the
    // size.
    const QString message =
        u"<p>Se eliminarán %1 carpetas anteriores a %2 días:</p>"
        "<table width='100%' cellpadding='10' style='background-color:%3; border:1px solid %4;'><tr><td>"
        "📁 Carpetas: <b>%1</b><br>🖼️ Imágenes: %5<br>💾 Espacio: %6</td></tr></table>"_s
            .arg(selected.size())
            .arg(days)
            .arg(colors.warningContainer.name(), colors.warning.name())
            .arg(images)
            .arg(EvidenceScanner::formatBytes(bytes));
    if (!ConfirmDialog::ask(this, {u"Limpieza Automática"_s, message, u"Cancelar"_s, u"Eliminar Todo"_s, ConfirmDialog::Tone::warning, u"cleaning_services"_s}))
        co_return;
    if (alive.gone())
        co_return;

    const QString root = evidenceRoot();
    // Plain paths are collected for the worker, so it shares no folder objects with the screen.
    QStringList paths;
    for (const EvidenceFolder &folder : std::as_const(selected))
        paths.append(folder.path());
    auto work = [root, paths] { return EvidenceScanner::deleteEvidenceFolders(root, paths); };
    const int deleted = co_await BackgroundCall::run(std::move(work));
    if (alive.gone())
        co_return;
    // The scan is started whatever number was deleted, so the list shows what is really left on
    // disk.
    startLoading();
    Notifications::success(this, u"%1 carpetas eliminadas (%2 liberados)"_s.arg(deleted).arg(EvidenceScanner::formatBytes(bytes)));
}
