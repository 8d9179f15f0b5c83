/*
 * Arranges clickable tiles in equal cells over a fixed number of columns, with the height
 * following from the width. The size hints and placeTiles() both rely on tileSize(), so the height
 * asked for fits the rows placed. The column count and aspect ratio are divisors and must be above
 * zero.
 */
#include "widgets/thumbnail_grid.h"

#include "widgets/thumbnail_tile.h"

#include <QSizePolicy>

using namespace Qt::StringLiterals;

namespace {
constexpr int preferredWidth = 640;
constexpr int minimumTileWidth = 40;
} // namespace

ThumbnailGrid::ThumbnailGrid(const QStringList &imagePaths, Layout layout, QWidget *parent)
    : QWidget(parent), m_imagePaths(imagePaths), m_layout(layout)
{
    setObjectName(u"thumbnailGrid"_s);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (int index = 0; index < m_imagePaths.size(); ++index) {
        auto *tile = new ThumbnailTile(m_imagePaths.at(index), m_layout.showNames, this);
        connect(tile, &ThumbnailTile::clicked, this, [this, index] { Q_EMIT thumbnailClicked(index); });
        m_tiles.append(tile);
    }
    placeTiles();
}

int ThumbnailGrid::rowCount() const
{
    // Rounds up for a last row that is not full: 7 images in 3 columns give (7 + 2) / 3 = 3.
    return int((m_imagePaths.size() + m_layout.columns - 1) / m_layout.columns);
}

QSize ThumbnailGrid::tileSize(int width) const
{
    const int columns = m_layout.columns;
    // Width 640 with 4 columns and spacing 8 gives (640 - 24) / 4 = 154; a ratio of 1.6 then makes
    // the height 96. The floor of 1 keeps sizes positive in a very narrow grid.
    const int tileWidth = std::max(1, (width - (columns - 1) * m_layout.spacing) / columns);
    return {tileWidth, std::max(1, int(tileWidth / m_layout.aspectRatio))};
}

int ThumbnailGrid::heightForWidth(int width) const
{
    const int rows = rowCount();
    if (rows == 0)
        return 0;
    return rows * tileSize(width).height() + (rows - 1) * m_layout.spacing;
}

QSize ThumbnailGrid::sizeHint() const
{
    return {preferredWidth, heightForWidth(preferredWidth)};
}

QSize ThumbnailGrid::minimumSizeHint() const
{
    const int width = m_layout.columns * minimumTileWidth + (m_layout.columns - 1) * m_layout.spacing;
    return {width, heightForWidth(width)};
}

void ThumbnailGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeTiles();
}

void ThumbnailGrid::placeTiles()
{
    const QSize tile = tileSize(width());
    for (int index = 0; index < m_tiles.size(); ++index) {
        // With 3 columns, index 5 lands in row 1, column 2.
        const int row = index / m_layout.columns;
        const int column = index % m_layout.columns;
        m_tiles.at(index)->setGeometry(column * (tile.width() + m_layout.spacing),
                                       row * (tile.height() + m_layout.spacing), tile.width(), tile.height());
    }
}
