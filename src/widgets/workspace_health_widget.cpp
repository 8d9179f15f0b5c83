/*
 * Draws the strip that reports the workspace check and runs that check again when the application
 * state changes. A change goes through onStateChanged to startValidation, whose callbacks store
 * either an answer or a failure; rebuild then picks the banner, and showBanner puts it on the
 * widgets. The running and pending flags let one check follow another without overlapping. Clicks
 * and keys go to toggleExpanded, which draws the same banner again with its list opened or closed.
 */
#include "widgets/workspace_health_widget.h"

#include "platform/async_task.h"
#include "providers/app_state_provider.h"
#include "services/script_executor_service.h"
#include "ui/coalesced_refresh.h"
#include "ui/theme.h"
#include "ui/busy_spinner.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// Colours the icon and the bullets of the list; loading and none fall through to grey.
QColor bannerColor(WorkspaceHealthWidget::Banner banner)
{
    const Theme::Colors &c = Theme::colors();
    switch (banner) {
    case WorkspaceHealthWidget::Banner::notCloned: return c.info;
    case WorkspaceHealthWidget::Banner::warning: return c.warning;
    case WorkspaceHealthWidget::Banner::error: return c.error;
    default: return c.grey;
    }
}

// The singular is for exactly one: 1 gives "1 advertencia", while 0 and 3 give "0 advertencias"
// and "3 advertencias".
QString countTitle(qsizetype count, const char *one, const char *many)
{
    return QString::number(count) + u' ' + QLatin1String(count == 1 ? one : many);
}

} // namespace

WorkspaceHealthWidget::WorkspaceHealthWidget(AppStateProvider &state, QWidget *parent)
    : QFrame(parent), m_state(state), m_refresh(new CoalescedRefresh(this, [this] { onStateChanged(); }))
{
    setObjectName(QStringLiteral("workspaceHealth"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_strip = new QFrame(this);
    m_strip->setObjectName(QStringLiteral("healthStrip"));
    auto *stripLayout = new QHBoxLayout(m_strip);
    stripLayout->setContentsMargins(16, 8, 16, 8);
    stripLayout->setSpacing(10);
    m_icon = new QLabel(m_strip);
    m_spinner = new BusySpinner(m_strip, 16);
    m_spinner->setObjectName(QStringLiteral("healthSpinner"));
    m_spinner->hide();
    m_titleLabel = new QLabel(m_strip);
    m_titleLabel->setObjectName(QStringLiteral("healthTitle"));
    m_chevron = new QLabel(m_strip);
    stripLayout->addWidget(m_icon);
    stripLayout->addWidget(m_spinner);
    stripLayout->addWidget(m_titleLabel, 1);
    stripLayout->addWidget(m_chevron);
    layout->addWidget(m_strip);

    m_list = new QFrame(this);
    m_list->setObjectName(QStringLiteral("healthList"));
    auto *listLayout = new QVBoxLayout(m_list);
    listLayout->setContentsMargins(20, 8, 16, 10);
    m_listLabel = new QLabel(m_list);
    m_listLabel->setObjectName(QStringLiteral("healthEntries"));
    m_listLabel->setWordWrap(true);
    m_listLabel->setTextFormat(Qt::RichText);
    m_listLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    listLayout->addWidget(m_listLabel);
    layout->addWidget(m_list);

    // Later changes pass through the coalescing object; the first state is read directly below,
    // once every child widget that showBanner touches exists.
    connect(&m_state, &AppStateProvider::changed, m_refresh, &CoalescedRefresh::request);
    onStateChanged();
}

QString WorkspaceHealthWidget::title() const
{
    return m_title;
}

void WorkspaceHealthWidget::onStateChanged()
{
    // Without a repository there is nothing to validate, so the old answer and failure are dropped
    // and the hint is shown at once, even while a check is still running.
    if (!m_state.isRepositoryCloned()) {
        m_answer.reset();
        m_validationFailed = false;
        showBanner(Banner::notCloned, QStringLiteral("Repositorio no clonado. Ve a la pestaña Git para comenzar."), {});
        if (isSettled())
            Q_EMIT settled();
        return;
    }
    if (m_validationRunning) {
        m_validationPending = true; // the newest change is validated once the running check ends
        return;
    }
    startValidation();
}

void WorkspaceHealthWidget::startValidation()
{
    m_validationRunning = true;
    m_validationPending = false;
    // The loading banner appears when there is no earlier result to keep on screen. A repeated
    // check leaves the previous banner, including an error one, until its own result is in.
    if (!m_answer && !m_validationFailed)
        showBanner(Banner::loading, QStringLiteral("Validando workspace..."), {});
    // Shared ending of success and failure. The running flag must be cleared first, or
    // onStateChanged would just mark another pending check and never start it. When a change is
    // waiting, the result that has just come in is neither drawn nor announced.
    auto finish = [this] {
        m_validationRunning = false;
        if (m_validationPending) {
            onStateChanged();
            return;
        }
        rebuild();
        Q_EMIT settled();
    };
    AsyncTask::start(
        m_state.scriptExecutorService().validateWorkspace(), this,
        [this, finish](WorkspaceValidation answer) {
            m_answer = std::move(answer);
            m_validationFailed = false;
            finish();
        },
        [this, finish](const QString &) {
            // A failed check also discards the last good answer, so its errors or warnings cannot
            // come back as if they were current.
            m_answer.reset();
            m_validationFailed = true;
            finish();
        });
}

void WorkspaceHealthWidget::rebuild()
{
    // The repository may have gone while the check ran; the late result must not replace the
    // not-cloned hint.
    if (!m_state.isRepositoryCloned())
        return;
    if (m_validationFailed) {
        showBanner(Banner::error, QStringLiteral("Error validando workspace"), {});
    } else if (!m_answer) {
        showBanner(Banner::loading, QStringLiteral("Validando workspace..."), {});
    } else if (!m_answer->isReady) {
        // Errors win over warnings: an answer that is not ready, with 2 errors and 3 warnings,
        // shows "2 errores detectados" and lists just the errors.
        showBanner(Banner::error, countTitle(m_answer->errors.size(), "error detectado", "errores detectados"),
                   m_answer->errors);
    } else if (!m_answer->warnings.isEmpty()) {
        showBanner(Banner::warning, countTitle(m_answer->warnings.size(), "advertencia", "advertencias"),
                   m_answer->warnings);
    } else {
        showBanner(Banner::none, {}, {});
    }
}

void WorkspaceHealthWidget::showBanner(Banner banner, const QString &title, const QStringList &entries)
{
    // The banner, title and entries are kept so that toggleExpanded can redraw them. In that call
    // the parameters refer to these same members, so the assignments are self-assignments, which
    // Qt's strings and lists allow.
    m_banner = banner;
    m_title = title;
    m_entries = entries;
    setVisible(banner != Banner::none);
    if (banner == Banner::none)
        return;

    const QColor color = bannerColor(banner);
    // Indexed by the enum value, as is the icon table below, so both must follow the order of
    // Banner: warning is 3 and gives "warning" in each. A new enum value needs an entry in both.
    static const char *const names[] = {"none", "notCloned", "loading", "warning", "error"};
    const QString bannerName = QLatin1String(names[int(banner)]);
    // The style property is set again just when the banner kind changes. The strip and the list
    // always get the same value, so comparing one of them is enough.
    if (m_strip->property("banner").toString() != bannerName) {
        Theme::setStyleProperty(m_strip, "banner", bannerName);
        Theme::setStyleProperty(m_list, "banner", bannerName);
    }
    static const char *const icons[] = {"", "info", "", "warning", "error"};
    const bool loading = banner == Banner::loading; // a small turning circle instead of an icon
    m_spinner->setVisible(loading);
    m_icon->setVisible(!loading);
    if (!loading)
        m_icon->setPixmap(Theme::iconPixmap(QLatin1String(icons[int(banner)]), color, 20, true));
    m_titleLabel->setText(title);
    setAccessibleName(title);

    // Only warnings and errors carry entries to open. The expanded flag is not reset for other
    // banners, so a list left open opens again with the next warning or error.
    const bool expandable = banner == Banner::warning || banner == Banner::error;
    m_chevron->setVisible(expandable);
    m_chevron->setPixmap(Theme::iconPixmap(m_expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                           Theme::colors().onSurfaceVariant, 20));
    setCursor(expandable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The keyboard reaches an expandable banner too, and opens it with Enter or Space.
    setFocusPolicy(expandable ? Qt::StrongFocus : Qt::NoFocus);

    const bool showList = expandable && m_expanded && !entries.isEmpty();
    m_list->setVisible(showList);
    if (showList) {
        // The label shows rich text, so each entry is escaped to keep characters such as "<"
        // literal. Passing both values to one arg() call fills the places together, so a "%1" or
        // "%2" inside an entry stays as it is.
        QString html;
        for (const QString &entry : entries)
            html += QStringLiteral("<div><span style='color:%1'>• </span>%2</div>").arg(color.name(), entry.toHtmlEscaped());
        m_listLabel->setText(html);
    }
}

void WorkspaceHealthWidget::mousePressEvent(QMouseEvent *event)
{
    // The strip is a direct child, so its geometry and the event position use the same
    // coordinates. A press beside the strip, in the open list, does not close it.
    if ((m_banner == Banner::warning || m_banner == Banner::error) && m_strip->geometry().contains(event->pos())) {
        toggleExpanded();
        return;
    }
    QFrame::mousePressEvent(event);
}

void WorkspaceHealthWidget::keyPressEvent(QKeyEvent *event)
{
    const bool activates = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (activates && (m_banner == Banner::warning || m_banner == Banner::error)) {
        toggleExpanded();
        return;
    }
    QFrame::keyPressEvent(event);
}

void WorkspaceHealthWidget::toggleExpanded()
{
    m_expanded = !m_expanded;
    showBanner(m_banner, m_title, m_entries);
}
