/*
 * Puts together the main window's content: a title bar, a body that swaps between a progress page
 * and a content page, and a bottom navigation bar. Changes of the application state go through a
 * coalesced refresh, which picks the body page and updates the title bar's indicators. Choosing a
 * section creates its screen on the first visit and reuses it afterwards. The remaining code
 * steers the keyboard focus when loading ends, when a section is chosen, when the window is
 * activated and when Tab is pressed.
 */
#include "screens/home_screen.h"

#include "build_settings.h"
#include "providers/app_state_provider.h"
#include "platform/async_task.h"
#include "ui/coalesced_refresh.h"
#include "ui/icon_button.h"
#include "ui/reading_order_focus.h"
#include "ui/theme.h"
#include "widgets/about_dialog.h"
#include "widgets/bottom_navigation_bar.h"
#include "widgets/chip.h"
#include "ui/notifications.h"
#include "screens/evidence_history_screen.h"
#include "screens/screen_factory.h"
#include "widgets/update_dialog.h"
#include "widgets/workspace_health_widget.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// These indexes follow the order in which the constructor adds the two pages to m_body, so both
// must change together.
constexpr int loadingPageIndex = 0;
constexpr int contentPageIndex = 1;
} // namespace

HomeScreen::HomeScreen(AppStateProvider &state, QWidget *parent)
    : QWidget(parent), m_state(state), m_refresh(new CoalescedRefresh(this, [this] { refresh(); }))
{
    setObjectName(QStringLiteral("homeScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTitleBar());

    m_body = new QStackedWidget(this);
    m_body->addWidget(buildLoadingPage());
    m_body->addWidget(buildContentPage());
    layout->addWidget(m_body, 1);

    // The entry order has to match the section indexes, because the index reported here goes
    // unchanged through selectDestination() to ScreenFactory::build().
    m_navigation = new BottomNavigationBar({{QStringLiteral("Ejecutar"), QStringLiteral("play_circle")},
                                            {QStringLiteral("Historial"), QStringLiteral("history")},
                                            {QStringLiteral("Git"), QStringLiteral("cloud")}},
                                           this);
    connect(m_navigation, &BottomNavigationBar::destinationSelected, this, &HomeScreen::selectDestination);
    layout->addWidget(m_navigation);

    connect(&m_state, &AppStateProvider::changed, m_refresh, &CoalescedRefresh::request);
    // Called directly so that the first display matches the state without waiting for a change. It
    // comes last because it uses widgets created by all the steps above.
    refresh();
}

QWidget *HomeScreen::buildTitleBar()
{
    const Theme::Colors &c = Theme::colors();
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 8, 12, 8);
    layout->setSpacing(8);

    auto *icon = new QLabel(bar);
    icon->setPixmap(Theme::iconPixmap(QStringLiteral("confirmation_number"), c.primary, 26, true));
    auto *title = new QLabel(QStringLiteral("Sendaluz - Bot de Compra"), bar);
    title->setObjectName(QStringLiteral("titleText"));
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addStretch();

    // Icon and tooltip stay empty here; refreshUpdateButton() fills them, first through the
    // constructor's closing refresh().
    m_updateButton = new IconButton(QStringLiteral("updateButton"), QString(), QString(), bar, {}, 24);
    // The state is read at the moment of the click, so one connection serves both roles of the
    // button.
    connect(m_updateButton, &QToolButton::clicked, this, [this] {
        if (m_state.updateInfo())
            showUpdateDialog();
        else
            checkForUpdates();
    });
    m_updateDot = new QWidget(m_updateButton);
    m_updateDot->setObjectName(QStringLiteral("updateDot"));
    m_updateDot->setFixedSize(12, 12);
    // The dot is in no layout, so its place is fixed by hand: 12 pixels wide from x = 24, it
    // covers x 24 to 35 and y 2 to 13 of the button.
    m_updateDot->move(24, 2);
    layout->addWidget(m_updateButton);

    auto *menuButton = new IconButton(QStringLiteral("menuButton"), QStringLiteral("more_vert"), QStringLiteral("Más opciones"), bar, {}, 24);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(menuButton);
    menu->setObjectName(QStringLiteral("moreMenu"));
    QAction *about = menu->addAction(Theme::icon(QStringLiteral("info")), QStringLiteral("Acerca de"));
    about->setObjectName(QStringLiteral("aboutAction"));
    connect(about, &QAction::triggered, this, &HomeScreen::showAboutDialog);
    menu->addSeparator();
    QAction *version = menu->addAction(Theme::icon(QStringLiteral("check_circle"), c.success, true),
                                       QLatin1String("v") + QLatin1String(BuildSettings::version));
    version->setObjectName(QStringLiteral("versionAction"));
    // Disabled because the entry only shows the version and has no action behind it.
    version->setEnabled(false);
    menuButton->setMenu(menu);
    layout->addWidget(menuButton);

    m_repositoryChip = new Chip(bar);
    m_repositoryChip->setObjectName(QStringLiteral("repositoryChip"));
    layout->addWidget(m_repositoryChip);
    return bar;
}

QWidget *HomeScreen::buildLoadingPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    auto *progress = new QProgressBar(page);
    progress->setObjectName(QStringLiteral("loadingIndicator"));
    // An empty range makes QProgressBar show a busy animation instead of a percentage.
    progress->setRange(0, 0);
    progress->setFixedWidth(220);
    progress->setAccessibleName(QStringLiteral("Cargando"));
    layout->addStretch();
    layout->addWidget(progress, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

// Runs during construction, so the first section's screen exists even while the state is still
// loading. From then on m_screen is set, which the focus methods rely on. m_screens must be
// created before screenAt() is called, since that uses it as parent and as stack.
QWidget *HomeScreen::buildContentPage()
{
    m_contentPage = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_contentPage);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    m_healthBanner = new WorkspaceHealthWidget(m_state, m_contentPage);
    m_contentLayout->addWidget(m_healthBanner);
    m_screens = new QStackedWidget(m_contentPage);
    m_screens->setObjectName(QStringLiteral("screens"));
    m_contentLayout->addWidget(m_screens, 1);
    m_screen = screenAt(m_selected);
    m_screens->setCurrentWidget(m_screen);
    return m_contentPage;
}

QWidget *HomeScreen::screenAt(int index)
{
    // A reference into the cache, so the assignment below also stores the new screen. The index is
    // not checked here; selectDestination() rejects values out of range before calling.
    QWidget *&screen = m_screenAt[size_t(index)];
    if (screen)
        return screen;
    screen = ScreenFactory::build(index, m_state, m_screens);
    screen->setObjectName(QLatin1String("screen_") + QString::number(index));
    m_screens->addWidget(screen);
    // Reached only when a screen is first created, so the signal is connected once and not again
    // on later visits.
    if (auto *history = qobject_cast<EvidenceHistoryScreen *>(screen)) {
        // A run opened again from the history shows in its new tab.
        connect(history, &EvidenceHistoryScreen::executionOpened, this, [this](const QString &, const QString &notice) {
            // The section changes first, so that m_screen is already the execution screen when the
            // notice is shown on it.
            selectDestination(execution);
            if (!notice.isEmpty())
                Notifications::warning(m_screen, notice);
        });
    }
    return screen;
}

void HomeScreen::selectDestination(int index)
{
    if (index == m_selected || index < execution || index > git)
        return;
    m_selected = index;
    // The bar is updated from here too because a change can come from code, such as a run reopened
    // from the history.
    m_navigation->setSelectedIndex(index);
    m_screen = screenAt(index);
    m_screens->setCurrentWidget(m_screen);
    // Comes after the page switch, since a control on a hidden page cannot take the keyboard yet.
    focusFirstControlOf(m_screen);
}

// The keyboard goes on in the screen just chosen, however it was chosen, rather than on the
// next control of the window (the title bar's update button).
void HomeScreen::focusFirstControlOf(QWidget *screen)
{
    // The Tab reason makes controls behave as if reached by keyboard; a line edit, for example,
    // selects its text. A screen without a suitable control takes the focus itself.
    if (QWidget *first = ReadingOrderFocus::next(screen, nullptr, true))
        first->setFocus(Qt::TabFocusReason);
    else
        screen->setFocus(Qt::OtherFocusReason);
}

// Watches the window this screen is shown in for its activation (see keepFocusInWindow).
void HomeScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The top-level window can differ from one showing to the next if this widget gets a new
    // parent, so the filter moves along and just one window is watched.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
}

bool HomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowActivate)
        keepFocusInWindow();
    return QWidget::eventFilter(watched, event);
}

// When the window becomes active, Qt gives the keyboard to the control it had, or, when that one
// has gone or was hidden meanwhile (the page behind a dialog that was just answered), to the
// first control it ever made: the title bar's update button. Just before Qt decides, a window
// without a visible focus gets the first control of the screen shown (or, while the state loads,
// this widget itself, so that nothing in the title bar is chosen).
void HomeScreen::keepFocusInWindow()
{
    // The window remembers its focus widget even while inactive. Focus on this widget itself is
    // only the placeholder given during loading, so it does not count as a control worth keeping.
    const QWidget *focus = window()->focusWidget();
    if (focus && focus->isVisible() && focus != this)
        return;
    if (m_body->currentIndex() == contentPageIndex && m_screen->isVisible())
        focusFirstControlOf(m_screen);
    else if (!focus)
        setFocus(Qt::OtherFocusReason);
}

// Once the state has loaded, the keyboard starts on the first control of the screen shown,
// wherever Qt put it while the progress indicator was the only thing on show.
void HomeScreen::focusScreenAtStart()
{
    // Stricter than keepFocusInWindow(): a visible control outside the current screen, such as one
    // in the title bar, does not keep the focus.
    const QWidget *focus = window()->focusWidget();
    if (focus && focus->isVisible() && m_screen->isAncestorOf(focus))
        return;
    focusFirstControlOf(m_screen);
}

// QWidget passes Tab and Shift+Tab up through the parents, so this one override sets the order for
// the controls inside this widget. Returning true tells Qt that the focus has moved; without a
// target, Qt's own order applies.
bool HomeScreen::focusNextPrevChild(bool next)
{
    QWidget *target = ReadingOrderFocus::next(this, QApplication::focusWidget(), next);
    if (!target)
        return QWidget::focusNextPrevChild(next);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // A control below the visible part of a scrolling page comes into view.
    for (QWidget *w = target->parentWidget(); w && w != this; w = w->parentWidget()) {
        // The walk goes on after a match, so that nested scroll areas each bring the control into
        // view.
        if (auto *page = qobject_cast<QScrollArea *>(w))
            page->ensureWidgetVisible(target);
    }
    return true;
}

void HomeScreen::refresh()
{
    const Theme::Colors &c = Theme::colors();
    // Must be worked out before the page is switched, since the old index shows that loading was
    // on display. With index 0 and loading over it is true and the index becomes 1; the next
    // refresh sees 1 and gets false, so the focus is not moved again.
    const bool loadingEnded = m_body->currentIndex() == loadingPageIndex && !m_state.isLoading();
    m_body->setCurrentIndex(m_state.isLoading() ? loadingPageIndex : contentPageIndex);
    // False during construction, when nothing is on show yet; a later window activation then
    // places the focus.
    if (loadingEnded && isVisible())
        focusScreenAtStart();
    refreshUpdateButton();
    if (m_state.isRepositoryCloned())
        m_repositoryChip->set(QStringLiteral("check_circle"), c.success, QStringLiteral("Repo clonado"), QStringLiteral("success"));
    else
        m_repositoryChip->set(QStringLiteral("warning"), c.warning, QStringLiteral("Repo no clonado"), QStringLiteral("warning"));
}

void HomeScreen::refreshUpdateButton()
{
    const bool available = m_state.updateInfo().has_value();
    const QString tip = available ? QStringLiteral("Actualización disponible") : QStringLiteral("Buscar actualizaciones");
    m_updateButton->setIconName(QStringLiteral("system_update"),
                                available ? Theme::colors().warning : Theme::colors().onSurfaceVariant, available);
    m_updateButton->setToolTipText(tip);
    m_updateDot->setVisible(available);
}

void HomeScreen::checkForUpdates()
{
    AsyncTask::start(m_state.checkForUpdates(false), this, [this] {
        // The check ends later, and by then this widget may be hidden; the result is then not
        // announced, though the state still holds it.
        if (!isVisible())
            return;
        if (!m_state.updateInfo())
            Notifications::success(this, QStringLiteral("No hay actualizaciones disponibles. Tienes la última versión."));
        else
            showUpdateDialog();
    });
}

void HomeScreen::showUpdateDialog()
{
    // The optional is dereferenced below, which is undefined when it is empty.
    if (!m_state.updateInfo())
        return;
    UpdateDialog dialog(*m_state.updateInfo(), this);
    // Blocks in a nested event loop until the dialog closes, so the dialog can live on the stack.
    dialog.exec();
}

void HomeScreen::showAboutDialog()
{
    AboutDialog dialog(this);
    dialog.exec();
}
