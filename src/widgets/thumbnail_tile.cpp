/*
 * Paints one screenshot as a button: the cached image cropped to the tile, or a plain or icon
 * placeholder when there is none to show. Each paint asks ThumbnailCache for the current state,
 * since the tile stores none itself; the cache's ready signal leads to a repaint, which then finds
 * the new state. The scaled picture is kept between paints and made again when the source or the
 * tile's pixel size changes.
 */
#include "widgets/thumbnail_tile.h"

#include "ui/theme.h"
#include "widgets/thumbnail_cache.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {
constexpr double cornerRadius = 6;
constexpr int brokenIconSize = 32;
constexpr int nameStripHeight = 26;
} // namespace

ThumbnailTile::ThumbnailTile(QString imagePath, bool showName, QWidget *parent)
    : QAbstractButton(parent), m_imagePath(std::move(imagePath)), m_showName(showName)
{
    setObjectName(u"thumbnailTile"_s);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    const QString name = QFileInfo(m_imagePath).fileName();
    setAccessibleName(name);
    setToolTip(name);
    connect(&ThumbnailCache::instance(), &ThumbnailCache::thumbnailReady, this, &ThumbnailTile::onThumbnailReady);
}

QString ThumbnailTile::imageState() const
{
    switch (ThumbnailCache::instance().thumbnail(m_imagePath).state) {
    case ThumbnailCache::State::ready: return u"ready"_s;
    case ThumbnailCache::State::broken: return u"broken"_s;
    case ThumbnailCache::State::loading: break;
    }
    return u"loading"_s;
}

void ThumbnailTile::onThumbnailReady(const QString &path)
{
    // The cache's signal names one path, so a tile repaints only when that path is its own.
    if (path == m_imagePath)
        update();
}

void ThumbnailTile::paintEvent(QPaintEvent *)
{
    const Theme::Colors &colors = Theme::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The clip rounds what is painted from here on, which is why the kept pixmap can have square
    // corners.
    painter.setClipPath(clip);
    painter.fillRect(rect(), colors.surfaceVariant);

    const ThumbnailCache::Thumbnail thumbnail = ThumbnailCache::instance().thumbnail(m_imagePath);
    if (thumbnail.state == ThumbnailCache::State::ready) {
        painter.drawPixmap(rect(), renderedFor(thumbnail.pixmap));
    } else if (thumbnail.state == ThumbnailCache::State::broken) {
        const QPixmap icon = Theme::iconPixmap(u"broken_image"_s, colors.grey, brokenIconSize);
        const QRect iconRect(QPoint(0, 0), QSize(brokenIconSize, brokenIconSize));
        // In a 130 by 100 tile the centres are (64, 49) and (15, 15), so the icon's corner moves
        // to (49, 34).
        painter.drawPixmap(iconRect.translated(rect().center() - iconRect.center()), icon);
    }
    if (m_showName)
        paintName(painter);
    if (hasFocus()) {
        // A pen 2 wide covers 1 on each side of its path, so the inset of 1 keeps the ring inside
        // the tile. A focused tile shows the ring and not the hover tint.
        painter.setClipping(false);
        painter.setPen(QPen(colors.primary, 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius, cornerRadius);
    } else if (underMouse()) {
        painter.fillRect(rect(), Theme::colors().onOverlayHover);
    }
}

// The reference is to m_rendered, which a later call may replace, so the caller draws it at once.
const QPixmap &ThumbnailTile::renderedFor(const QPixmap &thumbnail)
{
    const double ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_renderedFrom == thumbnail.cacheKey() && m_rendered.size() == pixels)
        return m_rendered;
    m_rendered = QPixmap(pixels);
    // Set before the painter opens, so that the drawing below works in the tile's logical
    // coordinates.
    m_rendered.setDevicePixelRatio(ratio);
    m_rendered.fill(Qt::transparent);
    QPainter painter(&m_rendered);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Cover: scale until both sides fill the tile, then crop the middle.
    const QSizeF source = thumbnail.size();
    // A 400 by 200 thumbnail in a 130 by 100 tile gives max(0.325, 0.5) = 0.5; the part shown is
    // 260 by 200, starting at x = 70. The smaller factor would leave part of the tile empty.
    const double scale = std::max(width() / source.width(), height() / source.height());
    const QSizeF shown(width() / scale, height() / scale);
    const QRectF cropped(QPointF((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2), shown);
    painter.drawPixmap(QRectF(rect()), thumbnail, cropped);
    m_renderedFrom = thumbnail.cacheKey();
    return m_rendered;
}

void ThumbnailTile::paintName(QPainter &painter)
{
    const QRect strip(0, height() - nameStripHeight, width(), nameStripHeight);
    QLinearGradient shade(strip.topLeft(), strip.bottomLeft());
    shade.setColorAt(0, Theme::withAlpha(Theme::colors().tileShade, 0));
    shade.setColorAt(1, Theme::colors().tileShade);
    painter.fillRect(strip, shade);
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 0.8);
    painter.setFont(font);
    painter.setPen(Theme::colors().onOverlay);
    const QRect textRect = strip.adjusted(4, 6, -4, -2);
    const QString name = painter.fontMetrics().elidedText(QFileInfo(m_imagePath).fileName(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter, name);
}
