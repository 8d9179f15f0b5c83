#include "widgets/evidence_folder_card.h"

#include "ui/style_role.h"

#include "services/evidence_scanner.h"
#include "ui/icon_button.h"
#include "ui/theme.h"
#include "widgets/execution_status_style.h"
#include "widgets/thumbnail_grid.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr int gridColumns = 6;
constexpr int gridSpacing = 8;
constexpr double tileAspectRatio = 1.3;
constexpr int badgeSize = 40;

QToolButton *trailingButton(const QString &objectName, const QString &iconName, const QColor &color,
                            const QString &toolTip, QWidget *parent)
{
    return new IconButton(objectName, iconName, toolTip, parent, color);
}
} // namespace

EvidenceFolderCard::EvidenceFolderCard(EvidenceFolder folder, const QDateTime &now, std::optional<int> matchCount,
                                       QWidget *parent)
    : QFrame(parent), m_folder(std::move(folder))
{
    setObjectName(u"folderCard"_s);
    StyleRoles::set(this, StyleRole::card);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_folder.scriptName());
    setAccessibleDescription(u"Pulse Espacio para ver las imágenes"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(12, 8, 8, 8);
    m_layout->setSpacing(8);
    m_layout->addWidget(buildHeader(now, matchCount));
}

QWidget *EvidenceFolderCard::buildHeader(const QDateTime &now, std::optional<int> matchCount)
{
    const Theme::Colors &colors = Theme::colors();
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto *badge = new QLabel(header);
    badge->setObjectName(u"folderBadge"_s);
    badge->setFixedSize(badgeSize, badgeSize);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(Theme::iconPixmap(u"folder"_s, colors.info, 22, true));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *title = new QLabel(m_folder.scriptName(), header);
    title->setObjectName(u"folderTitle"_s);
    auto *date = new QLabel(EvidenceScanner::formatDate(m_folder.date(), now), header);
    date->setObjectName(u"folderDate"_s);
    auto *summary = new QLabel(u"%1 imágenes • %2"_s.arg(m_folder.imageCount())
                                   .arg(EvidenceScanner::formatBytes(m_folder.totalSize())), header);
    summary->setObjectName(u"folderSummary"_s);
    StyleRoles::set(summary, StyleRole::caption);
    texts->addWidget(title);
    texts->addWidget(date);
    texts->addWidget(summary);
    if (m_folder.record() || matchCount)
        texts->addWidget(buildRunLine(matchCount));

    if (m_folder.record()) {
        auto *console = trailingButton(u"consoleButton"_s, u"terminal"_s, colors.onSurfaceVariant, u"Ver consola"_s, header);
        auto *repeat = trailingButton(u"repeatButton"_s, u"replay"_s, colors.primary, u"Repetir"_s, header);
        connect(console, &QToolButton::clicked, this, [this] { Q_EMIT consoleRequested(m_folder); });
        connect(repeat, &QToolButton::clicked, this, [this] { Q_EMIT repeatRequested(m_folder); });
        row->addWidget(console);
        row->addWidget(repeat);
        if (m_folder.record()->status != ExecutionStatus::running) {
            auto *compare = trailingButton(u"compareButton"_s, u"sync_alt"_s, colors.primary, u"Comparar con la anterior"_s, header);
            connect(compare, &QToolButton::clicked, this, [this] { Q_EMIT compareRequested(m_folder); });
            row->addWidget(compare);
        }
        auto *quarantine = trailingButton(u"quarantineButton"_s, u"block"_s, colors.warning, u"Cuarentena"_s, header);
        connect(quarantine, &QToolButton::clicked, this, [this] { Q_EMIT quarantineRequested(m_folder); });
        row->addWidget(quarantine);
    }
    auto *report = trailingButton(u"reportButton"_s, u"description"_s, colors.primary, u"Informe"_s, header);
    auto *reportMenu = new QMenu(report);
    reportMenu->setObjectName(u"reportMenu"_s);
    QAction *openReport = reportMenu->addAction(Theme::icon(u"open_in_new"_s), u"Abrir informe"_s);
    openReport->setObjectName(u"openReportAction"_s);
    QAction *saveReport = reportMenu->addAction(Theme::icon(u"save"_s), u"Guardar informe como…"_s);
    saveReport->setObjectName(u"saveReportAction"_s);
    connect(openReport, &QAction::triggered, this, [this] { Q_EMIT reportRequested(m_folder, false); });
    connect(saveReport, &QAction::triggered, this, [this] { Q_EMIT reportRequested(m_folder, true); });
    report->setMenu(reportMenu);
    report->setPopupMode(QToolButton::InstantPopup);

    auto *open = trailingButton(u"openFolderButton"_s, u"folder_open"_s, colors.primary, u"Abrir carpeta"_s, header);
    auto *remove = trailingButton(u"deleteFolderButton"_s, u"delete"_s, colors.error, u"Eliminar"_s, header);
    connect(open, &QToolButton::clicked, this, [this] { Q_EMIT openFolderRequested(m_folder); });
    connect(remove, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_folder); });

    row->insertWidget(0, badge);
    row->insertLayout(1, texts, 1);
    row->addWidget(report);
    row->addWidget(open);
    row->addWidget(remove);
    return header;
}

// "✅ COMPLETED   Perfil visa • Código 0 • 42 s • main@1a2b3c4   3 coincidencias": the outcome as the tabs show
// it, then what the record adds, then the search matches.
QWidget *EvidenceFolderCard::buildRunLine(std::optional<int> matchCount)
{
    auto *line = new QWidget(this);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(10);
    if (const std::optional<RunRecord> &record = m_folder.record()) {
        auto *status = new QLabel(ExecutionStatusStyle::symbol(record->status) + u' '
                                      + ExecutionStatusStyle::upperName(record->status), line);
        status->setObjectName(u"runStatus"_s);
        Theme::setStyleProperty(status, "tone", ExecutionStatusStyle::tone(record->status));
        QStringList details;
        if (!record->profileName.isEmpty())
            details.append(u"Perfil %1"_s.arg(record->profileName));
        if (record->exitCode)
            details.append(u"Código %1"_s.arg(*record->exitCode));
        if (record->durationMs)
            details.append(EvidenceScanner::formatDuration(*record->durationMs));
        if (!record->revisionText().isEmpty())
            details.append(record->revisionText());
        auto *detailLabel = new QLabel(details.join(u" • "_s), line);
        detailLabel->setObjectName(u"runDetails"_s);
        StyleRoles::set(detailLabel, StyleRole::caption);
        row->addWidget(status);
        row->addWidget(detailLabel);
        if (record->failureCause) {
            auto *cause = new QLabel(u"Causa: "_s + *record->failureCause, line);
            cause->setObjectName(u"runCause"_s);
            Theme::setStyleProperty(cause, "tone", ExecutionStatusStyle::tone(record->status));
            row->addWidget(cause);
        }
    }
    if (matchCount) {
        auto *matches = new QLabel(*matchCount == 1 ? u"1 coincidencia"_s : u"%1 coincidencias"_s.arg(*matchCount), line);
        matches->setObjectName(u"matchCount"_s);
        StyleRoles::set(matches, StyleRole::matchCount);
        row->addWidget(matches);
    }
    row->addStretch();
    QStringList spoken;
    for (QLabel *label : line->findChildren<QLabel *>())
        spoken.append(label->text());
    setAccessibleDescription(spoken.join(u", "_s) + u". "_s + accessibleDescription());
    return line;
}

QWidget *EvidenceFolderCard::buildContent()
{
    if (m_folder.imagePaths().isEmpty()) {
        auto *none = new QLabel(u"No hay imágenes en esta carpeta"_s, this);
        none->setObjectName(u"noImagesText"_s);
        StyleRoles::set(none, StyleRole::secondary);
        none->setContentsMargins(4, 4, 4, 8);
        return none;
    }
    m_grid = new ThumbnailGrid(m_folder.imagePaths(), {gridColumns, gridSpacing, tileAspectRatio, false}, this);
    connect(m_grid, &ThumbnailGrid::thumbnailClicked, this, [this](int index) { Q_EMIT thumbnailClicked(m_folder, index); });
    return m_grid;
}

void EvidenceFolderCard::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    if (expanded && !m_content) {
        m_content = buildContent();
        m_layout->addWidget(m_content);
    }
    if (m_content)
        m_content->setVisible(expanded);
}

void EvidenceFolderCard::mousePressEvent(QMouseEvent *event)
{
    // Taking the press makes the release come here too.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QFrame::mousePressEvent(event);
}

void EvidenceFolderCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // Clicks on the thumbnails and the buttons are theirs; anything else on the card toggles it.
        if (!m_content || !m_content->geometry().contains(event->position().toPoint()))
            setExpanded(!m_expanded);
    }
    QFrame::mouseReleaseEvent(event);
}

void EvidenceFolderCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        setExpanded(!m_expanded);
        return;
    }
    QFrame::keyPressEvent(event);
}
