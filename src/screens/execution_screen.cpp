/*
 * Shows the open executions as a tab strip above one content widget, or an empty page when there
 * are none. The application state owns the executions; m_tabIds is the strip's copy of their ids,
 * and refresh() builds the strip anew when the two differ. Model signals reach refresh() through
 * one coalesced request, while the user's actions change the state and then call
 * rebuildTabController() themselves. Opening tabs runs in coroutines that ask a guard after
 * waiting, since the screen may be destroyed meanwhile. The first tab is held back until the state
 * has finished loading.
 */
#include "screens/execution_screen.h"

#include "ui/style_role.h"

#include "platform/async_task.h"
#include "providers/app_state_provider.h"
#include "providers/executions_model.h"
#include "providers/run_controller.h"
#include "services/profile_service.h"
#include "services/script_executor_service.h"
#include "ui/icon_button.h"
#include "ui/coalesced_refresh.h"
#include "ui/theme.h"
#include "ui/confirm_dialog.h"
#include "widgets/execution_tab_bar.h"
#include "widgets/execution_status_style.h"
#include "widgets/execution_tab_content.h"
#include "ui/notifications.h"
#include "widgets/profile_run_dialog.h"
#include "widgets/script_picker_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTabBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace {

// The values double as positions in the stacked layout, so the constructor has to insert the pages
// in this order: inserting the tabs page into an empty stack would give it index 0.
enum Page { emptyPage = 0, tabsPage = 1 };

// A profile name up to this length is shown whole. A longer one keeps its first 12 characters and
// gets three dots: "regression-night" reads "regression-n...".
constexpr qsizetype shownProfileLength = 12;

// Tabs of one script opened with several profiles would read alike: the profile follows, cut as
// the script name is.
QString tabLabel(const ExecutionInstance &execution)
{
    QString label = execution.shortDisplayName();
    const QString &profile = execution.profileName();
    if (!profile.isEmpty())
        label += QStringLiteral(" · ")
            + (profile.size() > shownProfileLength ? profile.left(shownProfileLength) + QLatin1String("...") : profile);
    return label;
}

// What a screen reader says of a tab: the status symbol, then the label the tab shows beside
// the symbol's picture.
QString tabAccessibleName(const ExecutionInstance &execution)
{
    return ExecutionStatusStyle::symbol(execution.status()) + QLatin1Char(' ') + tabLabel(execution);
}

// Gives the profile's name uncut, on a second line, because the label may show only its beginning.
// Without a profile the tooltip is the script's name alone.
QString tabToolTip(const ExecutionInstance &execution)
{
    if (execution.profileName().isEmpty())
        return execution.scriptName();
    return execution.scriptName() + QStringLiteral("\nPerfil: ") + execution.profileName();
}

// Keeps the top bar's buttons alike. It returns the base class, which is all that the members and
// the connections here need.
QToolButton *makeIconButton(QWidget *parent, const QString &objectName, const QString &icon, const QString &tooltip)
{
    return new IconButton(objectName, icon, tooltip, parent, Theme::colors().primary, 22);
}

} // namespace

// Both pages are built before anything is refreshed, because refreshTopBar() writes to buttons
// that each of the two pages creates. The empty page shows until there is a tab.
ExecutionScreen::ExecutionScreen(AppStateProvider &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("executionScreen"));
    m_pages = new QStackedLayout(this);
    m_pages->insertWidget(emptyPage, buildEmptyState());
    m_pages->insertWidget(tabsPage, buildTabsPage());
    m_pages->setCurrentIndex(emptyPage);

    // Made before the connections below, which name it as their receiver.
    m_refresh = new CoalescedRefresh(this, [this] { refresh(); });
    // The strip follows the executions (added, removed, a status or label changed); the end of
    // loading lets the first tab be made.
    const ExecutionsModel &executions = m_state.executionsModel();
    connect(&executions, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                // In Qt an empty role list means that anything may have changed, so it counts as a
                // status change. A change that names only other roles does not touch the strip.
                if (roles.isEmpty() || roles.contains(ExecutionsModel::statusRole))
                    m_refresh->request();
            });
    // These signals pass without a filter: refresh() compares the ids itself and rebuilds only
    // when they differ.
    connect(&executions, &QAbstractItemModel::rowsInserted, m_refresh, &CoalescedRefresh::request);
    connect(&executions, &QAbstractItemModel::rowsRemoved, m_refresh, &CoalescedRefresh::request);
    connect(&executions, &QAbstractItemModel::modelReset, m_refresh, &CoalescedRefresh::request);
    connect(&m_state, &AppStateProvider::loadingChanged, m_refresh, &CoalescedRefresh::request);
    refreshTopBar();
    // Left to the next turn of the event loop, so that the screen is fully constructed before the
    // first tab's script dialog can open. With the screen as context, the call is dropped if the
    // screen goes first.
    QTimer::singleShot(0, this, &ExecutionScreen::initializeWithFirstTab);
}

// ---------------------------------------------------------------- building

QWidget *ExecutionScreen::buildEmptyState()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("emptyState"));
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(12);
    // This stretch and the one at the end share the spare height, which keeps the block in the
    // middle of the page.
    layout->addStretch();
    auto *icon = new QLabel(page);
    icon->setPixmap(Theme::iconPixmap(QStringLiteral("play_circle"), Theme::colors().grey, 96));
    icon->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(QStringLiteral("No hay ejecuciones"), page);
    StyleRoles::set(title, StyleRole::title);
    title->setAlignment(Qt::AlignCenter);
    auto *hint = new QLabel(QStringLiteral("Crea una nueva ejecución para empezar"), page);
    StyleRoles::set(hint, StyleRole::secondary);
    hint->setAlignment(Qt::AlignCenter);
    // Kept in a member because refreshTopBar() switches it together with the top bar's buttons
    // when the limit is reached.
    m_emptyStateButton = new QPushButton(Theme::icon(QStringLiteral("add"), Theme::colors().onPrimary),
                                         QStringLiteral("Nueva Ejecución"), page);
    m_emptyStateButton->setObjectName(QStringLiteral("emptyStateNewButton"));
    m_emptyStateButton->setProperty("variant", QStringLiteral("filled"));
    connect(m_emptyStateButton, &QPushButton::clicked, this, &ExecutionScreen::startNewTab);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addSpacing(8);
    layout->addWidget(m_emptyStateButton, 0, Qt::AlignCenter);
    m_emptyStateProfilesButton = new QPushButton(Theme::icon(QStringLiteral("tune"), Theme::colors().primary),
                                                 QStringLiteral("Ejecutar con perfiles…"), page);
    m_emptyStateProfilesButton->setObjectName(QStringLiteral("emptyStateProfilesButton"));
    m_emptyStateProfilesButton->setProperty("variant", QStringLiteral("text"));
    connect(m_emptyStateProfilesButton, &QPushButton::clicked, this, &ExecutionScreen::startTabsWithProfiles);
    layout->addWidget(m_emptyStateProfilesButton, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

QWidget *ExecutionScreen::buildTabsPage()
{
    m_tabsPage = new QWidget(this);
    m_tabsLayout = new QVBoxLayout(m_tabsPage);
    m_tabsLayout->setContentsMargins(0, 0, 0, 0);
    m_tabsLayout->setSpacing(0);

    auto *bar = new QWidget(m_tabsPage);
    bar->setObjectName(QStringLiteral("executionTopBar"));
    m_topBar = new QHBoxLayout(bar);
    m_topBar->setContentsMargins(8, 4, 8, 0);
    m_topBar->setSpacing(4);
    m_addButton = makeIconButton(bar, QStringLiteral("addExecutionButton"), QStringLiteral("add"),
                                 QStringLiteral("Nueva ejecución"));
    connect(m_addButton, &QToolButton::clicked, this, &ExecutionScreen::startNewTab);
    m_profilesButton = makeIconButton(bar, QStringLiteral("runWithProfilesButton"), QStringLiteral("tune"),
                                      QStringLiteral("Ejecutar con perfiles…"));
    connect(m_profilesButton, &QToolButton::clicked, this, &ExecutionScreen::startTabsWithProfiles);
    m_closeFinishedButton = makeIconButton(bar, QStringLiteral("closeFinishedButton"), QStringLiteral("clear_all"),
                                           QStringLiteral("Cerrar completadas"));
    connect(m_closeFinishedButton, &QToolButton::clicked, this, &ExecutionScreen::closeFinished);
    m_topBar->addStretch(1); // replaced by the tab strip while there are tabs
    m_topBar->addWidget(m_addButton);
    m_topBar->addWidget(m_profilesButton);
    m_topBar->addWidget(m_closeFinishedButton);

    // Stays in place while strips come and go, so a rebuilt strip does not cost the selected
    // execution its content widget.
    m_contentHost = new QWidget(m_tabsPage);
    m_contentLayout = new QVBoxLayout(m_contentHost);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);

    m_tabsLayout->addWidget(bar);
    m_tabsLayout->addWidget(m_contentHost, 1);
    return m_tabsPage;
}

// ---------------------------------------------------------------- tabs

void ExecutionScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a window being restored, and do not
    // count as coming back. The first showing is left to the constructor's timer; without
    // m_shownBefore both would start a first tab and two dialogs could follow each other.
    if (!event->spontaneous() && m_shownBefore && m_state.executionCount() == 0)
        QTimer::singleShot(0, this, &ExecutionScreen::initializeWithFirstTab);
    m_shownBefore = true;
}

void ExecutionScreen::initializeWithFirstTab()
{
    // The main window may make this screen while the state still loads: whether the repository
    // is cloned is known only afterwards.
    m_waitingForLoad = m_state.isLoading();
    // The flag stays up until the end of loading leads to refresh(), which sees it and calls this
    // method again; that second call lowers it.
    if (m_waitingForLoad)
        return;
    // With no execution the first one goes through the same checks and dialog as the add button.
    // Executions that exist already only need their strip.
    if (m_state.executionCount() == 0)
        startNewTab();
    else
        rebuildTabController();
}

// Replaces the whole strip with one made from the state's list; nothing else fills m_tabIds. The
// selected position is carried over, not the selected id: with four tabs and index 1 selected,
// closing that tab selects the one that followed it, now at index 1, and closing a selected index
// 3 falls back to 2.
void ExecutionScreen::rebuildTabController()
{
    const QList<ExecutionInstance> executions = m_state.executionsList();
    // A strip without a current tab reports -1, which becomes 0 here.
    int index = m_tabBar ? std::max(m_tabBar->currentIndex(), 0) : 0;
    if (m_tabBar) {
        // The old strip may be the sender of the click that led here: it goes on the next turn.
        m_tabBar->hide();
        m_tabBar->deleteLater();
        m_tabBar = nullptr;
    }
    // Emptied together with the strip, because entry i must be the execution of tab i.
    m_tabIds.clear();
    if (executions.isEmpty()) {
        // An empty id makes showContent() delete the content of the execution that has gone.
        // m_tabBar stays null on this path, which refreshTabLabels() and the next rebuild test
        // for.
        showContent({});
        m_pages->setCurrentIndex(emptyPage);
        refreshTopBar();
        return;
    }

    m_tabBar = new ExecutionTabBar(m_tabsPage);
    m_tabBar->setObjectName(QStringLiteral("executionTabBar"));
    m_tabBar->setExpanding(false);
    // With eliding off below, tabs that do not fit are reached by scroll buttons instead of being
    // squeezed; tabLabel() has already cut what is too long.
    m_tabBar->setUsesScrollButtons(true);
    m_tabBar->setElideMode(Qt::ElideNone);
    m_tabBar->setDrawBase(false);
    m_tabBar->setDocumentMode(true);
    for (const ExecutionInstance &execution : executions) {
        const QString executionId = execution.executionId();
        const int tab = m_tabBar->addTab(ExecutionStatusStyle::icon(execution.status()), tabLabel(execution));
        m_tabBar->setAccessibleTabName(tab, tabAccessibleName(execution));
        m_tabBar->setTabToolTip(tab, tabToolTip(execution));
        auto *close = new IconButton(QStringLiteral("closeTabButton_") + executionId, QStringLiteral("close"),
                                     QStringLiteral("Cerrar"), m_tabBar, {}, 14);
        // Heard without its tab: the name says which execution it closes.
        close->setAccessibleName(QStringLiteral("Cerrar ") + execution.shortDisplayName());
        // Bound to the id and not to the tab's index, since closeTab() looks the execution up
        // again and does nothing for an id the state no longer has.
        connect(close, &QToolButton::clicked, this, [this, executionId] { closeTab(executionId); });
        m_tabBar->setTabButton(tab, QTabBar::RightSide, close);
        m_tabIds.append(executionId);
    }
    // The early return for an empty list guarantees at least one id here; std::clamp needs its
    // upper bound not to be below 0.
    index = std::clamp(index, 0, int(m_tabIds.size()) - 1);
    m_tabBar->setCurrentIndex(index);
    // Connected only after the tabs are added and the index is set, so that filling the strip does
    // not run selectTab() for passing selections. The direct call below then runs it once, also
    // for index 0, where setting the index changes nothing and no signal would come.
    connect(m_tabBar, &QTabBar::currentChanged, this, &ExecutionScreen::selectTab);
    m_topBar->insertWidget(0, m_tabBar, 1);
    m_tabBar->stackUnder(m_addButton); // first in the reading order too, as on screen
    // After the insertion at 0, index 1 holds the placeholder on the first build. On a rebuild it
    // can hold the old strip, hidden and waiting for its deletion, and the placeholder behind it
    // already has a stretch of 0.
    m_topBar->setStretch(1, 0); // the placeholder stretch gives way to the strip
    m_pages->setCurrentIndex(tabsPage);
    selectTab(index);
    refreshTopBar();
}

// Makes the tab's execution the active one in the state and shows its content. QTabBar reports -1
// when no tab is current; that and an index beyond the ids are ignored.
void ExecutionScreen::selectTab(int index)
{
    if (index < 0 || index >= m_tabIds.size())
        return;
    const QString &executionId = m_tabIds.at(index);
    // A rebuild that lands on the execution already active leaves the state alone.
    if (m_state.activeExecutionId() != executionId)
        m_state.setActiveExecution(executionId);
    showContent(executionId);
}

void ExecutionScreen::showContent(const QString &executionId)
{
    // The same id keeps its widget, and with it what the user had scrolled or opened there, when
    // only the strip was made anew.
    if (m_content && m_content->executionId() == executionId)
        return;
    // Only the selected tab's content exists; the one left goes with its own view state.
    delete m_content;
    // Cleared at once, because the path for an empty id returns on the next lines and
    // currentContent() and refreshNow() read this pointer.
    m_content = nullptr;
    if (executionId.isEmpty())
        return;
    m_content = new ExecutionTabContent(m_state, executionId, m_contentHost);
    m_contentLayout->addWidget(m_content);
}

// ---------------------------------------------------------------- redrawing

void ExecutionScreen::refreshNow()
{
    m_refresh->flush();
    // Called as well as the flush, so the strip is brought up to date even when no request was
    // pending.
    refresh();
    if (m_content)
        m_content->refreshNow();
}

void ExecutionScreen::refresh()
{
    if (m_waitingForLoad && !m_state.isLoading())
        initializeWithFirstTab();
    // Compared as ordered lists, so a changed order rebuilds the strip too. After an action that
    // has already rebuilt it the lists are equal, and the pending refresh does not build it a
    // second time.
    QStringList currentIds;
    for (const ExecutionInstance &execution : m_state.executionsList())
        currentIds.append(execution.executionId());
    // Executions added or removed elsewhere get their tabs.
    if (currentIds != m_tabIds)
        rebuildTabController();
    // Comes after the possible rebuild, since it pairs m_tabIds with the strip by index.
    refreshTabLabels();
    refreshTopBar();
}

void ExecutionScreen::refreshTabLabels()
{
    if (!m_tabBar)
        return;
    // A status changes a tab's picture and what a screen reader says. The label's text is set
    // only when it changed (a configuration edited away from its profile), so the strip keeps
    // every other tab's measured size.
    for (int i = 0; i < m_tabIds.size(); ++i) {
        const ExecutionInstance *execution = m_state.getExecution(m_tabIds.at(i));
        // An id the state no longer holds is left for the next rebuild to drop.
        if (!execution)
            continue;
        const QString label = tabLabel(*execution);
        if (m_tabBar->tabText(i) != label) {
            m_tabBar->setTabText(i, label);
            m_tabBar->setTabToolTip(i, tabToolTip(*execution));
        }
        const QString name = tabAccessibleName(*execution);
        // The accessible name joins the status symbol and the label, so an equal name means that
        // the picture is still right and can be skipped.
        if (m_tabBar->accessibleTabName(i) == name)
            continue;
        m_tabBar->setAccessibleTabName(i, name);
        m_tabBar->setTabIcon(i, ExecutionStatusStyle::icon(execution->status()));
    }
}

void ExecutionScreen::refreshTopBar()
{
    // One answer governs all four buttons that open tabs, the two in the top bar and the two on
    // the empty page.
    const bool canCreate = m_state.canCreateNewExecution();
    m_addButton->setEnabled(canCreate);
    // At the limit the tooltip gives the reason for the disabled button. The accessible name
    // follows it, as the button shows only an icon.
    const QString tooltip = canCreate ? QStringLiteral("Nueva ejecución") : QStringLiteral("Máximo 10 ejecuciones");
    m_addButton->setToolTip(tooltip);
    m_addButton->setAccessibleName(tooltip);
    m_emptyStateButton->setEnabled(canCreate);
    m_profilesButton->setEnabled(canCreate);
    m_emptyStateProfilesButton->setEnabled(canCreate);
    // Whatever is not running counts as finished here. The button is hidden, not disabled, when
    // there is nothing to close.
    bool anyFinished = false;
    for (const ExecutionInstance &execution : m_state.executionsList())
        anyFinished = anyFinished || execution.status() != ExecutionStatus::running;
    m_closeFinishedButton->setVisible(anyFinished);
}

// ---------------------------------------------------------------- actions

bool ExecutionScreen::mayOpenTab()
{
    // The buttons are disabled at the limit, but the first tab and callers of the public
    // coroutines arrive without a button, so the limit is tested here too. Only the first reason
    // that applies is shown.
    if (m_state.executionCount() >= AppStateProvider::maxExecutions) {
        Notifications::error(this, QStringLiteral("Máximo 10 ejecuciones simultáneas"));
        return false;
    }
    if (!m_state.isRepositoryCloned()) {
        Notifications::error(this, QStringLiteral("Primero debes clonar el repositorio en la pestaña Git"));
        return false;
    }
    return true;
}

void ExecutionScreen::startNewTab()
{
    // A click cannot await a coroutine, so it is started here and left to run; createNewTab()
    // itself stays awaitable for other callers.
    AsyncTask::start(createNewTab(), this);
}

QCoro::Task<void> ExecutionScreen::createNewTab()
{
    const AsyncTask::Guard alive(this);
    if (!mayOpenTab())
        co_return;
    const std::optional<ScriptChoice> choice = co_await chooseScript();
    // The guard is asked first: after the wait nothing of the screen may be touched unless it
    // still lives.
    if (alive.gone() || !choice)
        co_return;
    std::optional<QString> executionId;
    if (choice->profileName.isEmpty()) {
        // Without a profile the execution starts from the current configuration; with one, from
        // the profile's, and it carries the profile's name into the tab's label.
        executionId = m_state.createNewExecution(m_state.currentConfig(), choice->scriptName);
    } else {
        // Read again: the file may have changed or gone while the dialog was open.
        try {
            const TestProfile profile = m_state.profileService().findProfile(choice->profileName);
            executionId = m_state.createNewExecution(profile.config, choice->scriptName, profile.name);
        } catch (const std::exception &error) {
            Notifications::error(this, errorText(error));
            co_return;
        }
    }
    // The state may refuse to make an execution, and then the strip stays as it is.
    if (!executionId)
        co_return;
    // Rebuilt now instead of on the coalesced refresh, so that the new tab exists when the next
    // line selects it. That line counts on the state listing a new execution last.
    rebuildTabController();
    m_tabBar->setCurrentIndex(int(m_tabIds.size()) - 1);
}

QCoro::Task<std::optional<QString>> ExecutionScreen::selectScriptDialog()
{
    const std::optional<ScriptChoice> choice = co_await chooseScript();
    if (!choice)
        co_return std::nullopt;
    // A profile picked in the same dialog is dropped. No guard is needed in this coroutine,
    // because it touches no member after the wait.
    co_return choice->scriptName;
}

// Shared by createNewTab() and selectScriptDialog(). An empty catalogue, a cancelled dialog and a
// screen that has gone all end in the same empty result, so callers need not tell them apart.
QCoro::Task<std::optional<ExecutionScreen::ScriptChoice>> ExecutionScreen::chooseScript()
{
    const AsyncTask::Guard alive(this);
    ScriptExecutorService &scripts = m_state.scriptExecutorService();
    const QList<AvailableScript> catalogue = co_await scripts.getAvailableScripts();
    if (alive.gone())
        co_return std::nullopt;
    if (catalogue.isEmpty()) {
        Notifications::error(this, QStringLiteral("No hay scripts disponibles"));
        co_return std::nullopt;
    }
    // Unreadable profiles only take the picker away: a new execution needs none.
    ProfileListing profiles;
    try {
        profiles = m_state.profileService().listProfiles();
    } catch (const std::exception &) {
    }
    ScriptPickerDialog dialog(catalogue, profiles, this);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    if (alive.gone() || !chosen || !dialog.chosenScriptName())
        co_return std::nullopt;
    co_return ScriptChoice{*dialog.chosenScriptName(), dialog.chosenProfileName()};
}

void ExecutionScreen::startTabsWithProfiles()
{
    AsyncTask::start(openTabsWithProfiles(), this);
}

QCoro::Task<void> ExecutionScreen::openTabsWithProfiles()
{
    const AsyncTask::Guard alive(this);
    if (!mayOpenTab())
        co_return;
    const QList<AvailableScript> catalogue = co_await m_state.scriptExecutorService().getAvailableScripts();
    if (alive.gone())
        co_return;
    if (catalogue.isEmpty()) {
        Notifications::error(this, QStringLiteral("No hay scripts disponibles"));
        co_return;
    }
    ProfileListing listing;
    // Here a failed reading ends the action and is shown, unlike in chooseScript(), because this
    // flow has nothing to offer without profiles.
    try {
        listing = m_state.profileService().listProfiles();
    } catch (const std::exception &error) {
        Notifications::error(this, QStringLiteral("No se pudieron leer los perfiles: ") + errorText(error));
        co_return;
    }
    // A listing with only damaged profiles still goes on to the dialog, which receives the whole
    // listing.
    if (listing.profiles.isEmpty() && listing.damaged.isEmpty()) {
        Notifications::error(this, QStringLiteral("No hay perfiles: guarda uno desde la configuración de una ejecución"));
        co_return;
    }
    ProfileRunDialog dialog(catalogue, listing, this);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (alive.gone() || !accepted)
        co_return;
    // Counted once the dialog has closed, since the number of executions may have changed while it
    // was open. With the limit of ten, 8 open and 3 chosen stop here, while 8 open and 2 chosen go
    // on.
    const QStringList chosen = dialog.chosenProfileNames();
    // All or none: a part of the chosen profiles would leave the user to find out which are missing.
    if (m_state.executionCount() + chosen.size() > AppStateProvider::maxExecutions) {
        Notifications::error(this, QStringLiteral("Máximo 10 ejecuciones simultáneas"));
        co_return;
    }
    // Read before the loop: with 3 executions open, the first new one gets index 3, and that is
    // the tab selected at the end.
    const int firstNewTab = m_state.executionCount();
    int opened = 0;
    for (const QString &name : chosen) {
        // Taken from the listing the dialog was given, not read again. A name that is not found,
        // or an execution the state refuses, is skipped and not counted.
        const TestProfile *profile = listing.find(name);
        if (profile && m_state.createNewExecution(profile->config, dialog.chosenScriptName(), profile->name))
            ++opened;
    }
    if (opened == 0)
        co_return;
    rebuildTabController();
    m_tabBar->setCurrentIndex(std::min(firstNewTab, int(m_tabIds.size()) - 1));
}

// Ends in one of three ways: a run that is stopping closes its tab later, a run in progress is
// refused, and anything else is removed once the user confirms.
void ExecutionScreen::closeTab(const QString &executionId)
{
    const ExecutionInstance *execution = m_state.getExecution(executionId);
    if (!execution)
        return;
    RunController &runs = m_state.runController();
    // A stopped run's processes may still be ending: its configuration copy is in use until then,
    // and the tab goes as soon as they have.
    if (runs.isStopping(executionId)) {
        Notifications::info(this, QStringLiteral("La ejecución se está deteniendo; la pestaña se cerrará cuando termine"));
        // The handler has to cut its own connection, but the handle exists only after connect()
        // has returned; the shared pointer lets the lambda read it later. With the screen as
        // context the wait ends when the screen does.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(&runs, &RunController::runEnded, this, [this, executionId, connection](const QString &ended) {
            // The signal names the run that ended; the end of another run leaves this wait in
            // place.
            if (ended != executionId)
                return;
            disconnect(*connection);
            if (m_state.removeExecution(executionId))
                rebuildTabController();
        });
        return;
    }
    // Either sign is enough to refuse: the status recorded in the execution, or a run the
    // controller still reports as live.
    if (execution->status() == ExecutionStatus::running || runs.isLive(executionId)) {
        Notifications::error(this, QStringLiteral("No puedes cerrar una ejecución en progreso"));
        return;
    }
    ConfirmDialog::Texts texts;
    texts.title = QStringLiteral("Cerrar Ejecución");
    texts.message = QStringLiteral("¿Cerrar \"%1\"?").arg(execution->shortDisplayName());
    texts.cancelText = QStringLiteral("Cancelar");
    texts.confirmText = QStringLiteral("Cerrar");
    // The screen may be gone by the time the question is answered. The state has its own
    // reference, so a confirmed execution is still removed, and self tells whether there is a
    // strip left to rebuild. The execution pointer is not used after the question.
    const QPointer<ExecutionScreen> self(this);
    AppStateProvider &state = m_state;
    if (!ConfirmDialog::ask(this, texts))
        return;
    if (state.removeExecution(executionId) && self)
        rebuildTabController();
}

void ExecutionScreen::closeFinished()
{
    const int removed = m_state.clearCompletedExecutions();
    // With nothing removed there is neither a rebuild nor a message.
    if (removed == 0)
        return;
    rebuildTabController();
    Notifications::info(this, QString::number(removed) + QStringLiteral(" ejecuciones cerradas"));
}
