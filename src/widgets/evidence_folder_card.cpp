#include "widgets/evidence_folder_card.h"

#include "services/evidence_scanner.h"
#include "ui/icon_button.h"
#include "ui/theme.h"
#include "widgets/thumbnail_grid.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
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

EvidenceFolderCard::EvidenceFolderCard(EvidenceFolder folder, const QDateTime &now, QWidget *parent)
    : QFrame(parent), m_folder(std::move(folder))
{
    setObjectName(u"folderCard"_s);
    setProperty("role", u"card"_s);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_folder.scriptName());
    setAccessibleDescription(u"Pulse Espacio para ver las imágenes"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(12, 8, 8, 8);
    m_layout->setSpacing(8);
    m_layout->addWidget(buildHeader(now));
}

QWidget *EvidenceFolderCard::buildHeader(const QDateTime &now)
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
    summary->setProperty("role", u"caption"_s);
    texts->addWidget(title);
    texts->addWidget(date);
    texts->addWidget(summary);

    auto *open = trailingButton(u"openFolderButton"_s, u"folder_open"_s, colors.primary, u"Abrir carpeta"_s, header);
    auto *remove = trailingButton(u"deleteFolderButton"_s, u"delete"_s, colors.error, u"Eliminar"_s, header);
    connect(open, &QToolButton::clicked, this, [this] { Q_EMIT openFolderRequested(m_folder); });
    connect(remove, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_folder); });

    row->addWidget(badge);
    row->addLayout(texts, 1);
    row->addWidget(open);
    row->addWidget(remove);
    return header;
}

QWidget *EvidenceFolderCard::buildContent()
{
    if (m_folder.imagePaths().isEmpty()) {
        auto *none = new QLabel(u"No hay imágenes en esta carpeta"_s, this);
        none->setObjectName(u"noImagesText"_s);
        none->setProperty("role", u"secondary"_s);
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
