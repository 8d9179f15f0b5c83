#include "ui/theme.h"


#include "ui/enter_key_activation.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QResource>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#ifndef SENDALUZ_ICON_MASKS
#include <QSvgRenderer>
#endif

// Resources of a static library are registered by hand, once, outside any namespace.
static void registerThemeResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
#ifdef SENDALUZ_ICON_MASKS
        Q_INIT_RESOURCE(icon_masks);
#endif
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

// An icon's name in its form: the name of its source, and of the shapes drawn from it.
QString iconKey(const QString &name, bool filled)
{
    return name + (filled ? QLatin1String("_filled") : QLatin1String("_outlined"));
}

#ifdef SENDALUZ_ICON_MASKS
// This build has no SVG renderer: each icon comes as an alpha mask rendered from its SVG on the
// build host at a high resolution (tools/icon-masks), whose grey level is the icon's coverage.
using IconSource = QImage;

IconSource iconSource(const QString &name, bool filled)
{
    registerThemeResources();
    static QHash<QString, QImage> cache;
    const QString key = iconKey(name, filled);
    auto found = cache.constFind(key);
    if (found != cache.cend())
        return *found;
    QImage mask(QLatin1String(":/icon-masks/") + key + QLatin1String(".png"));
    if (mask.isNull() && filled)
        mask = iconSource(name, false); // a few icons have one form only
    cache.insert(key, mask);
    return mask;
}

// The icon's shape at a size: black, its coverage in the alpha channel.
QImage renderShape(const IconSource &mask, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!mask.isNull()) {
        image.fill(Qt::black);
        image.setAlphaChannel(mask.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return image;
}
#else
using IconSource = QByteArray;

IconSource iconSource(const QString &name, bool filled)
{
    registerThemeResources();
    static QHash<QString, QByteArray> cache;
    const QString key = iconKey(name, filled);
    auto found = cache.constFind(key);
    if (found != cache.cend())
        return *found;
    QFile file(QLatin1String(":/icons/") + key + QLatin1String(".svg"));
    QByteArray text;
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    else if (filled)
        text = iconSource(name, false); // a few icons have one form only
    cache.insert(key, text);
    return text;
}

// The icon's shape at a size, drawn from its SVG so that it stays sharp on every screen.
QImage renderShape(const IconSource &svg, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}
#endif

// Draws the icon in one colour at any size.
class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QString key, IconSource source, QColor color)
        : m_key(std::move(key)), m_source(std::move(source)), m_color(std::move(color)),
          m_cacheKeyPrefix(QStringLiteral("sendaluz-icon/%1/%2/").arg(m_key).arg(m_color.rgba(), 8, 16, QLatin1Char('0')))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->drawPixmap(rect, tinted(rect.size(), mode, painter->device()->devicePixelRatio()));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override { return tinted(size, mode, 1.0); }

    QIconEngine *clone() const override { return new TintedIconEngine(m_key, m_source, m_color); }

private:
    // The shape drawn in the colour, made once for each size, mode and colour: drawing it from its
    // source at every paint made each repaint of a list of cards parse and draw dozens of icons.
    QPixmap tinted(QSize size, QIcon::Mode mode, qreal ratio) const
    {
        const QSize pixels = size * ratio;
        const QString cacheKey = m_cacheKeyPrefix
            + QStringLiteral("%1x%2@%3/%4").arg(pixels.width()).arg(pixels.height()).arg(ratio).arg(int(mode == QIcon::Disabled));
        QPixmap pixmap;
        if (!QPixmapCache::find(cacheKey, &pixmap)) {
            QImage image = renderShape(m_source, pixels);
            {
                QPainter imagePainter(&image);
                imagePainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
                QColor color = m_color;
                if (mode == QIcon::Disabled)
                    color.setAlphaF(0.38f);
                imagePainter.fillRect(image.rect(), color);
            }
            pixmap = QPixmap::fromImage(std::move(image));
            pixmap.setDevicePixelRatio(ratio);
            QPixmapCache::insert(cacheKey, pixmap);
        }
        return pixmap;
    }

    QString m_key;
    IconSource m_source;
    QColor m_color;
    QString m_cacheKeyPrefix; // the source and the colour, shared by every shape cached for this icon
};

} // namespace


QIcon Theme::icon(const QString &name, const QColor &color, bool filled)
{
    return QIcon(new TintedIconEngine(iconKey(name, filled), iconSource(name, filled), color));
}

QIcon Theme::icon(const QString &name, bool filled)
{
    return icon(name, colors().onSurfaceVariant, filled);
}

QPixmap Theme::iconPixmap(const QString &name, const QColor &color, int size, bool filled)
{
    return icon(name, color, filled).pixmap(size, size);
}




void Theme::setStyleProperty(QWidget *widget, const char *name, const QString &value)
{
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

void Theme::elevate(QWidget *widget, int blurRadius)
{
    auto *shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(blurRadius);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 40));
    widget->setGraphicsEffect(shadow);
}

QString Theme::styleSheet()
{
    registerThemeResources();
    QFile file(QStringLiteral(":/style.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString sheet = QString::fromUtf8(file.readAll());
    const Colors &c = colors();
    const QHash<QString, QColor> names = {
        {QStringLiteral("primary"), c.primary},
        {QStringLiteral("onPrimary"), c.onPrimary},
        {QStringLiteral("primaryContainer"), c.primaryContainer},
        {QStringLiteral("onPrimaryContainer"), c.onPrimaryContainer},
        {QStringLiteral("surface"), c.surface},
        {QStringLiteral("surfaceContainer"), c.surfaceContainer},
        {QStringLiteral("surfaceVariant"), c.surfaceVariant},
        {QStringLiteral("onSurface"), c.onSurface},
        {QStringLiteral("onSurfaceVariant"), c.onSurfaceVariant},
        {QStringLiteral("outline"), c.outline},
        {QStringLiteral("outlineVariant"), c.outlineVariant},
        {QStringLiteral("error"), c.error},
        {QStringLiteral("errorContainer"), c.errorContainer},
        {QStringLiteral("success"), c.success},
        {QStringLiteral("successContainer"), c.successContainer},
        {QStringLiteral("warning"), c.warning},
        {QStringLiteral("warningContainer"), c.warningContainer},
        {QStringLiteral("info"), c.info},
        {QStringLiteral("infoContainer"), c.infoContainer},
        {QStringLiteral("grey"), c.grey},
        {QStringLiteral("terminalBackground"), c.terminalBackground},
        {QStringLiteral("terminalText"), c.terminalText},
        {QStringLiteral("scrim"), c.scrim},
        {QStringLiteral("overlayBackdrop"), c.overlayBackdrop},
        {QStringLiteral("overlayShade"), c.overlayShade},
        {QStringLiteral("overlayPanel"), c.overlayPanel},
        {QStringLiteral("overlayPanelHover"), c.overlayPanelHover},
        {QStringLiteral("onOverlay"), c.onOverlay},
        {QStringLiteral("onOverlayMuted"), c.onOverlayMuted},
        {QStringLiteral("onOverlayFaint"), c.onOverlayFaint},
        {QStringLiteral("onOverlayHover"), c.onOverlayHover},
        {QStringLiteral("chipPurple"), c.chipPurple},
        {QStringLiteral("chipPurpleContainer"), c.chipPurpleContainer},
        {QStringLiteral("white"), QColor(Qt::white)},
    };
    // @name@ is a colour of the palette; @name/NN@ the same colour at NN % opacity.
    static const QRegularExpression token(QStringLiteral("@(\\w+)(?:/(\\d+))?@"));
    QString filled;
    qsizetype from = 0;
    for (auto it = token.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        filled += QStringView(sheet).mid(from, match.capturedStart() - from);
        QColor color = names.value(match.captured(1));
        Q_ASSERT_X(color.isValid(), "Theme::styleSheet", qPrintable(match.captured(0)));
        if (match.hasCaptured(2))
            color = withAlpha(color, match.captured(2).toInt() / 100.0);
        filled += css(color);
        from = match.capturedEnd();
    }
    filled += QStringView(sheet).mid(from);
    return filled;
}

void Theme::apply(QApplication &app)
{
    registerThemeResources();
    // The faces the window uses (400, 500, 600 and 700; nothing is set in italics): each face
    // loaded is parsed at start-up.
    const char *const fonts[] = {"Inter-Regular", "Inter-Medium", "Inter-SemiBold", "Inter-Bold"};
    for (const char *font : fonts) {
        // Read in place from the program's own image (the faces are stored uncompressed): reading
        // the file would copy a megabyte of faces that the font library only looks into.
        const QResource face(QLatin1String(":/fonts/") + QLatin1String(font) + QLatin1String(".otf"));
        const QByteArray data = face.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char *>(face.data()), face.size())
            : face.uncompressedData();
        QFontDatabase::addApplicationFontFromData(data);
    }

    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const Colors &c = colors();
    QPalette palette;
    palette.setColor(QPalette::Window, c.surface);
    palette.setColor(QPalette::WindowText, c.onSurface);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, c.surfaceContainer);
    palette.setColor(QPalette::Text, c.onSurface);
    palette.setColor(QPalette::Button, c.surfaceContainer);
    palette.setColor(QPalette::ButtonText, c.primary);
    palette.setColor(QPalette::Highlight, c.primary);
    palette.setColor(QPalette::HighlightedText, c.onPrimary);
    palette.setColor(QPalette::ToolTipBase, c.onSurface);
    palette.setColor(QPalette::ToolTipText, c.surface);
    palette.setColor(QPalette::PlaceholderText, c.outline);
    palette.setColor(QPalette::Link, c.primary);
    palette.setColor(QPalette::Disabled, QPalette::Text, c.outline);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, c.outline);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, c.outline);
    app.setPalette(palette);

    QFont font(QStringLiteral("Inter"));
    font.setPointSizeF(10);
    app.setFont(font);
    app.setStyleSheet(styleSheet());
    EnterKeyActivation::install(app);
}
