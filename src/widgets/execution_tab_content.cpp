/*
 * Builds and drives the page of one execution: status, script choice, configuration summary and
 * run buttons on the left, terminal and screenshots on the right. The page keeps the execution's
 * id, not the execution, and looks it up in the shared state each time, so a removed one leads to
 * the not-found page. User actions go to the state or its run controller; model and run signals
 * then ask m_refresh for a redraw, and refresh() copies the current state into the widgets. The
 * script list is loaded asynchronously and kept here with the chosen script. The widgets must all
 * be built before the first applySizeSet() and refresh().
 */
#include "widgets/execution_tab_content.h"

#include "ui/style_role.h"

#include "widgets/evidence_panel.h"

#include "platform/async_task.h"
#include "providers/app_state_provider.h"
#include "providers/executions_model.h"
#include "providers/run_controller.h"
#include "providers/script_run.h"
#include "services/script_executor_service.h"
#include "ui/icon_button.h"
#include "ui/coalesced_refresh.h"
#include "ui/theme.h"
#include "ui/confirm_dialog.h"
#include "ui/card.h"
#include "ui/divider.h"
#include "ui/info_row.h"
#include "ui/wide_button.h"
#include "widgets/execution_config_dialog.h"
#include "widgets/execution_status_style.h"
#include "ui/notifications.h"
#include "widgets/terminal_view.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The values are positions in m_scriptPageWidgets, so buildScriptSelector() must list its pages in
// this same order.
enum ScriptPage { loadingPage = 0, emptyPage = 1, listPage = 2 };

// Style sheet rules that select on a property are matched when a widget is polished. After a
// property changes, the widget keeps its old look until it is unpolished and polished again.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

ExecutionTabContent::ExecutionTabContent(AppStateProvider &state, QString executionId, QWidget *parent)
    : QWidget(parent), m_state(state), m_executionId(std::move(executionId))
{
    setObjectName(QStringLiteral("executionTabContent"));
    // The order of the two pages matters: refresh() selects them by number, 0 for the content and
    // 1 for the not-found label.
    m_pages = new QStackedLayout(this);
    m_pages->addWidget(buildContent());
    m_pages->addWidget(buildNotFound());

    // Created before the connections below, which use it as their receiver or call it from their
    // handlers.
    m_refresh = new CoalescedRefresh(this, [this] { refresh(); });
    // Only this execution's changes redraw the tab; a removed one shows the not-found page.
    const ExecutionsModel &executions = m_state.executionsModel();
    connect(&executions, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &first) {
        if (first.data(ExecutionsModel::idRole).toString() == m_executionId)
            m_refresh->request();
    });
    connect(&executions, &QAbstractItemModel::rowsRemoved, m_refresh, &CoalescedRefresh::request);
    connect(&executions, &QAbstractItemModel::modelReset, m_refresh, &CoalescedRefresh::request);
    // The end of a stopped run changes no status, but the run button comes back.
    connect(&m_state.runController(), &RunController::runEnded, this, [this](const QString &executionId) {
        if (executionId == m_executionId)
            m_refresh->request();
    });
    // The first call draws the icons, which have no picture yet. The compact set holds until the
    // first resize of the scroll area chooses by its real height.
    applySizeSet(true);
    refresh();
    // Comes last because it may call refresh() at once, when no repository is cloned, and that
    // needs the finished widgets.
    loadAvailableScripts();
}

// ---------------------------------------------------------------- building

QWidget *ExecutionTabContent::buildNotFound()
{
    auto *label = new QLabel(QStringLiteral("Ejecución no encontrada"), this);
    label->setObjectName(QStringLiteral("notFoundLabel"));
    label->setAlignment(Qt::AlignCenter);
    StyleRoles::set(label, StyleRole::secondary);
    return label;
}

QWidget *ExecutionTabContent::buildContent()
{
    auto *columns = new QSplitter(Qt::Horizontal, this);
    columns->setObjectName(QStringLiteral("tabColumns"));
    // Neither column can be dragged down to nothing.
    columns->setChildrenCollapsible(false);
    columns->setHandleWidth(1);

    m_panelScroll = new QScrollArea(columns);
    m_panelScroll->setObjectName(QStringLiteral("controlPanelScroll"));
    m_panelScroll->setWidgetResizable(true);
    m_panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_panelScroll->setFrameShape(QFrame::NoFrame);
    m_panelScroll->setWidget(buildControlPanel());
    // The height of the scroll area, not that of the panel inside it, decides between the compact
    // and the normal sizes; see eventFilter().
    m_panelScroll->installEventFilter(this);
    m_panelScroll->setMinimumWidth(300);

    columns->addWidget(m_panelScroll);
    columns->addWidget(buildOutputColumn());
    columns->setStretchFactor(0, 3);
    columns->setStretchFactor(1, 5);
    // The numbers count as proportions, since the splitter fits them to the room it has: 1600
    // pixels give about 600 and 1000. The stretch factors above share out later growth in the same
    // 3 to 5 ratio.
    columns->setSizes({3000, 5000});
    return columns;
}

QWidget *ExecutionTabContent::buildControlPanel()
{
    // Must exist before the parts are built, because their builders use it as parent. It has no
    // parent itself; the scroll area takes ownership in setWidget().
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("controlPanel"));
    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setAlignment(Qt::AlignTop);
    for (QWidget *part : {buildCompactStatus(), buildScriptSelector(), buildConfigInfo(), buildActionButtons()}) {
        // The parts keep their natural height; the free room stays below them.
        part->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        m_panelLayout->addWidget(part);
    }
    m_panelLayout->addStretch(1);
    return m_panel;
}

// Returns a label that is still empty and registers it in m_scaledIcons; applySizeSet() draws the
// picture at the size in force. At least one icon must be registered before applySizeSet() runs,
// as that method reads the first entry.
QLabel *ExecutionTabContent::addIcon(QWidget *parent, const QString &name, const QColor &color)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(20, 20);
    label->setAlignment(Qt::AlignCenter);
    m_scaledIcons.push_back({label, name, color});
    return label;
}

// Builds the line with empty labels; refreshStatus() fills them and hides the duration and the
// screenshot count when there is nothing to show.
QWidget *ExecutionTabContent::buildCompactStatus()
{
    m_statusBox = new QFrame(m_panel);
    m_statusBox->setObjectName(QStringLiteral("statusLine"));
    auto *row = new QHBoxLayout(m_statusBox);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    m_statusSymbol = new QLabel(m_statusBox);
    m_statusSymbol->setObjectName(QStringLiteral("statusSymbol"));
    m_statusName = new QLabel(m_statusBox);
    m_statusName->setObjectName(QStringLiteral("statusName"));
    m_duration = new QLabel(m_statusBox);
    m_duration->setObjectName(QStringLiteral("statusDuration"));
    m_screenshots = new QLabel(m_statusBox);
    m_screenshots->setObjectName(QStringLiteral("statusScreenshots"));
    row->addWidget(m_statusSymbol);
    row->addWidget(m_statusName);
    row->addStretch();
    row->addWidget(m_duration);
    row->addWidget(m_screenshots);
    return m_statusBox;
}

QWidget *ExecutionTabContent::buildScriptSelector()
{
    auto *card = new Card(QStringLiteral("scriptCard"), m_panel);
    QVBoxLayout *layout = card->contentLayout();
    layout->setContentsMargins(14, 12, 14, 12);
    // One page visible at a time; hidden pages take no room, unlike a stacked widget's.
    m_scriptPages = new QWidget(card);
    m_scriptPages->setObjectName(QStringLiteral("scriptPages"));
    auto *pages = new QVBoxLayout(m_scriptPages);
    pages->setContentsMargins(0, 0, 0, 0);

    auto *loading = new QProgressBar(m_scriptPages);
    loading->setObjectName(QStringLiteral("scriptsLoading"));
    // An empty range turns the bar into a busy indicator without a percentage, as the length of
    // the load is unknown.
    loading->setRange(0, 0);
    loading->setAccessibleName(QStringLiteral("Cargando scripts"));

    auto *empty = new QWidget(m_scriptPages);
    auto *emptyRow = new QHBoxLayout(empty);
    emptyRow->setContentsMargins(0, 0, 0, 0);
    emptyRow->addWidget(addIcon(empty, QStringLiteral("warning"), Theme::colors().warning));
    auto *emptyText = new QLabel(QStringLiteral("No hay scripts disponibles"), empty);
    emptyText->setObjectName(QStringLiteral("noScriptsLabel"));
    emptyText->setWordWrap(true);
    emptyRow->addWidget(emptyText, 1);
    auto *reload = new QPushButton(QStringLiteral("Recargar"), empty);
    reload->setObjectName(QStringLiteral("reloadScriptsButton"));
    reload->setProperty("variant", QStringLiteral("text"));
    connect(reload, &QPushButton::clicked, this, &ExecutionTabContent::loadAvailableScripts);
    emptyRow->addWidget(reload);

    auto *list = new QWidget(m_scriptPages);
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(4);
    auto *caption = new QLabel(QStringLiteral("Script"), list);
    StyleRoles::set(caption, StyleRole::secondary);
    m_scriptCombo = new QComboBox(list);
    m_scriptCombo->setObjectName(QStringLiteral("scriptCombo"));
    m_scriptCombo->setAccessibleName(QStringLiteral("Script"));
    // The width follows the minimum length set below instead of the longest script name, so a long
    // name cannot widen the panel.
    m_scriptCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_scriptCombo->setMinimumContentsLength(10);
    // The activated signal comes only from a choice by the user. Filling the list or calling
    // setCurrentIndex() does not send it, so selectScriptAt() can move the combo without being
    // called again.
    connect(m_scriptCombo, &QComboBox::activated, this, &ExecutionTabContent::selectScriptAt);
    listLayout->addWidget(caption);
    listLayout->addWidget(m_scriptCombo);

    // Same order as ScriptPage, whose values index this array in refreshScriptCard().
    m_scriptPageWidgets = {loading, empty, list};
    for (QWidget *page : m_scriptPageWidgets)
        pages->addWidget(page);
    layout->addWidget(m_scriptPages);
    return card;
}

QWidget *ExecutionTabContent::buildConfigInfo()
{
    auto *card = new Card(QStringLiteral("configCard"), m_panel);
    QVBoxLayout *layout = card->contentLayout();
    layout->setContentsMargins(14, 10, 10, 12);
    layout->setSpacing(6);
    m_configTitle = card->setHeader(QStringLiteral("Configuración"), QString(), Card::TitleStyle::ownFont);
    // Created without an icon; applySizeSet() sets it together with its size.
    m_editButton = new IconButton(QStringLiteral("editConfigButton"), QString(), QStringLiteral("Editar configuración"));
    connect(m_editButton, &QToolButton::clicked, this, &ExecutionTabContent::editConfiguration);
    card->addAtHeaderEnd(m_editButton);
    layout->addWidget(new Divider(card));

    // The rows start without values, which refreshConfigInfo() writes on each redraw.
    m_profileRow = buildInfoRow(layout, QStringLiteral("tune"), QStringLiteral("Perfil:"));
    m_browserRow = buildInfoRow(layout, QStringLiteral("language"), QStringLiteral("Navegador:"));
    m_originRow = buildInfoRow(layout, QStringLiteral("location_on"), QStringLiteral("Origen:"));
    m_destinationRow = buildInfoRow(layout, QStringLiteral("place"), QStringLiteral("Destino:"));
    m_typeRow = buildInfoRow(layout, QStringLiteral("confirmation_number"), QStringLiteral("Tipo:"));
    m_passengerRow = buildInfoRow(layout, QStringLiteral("person"), QStringLiteral("Pasajero:"));
    m_emailRow = buildInfoRow(layout, QStringLiteral("email"), QStringLiteral("Email:"));
    return card;
}

InfoRow *ExecutionTabContent::buildInfoRow(QLayout *layout, const QString &iconName, const QString &label)
{
    // The object name is the label without its colon: "Navegador:" gives "info_Navegador". Each
    // label passed in must therefore end with one character that can be dropped.
    auto *row = new InfoRow(QStringLiteral("info_") + label.chopped(1), iconName, label, InfoRow::Style::compact);
    // Registered so that applySizeSet() gives the row its icon size and the shared label width.
    m_infoRows.push_back(row);
    layout->addWidget(row);
    return row;
}

QWidget *ExecutionTabContent::buildActionButtons()
{
    auto *box = new QWidget(m_panel);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // Both buttons stay in the layout for the life of the tab. refresh() disables the run button
    // when a start is not possible, and hides the stop button unless the execution is running.
    m_runButton = new WideButton(QStringLiteral("runButton"), QStringLiteral("EJECUTAR SCRIPT"),
                                 QStringLiteral("play_arrow"), WideButton::Style::filled, box, true);
    connect(m_runButton, &QPushButton::clicked, this, &ExecutionTabContent::executeScript);

    m_stopButton = new WideButton(QStringLiteral("stopButton"), QStringLiteral("DETENER"), QStringLiteral("stop"),
                                  WideButton::Style::warningOutlined, box, true);
    connect(m_stopButton, &QPushButton::clicked, this, &ExecutionTabContent::stopExecution);

    layout->addWidget(m_runButton);
    layout->addWidget(m_stopButton);
    return box;
}

QWidget *ExecutionTabContent::buildTerminal()
{
    // Built without a parent; the splitter in buildOutputColumn() becomes its owner when the panel
    // is added.
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("terminalPanel"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(panel);
    header->setObjectName(QStringLiteral("terminalHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 6, 6, 6);
    headerRow->setSpacing(8);
    const Theme::Colors &c = Theme::colors();
    auto *icon = new QLabel(header);
    icon->setPixmap(Theme::iconPixmap(QStringLiteral("terminal"), c.outlineVariant, 16));
    auto *caption = new QLabel(QStringLiteral("TERMINAL"), header);
    caption->setObjectName(QStringLiteral("terminalCaption"));
    m_copyButton = new IconButton(QStringLiteral("copyLogsButton"), QStringLiteral("content_copy"), QStringLiteral("Copiar logs"),
                                  header, c.outlineVariant);
    connect(m_copyButton, &QToolButton::clicked, this, &ExecutionTabContent::copyLogsToClipboard);
    headerRow->addWidget(icon);
    headerRow->addWidget(caption);
    headerRow->addStretch();
    headerRow->addWidget(m_copyButton);

    m_terminal = new TerminalView(panel);
    layout->addWidget(header);
    // The terminal takes all the height that the header leaves.
    layout->addWidget(m_terminal, 1);
    return panel;
}

QWidget *ExecutionTabContent::buildOutputColumn()
{
    auto *rows = new QSplitter(Qt::Vertical);
    rows->setObjectName(QStringLiteral("outputColumn"));
    rows->setChildrenCollapsible(false);
    rows->setHandleWidth(1);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->addWidget(buildTerminal());
    // The run's screenshots, below the terminal.
    auto *evidenceSlot = new QWidget(rows);
    evidenceSlot->setObjectName(QStringLiteral("evidencePanelSlot"));
    auto *slotLayout = new QVBoxLayout(evidenceSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    // The panel gets the state and the id and follows the execution by itself; refresh() of this
    // tab does not touch it.
    slotLayout->addWidget(new EvidencePanel(m_state, m_executionId, evidenceSlot));
    rows->addWidget(evidenceSlot);
    rows->setStretchFactor(0, 3);
    rows->setStretchFactor(1, 2);
    // Proportions again: a column 1000 pixels high gives about 600 to the terminal and 400 to the
    // screenshots.
    rows->setSizes({3000, 2000});
    return rows;
}

// ---------------------------------------------------------------- size sets

bool ExecutionTabContent::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed. The result of the base class is returned, so the scroll area
    // still handles its own resize.
    if (watched == m_panelScroll && event->type() == QEvent::Resize)
        applySizeSet(m_panelScroll->height() <= compactPanelHeight);
    return QWidget::eventFilter(watched, event);
}

void ExecutionTabContent::applySizeSet(bool compact)
{
    // Resizing calls this often, so an unchanged set ends here. The test for a missing picture
    // lets the very first call through even if m_compact already has the requested value.
    if (compact == m_compact && !m_scaledIcons.front().label->pixmap().isNull())
        return;
    m_compact = compact;
    // The other sizes derive from the base. Compact: text 11, title 14, icons 16, buttons 36 high.
    // Normal: text 13, title 16, icons 18, buttons 44 high.
    const int base = compact ? 11 : 13;
    const int gap = compact ? 10 : 16;
    QFont font = m_panel->font();
    font.setPixelSize(base);
    // Children without a font of their own inherit this one. The title, the status name and the
    // buttons differ in weight or size, so each gets its own copy below and must be set again
    // whenever the base changes.
    m_panel->setFont(font);

    QFont title = font;
    title.setPixelSize(base + 3);
    title.setWeight(QFont::DemiBold);
    m_configTitle->setFont(title);
    QFont status = font;
    status.setWeight(QFont::DemiBold);
    m_statusName->setFont(status);
    QFont button = font;
    button.setWeight(QFont::DemiBold);
    m_runButton->setFont(button);
    m_stopButton->setFont(button);
    const int buttonHeight = compact ? 36 : 44;
    m_runButton->setMinimumHeight(buttonHeight);
    m_stopButton->setMinimumHeight(buttonHeight);

    const int iconSize = base + 5;
    // Pictures are drawn anew for each size instead of being stretched, which is why name and
    // colour are kept with every label.
    for (const ScaledIcon &icon : m_scaledIcons) {
        icon.label->setFixedSize(iconSize, iconSize);
        icon.label->setPixmap(Theme::iconPixmap(icon.name, icon.color, iconSize));
    }
    m_editButton->setIcon(Theme::icon(QStringLiteral("edit"), Theme::colors().primary));
    m_editButton->setIconSize(QSize(iconSize, iconSize));
    m_runButton->setIconSize(QSize(iconSize, iconSize));
    m_stopButton->setIconSize(QSize(iconSize, iconSize));
    // One width for all rows lines up their values. It is measured from this single text in the
    // new font, so a row with a longer label would not be taken into account.
    const int labelWidth = QFontMetrics(font).horizontalAdvance(QStringLiteral("Navegador:")) + 16;
    for (InfoRow *row : m_infoRows) {
        row->setIconExtent(iconSize);
        row->setLabelWidth(labelWidth);
    }
    m_panelLayout->setSpacing(gap);
    m_panelLayout->setContentsMargins(gap, gap, gap, gap);
}

// ---------------------------------------------------------------- redrawing

void ExecutionTabContent::refreshNow()
{
    // The direct call after the flush redraws the tab whether or not a request was waiting.
    m_refresh->flush();
    refresh();
}

// Redraws the whole tab from the state and may be called at any time after construction. The
// pointer to the execution is used only within this call and never kept.
void ExecutionTabContent::refresh()
{
    const ExecutionInstance *execution = m_state.getExecution(m_executionId);
    m_pages->setCurrentIndex(execution ? 0 : 1);
    if (!execution)
        return;
    // Editing, choosing a script and starting are blocked during a run, while stopping is offered
    // only then.
    const bool running = execution->status() == ExecutionStatus::running;
    refreshStatus(*execution);
    refreshScriptCard(running);
    refreshConfigInfo(*execution);
    m_editButton->setEnabled(!running);
    // A stopped run shows cancelled at once; a new one waits until its process group has gone.
    m_runButton->setEnabled(!running && !m_state.runController().isLive(m_executionId));
    m_stopButton->setVisible(running);
    refreshTerminal(*execution);
}

void ExecutionTabContent::refreshStatus(const ExecutionInstance &execution)
{
    const ExecutionStatus status = execution.status();
    // Styling a widget again is costly, so it is done only when the status changes. Duration and
    // screenshot count can change within one status and are therefore updated below, outside this
    // block.
    if (m_shownStatus != status) {
        m_shownStatus = status;
        const QString tone = ExecutionStatusStyle::tone(status);
        // Idle has no tone and takes the plain box role. For any other status the role is cleared,
        // leaving the look of the box to its tone property.
        if (tone.isEmpty())
            StyleRoles::set(m_statusBox, StyleRole::box);
        else
            StyleRoles::clear(m_statusBox);
        // An invalid QVariant removes the property, so rules that select on a tone stop matching
        // once the status is idle again.
        m_statusBox->setProperty("tone", tone.isEmpty() ? QVariant() : QVariant(tone));
        repolish(m_statusBox);
        m_statusSymbol->setText(ExecutionStatusStyle::symbol(status));
        m_statusName->setText(ExecutionStatusStyle::upperName(status));
        Theme::setStyleProperty(m_statusName, "tone", tone);
    }
    const std::optional<qint64> duration = execution.durationMs();
    m_duration->setVisible(duration.has_value());
    // Whole seconds, rounded down: 12900 ms is shown as 12s. Without a duration the label is
    // hidden and keeps its old text.
    if (duration)
        m_duration->setText(QStringLiteral("⏱ %1s").arg(*duration / 1000));
    m_screenshots->setVisible(execution.screenshotCount() > 0);
    m_screenshots->setText(QStringLiteral("📸 %1").arg(execution.screenshotCount()));
}

void ExecutionTabContent::refreshScriptCard(bool running)
{
    // Loading is tested first, so an empty list is not reported as "no scripts" while the load is
    // still under way.
    const int page = m_isLoadingScripts ? loadingPage : m_availableScripts.isEmpty() ? emptyPage : listPage;
    for (int i = 0; i < int(m_scriptPageWidgets.size()); ++i)
        m_scriptPageWidgets[size_t(i)]->setVisible(i == page);
    m_scriptCombo->setEnabled(!running);
}

void ExecutionTabContent::refreshConfigInfo(const ExecutionInstance &execution)
{
    const ConfigModel &config = execution.config();
    m_profileRow->setValue(execution.profileName());
    // The row disappears when the configuration comes from no profile; the other rows are always
    // shown.
    m_profileRow->setVisible(!execution.profileName().isEmpty());
    m_browserRow->setValue(config.navegador());
    m_originRow->setValue(config.search.origin);
    m_destinationRow->setValue(config.search.destination);
    m_typeRow->setValue(config.search.ventaAnticipada ? QStringLiteral("Venta Anticipada") : QStringLiteral("Normal"));
    m_passengerRow->setValue(config.passenger.name + QLatin1Char(' ') + config.passenger.lastnames);
    m_emailRow->setValue(config.passenger.email);
}

void ExecutionTabContent::refreshTerminal(const ExecutionInstance &execution)
{
    // With an empty log there is nothing to copy, so the button is hidden.
    m_copyButton->setVisible(!execution.log().isEmpty());
    m_terminal->showLog(execution.sharedLog());
}

// ---------------------------------------------------------------- scripts

void ExecutionTabContent::loadAvailableScripts()
{
    // Without a cloned repository no load is started. Loading is marked as ended so that refresh()
    // can leave the progress bar; with no scripts from an earlier load it shows the empty page and
    // its reload button.
    if (!m_state.isRepositoryCloned()) {
        m_isLoadingScripts = false;
        refresh();
        return;
    }
    AsyncTask::start(
        m_state.scriptExecutorService().getAvailableScripts(), this,
        [this](QList<AvailableScript> scripts) {
            m_availableScripts = std::move(scripts);
            // Clearing and refilling may move the combo's current index, but m_selectedScript does
            // not follow. The call to selectScriptAt() below brings the two together again.
            m_scriptCombo->clear();
            for (const AvailableScript &script : m_availableScripts)
                m_scriptCombo->addItem(script.name);
            if (!m_availableScripts.isEmpty()) {
                const ExecutionInstance *execution = m_state.getExecution(m_executionId);
                int index = 0;
                // Looks for the script that the execution names: with a, b and c loaded and c
                // named, the index is 2. If the name is not found, or the execution was removed
                // during the load, the first script is chosen.
                for (int i = 0; execution && i < m_availableScripts.size(); ++i) {
                    if (m_availableScripts.at(i).name == execution->scriptName()) {
                        index = i;
                        break;
                    }
                }
                selectScriptAt(index);
            }
            // Cleared only after the combo is filled, so the list page appears with its selection
            // already in place.
            m_isLoadingScripts = false;
            refresh();
        },
        [this](const QString &) {
            // A failed load also ends the progress bar. The list of an earlier load is left as it
            // was; if there is none, the empty page offers the reload button.
            m_isLoadingScripts = false;
            refresh();
        });
}

void ExecutionTabContent::selectScriptAt(int index)
{
    // Ignores an index outside the list, such as the -1 of a combo without a selection.
    if (index < 0 || index >= m_availableScripts.size())
        return;
    // The script itself is kept, not its index, so the choice does not depend on positions in a
    // list that a later load replaces.
    m_selectedScript = m_availableScripts.at(index);
    m_scriptCombo->setCurrentIndex(index);
}

// ---------------------------------------------------------------- actions

void ExecutionTabContent::executeScript()
{
    // Nothing is selected until a load has delivered at least one script.
    if (!m_selectedScript) {
        Notifications::error(this, QStringLiteral("Selecciona un script primero"));
        return;
    }
    if (!m_state.getExecution(m_executionId))
        return;
    // The run belongs to the state, not to this widget: it goes on when the tab is discarded, and
    // only its refusal is shown here while the tab lives.
    const RunController::Start started = m_state.runController().start(m_executionId, *m_selectedScript);
    // A null run means that the controller refused the start, and the refusal text says why. The
    // terminal has not been touched yet, so earlier output remains visible.
    if (!started.run) {
        Notifications::error(this, started.refusal);
        return;
    }
    m_terminal->reset();
    // With this tab as context the connection ends when the tab is destroyed. Only a script that
    // could not start is reported here; other outcomes raise no message.
    connect(started.run, &ScriptRun::finished, this, [this](const RunOutcome &outcome) {
        if (outcome.kind == RunOutcome::Kind::couldNotStart)
            Notifications::error(this, QStringLiteral("Error ejecutando script: ") + outcome.error);
    });
    m_refresh->request();
}

void ExecutionTabContent::stopExecution()
{
    // The tab can be destroyed while the question is open. The guarded pointer turns null then,
    // and it must be checked before any member is used.
    const QPointer<ExecutionTabContent> self(this);
    ConfirmDialog::Texts texts;
    texts.title = QStringLiteral("Detener Ejecución");
    texts.message = QStringLiteral("¿Deseas detener esta ejecución?\n\nEl proceso terminará inmediatamente.");
    texts.cancelText = QStringLiteral("Cancelar");
    texts.confirmText = QStringLiteral("Detener");
    texts.tone = ConfirmDialog::Tone::warning;
    texts.icon = QStringLiteral("warning");
    const bool confirmed = ConfirmDialog::ask(this, texts);
    if (!self || !confirmed)
        return;
    // Marked cancelled at once; the run button stays off until the script's group has gone.
    if (!m_state.runController().stop(m_executionId))
        Notifications::error(this, QStringLiteral("No se pudo detener la ejecución"));
    // Requested after success and failure alike, so the buttons match the real state in both
    // cases.
    m_refresh->request();
}

void ExecutionTabContent::editConfiguration()
{
    const ExecutionInstance *execution = m_state.getExecution(m_executionId);
    if (!execution)
        return;
    const QPointer<ExecutionTabContent> self(this);
    ExecutionConfigDialog dialog(execution->config(), &m_state.profileService(), execution->profileName(), this);
    // Acceptance alone is not enough: the dialog must also hold a saved configuration, which is
    // dereferenced further down.
    const bool saved = dialog.exec() == QDialog::Accepted && dialog.savedConfig().has_value();
    if (!self || !saved)
        return;
    // Looked up again: the state may have changed while the dialog was open.
    execution = m_state.getExecution(m_executionId);
    if (!execution)
        return;
    // The copy starts from the execution as it is now and takes only the configuration and profile
    // name from the dialog. No redraw is requested here; it comes through the model's dataChanged
    // signal, connected in the constructor.
    m_state.updateExecution(m_executionId, execution->copyWith(*dialog.savedConfig(), dialog.savedProfileName()));
    Notifications::success(this, QStringLiteral("Configuración actualizada"));
}

void ExecutionTabContent::copyLogsToClipboard()
{
    const ExecutionInstance *execution = m_state.getExecution(m_executionId);
    if (!execution)
        return;
    // Copies the whole log as one text, read from the state and not from the terminal widget.
    QApplication::clipboard()->setText(execution->log().joinedLines());
    Notifications::show(this, QStringLiteral("Logs copiados al portapapeles"), Notifications::Kind::info, 2000, {},
                        QStringLiteral("check_circle"));
}

void ExecutionTabContent::scrollTerminalToBottom()
{
    const QPointer<TerminalView> terminal(m_terminal);
    // A zero timer runs once control is back in the event loop, so pending show and layout work
    // can come first. By then the terminal may be gone or hidden, hence the two checks inside.
    QTimer::singleShot(0, this, [terminal] {
        if (terminal && terminal->isVisible())
            terminal->scrollToEnd();
    });
}
