/*
 * Shows one image of a list over a dark backdrop, with a name bar, zoom panel, arrows and page
 * dots lying on top of the view. Paging changes the current index, resets the zoom and runs
 * showCurrentImage, which refreshes the texts and starts a decode on a pool thread; the result
 * comes back through the future watcher to onImageLoaded. The view is a plain widget whose paint
 * and input events arrive through eventFilter. Zooming, dragging and resizing all end in
 * applyTransform, and paintView draws the fitted image under that transform. The image and the
 * broken flag together tell loading, shown and failed apart.
 */
#include "widgets/image_viewer_dialog.h"

#include "platform/workspace_entry.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QScreen>
#include <QStyle>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Until the theme names them, the viewer's shades live here: a near-black backdrop (87 % black),
// white text and icons, half-transparent black boxes and gradients.
const QString viewerStyleSheet = uR"(
QDialog#imageViewerDialog { background-color: rgba(0, 0, 0, 222); }
QWidget#topBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(0, 0, 0, 179), stop:1 rgba(0, 0, 0, 0)); }
QWidget#pageDots { background: qlineargradient(x1:0, y1:1, x2:0, y2:0, stop:0 rgba(0, 0, 0, 179), stop:1 rgba(0, 0, 0, 0)); }
QLabel#imageName { color: white; font-weight: bold; }
QLabel#imagePosition { color: rgba(255, 255, 255, 179); }
QLabel#zoomPercent { color: white; }
QFrame#zoomPanel { background-color: rgba(0, 0, 0, 138); border-radius: 12px; }
QFrame#zoomDivider { background-color: rgba(255, 255, 255, 97); }
QToolButton { background: transparent; border: 2px solid transparent; border-radius: 20px; padding: 6px; }
QToolButton:hover { background-color: rgba(255, 255, 255, 31); }
QToolButton:focus { border-color: rgba(255, 255, 255, 179); }
QToolButton#previousButton, QToolButton#nextButton { background-color: rgba(0, 0, 0, 138); border-radius: 24px; }
QToolButton#previousButton:hover, QToolButton#nextButton:hover { background-color: rgba(0, 0, 0, 200); }
QFrame#pageDot { background-color: rgba(255, 255, 255, 97); border-radius: 4px; }
QFrame#pageDot[current="true"] { background-color: white; }
)"_s;
const QColor iconColor(Qt::white);
constexpr double brokenIconOpacity = 0.5;

constexpr int iconSize = 24;
constexpr int brokenIconSize = 96;
constexpr int overlayMargin = 16;
constexpr int dotSize = 8;
// Also the distance by which the zoom panel moves up while the dots are shown.
constexpr int dotsBarHeight = 40;
constexpr QSize defaultSize(1200, 800);
constexpr QSize minimumDialogSize(480, 360);

QPixmap tinted(const QPixmap &source)
{
    // Starting from a copy keeps the size and device pixel ratio of the source; fill detaches the
    // copy, so the source stays as it was.
    QPixmap result = source;
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, source);
    // SourceIn paints the colour only as strongly as the icon already covers each pixel, so its
    // shape and soft edges survive while its own colours are lost.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), iconColor);
    return result;
}

enum class Glyph { close, previous, next, zoomIn, zoomOut, fitToScreen };

// Simple line drawings, the stand-in for the icon set.
QPixmap glyphPixmap(Glyph glyph)
{
    // Drawn at twice the icon size, 48 pixels, so that it stays sharp on dense screens. The pen is
    // then 4 pixels wide, and low, middle and high are 12, 24 and 36.
    const double size = iconSize * 2;
    QPixmap pixmap(iconSize * 2, iconSize * 2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(iconColor, size / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double low = size * 0.25;
    const double high = size * 0.75;
    const double middle = size * 0.5;
    switch (glyph) {
    case Glyph::close:
        painter.drawLine(QPointF(low, low), QPointF(high, high));
        painter.drawLine(QPointF(low, high), QPointF(high, low));
        break;
    case Glyph::previous:
        painter.drawPolyline(QPolygonF({QPointF(size * 0.6, low), QPointF(size * 0.35, middle), QPointF(size * 0.6, high)}));
        break;
    case Glyph::next:
        painter.drawPolyline(QPolygonF({QPointF(size * 0.4, low), QPointF(size * 0.65, middle), QPointF(size * 0.4, high)}));
        break;
    case Glyph::zoomIn:
        // The upright stroke of the plus; the level one is shared with the minus by falling
        // through.
        painter.drawLine(QPointF(middle, low), QPointF(middle, high));
        [[fallthrough]];
    case Glyph::zoomOut:
        painter.drawLine(QPointF(low, middle), QPointF(high, middle));
        break;
    case Glyph::fitToScreen: {
        const double edge = size * 0.18;
        const double corner = size * 0.2;
        // Each corner mark has two arms of 9.6 pixels that point inwards: at the top left both
        // offsets are positive, at the bottom right both are negative.
        for (const QPointF &at : {QPointF(edge, edge), QPointF(size - edge, edge), QPointF(edge, size - edge), QPointF(size - edge, size - edge)}) {
            const double h = at.x() < middle ? corner : -corner;
            const double v = at.y() < middle ? corner : -corner;
            painter.drawPolyline(QPolygonF({at + QPointF(h, 0), at, at + QPointF(0, v)}));
        }
        break;
    }
    }
    return pixmap;
}

// Until the embedded icon set lands: the desktop theme's icon drawn white for the dark
// backdrop, else a line drawing.
QIcon viewerIcon(const QString &themeName, Glyph fallback)
{
    if (QIcon::hasThemeIcon(themeName))
        return QIcon(tinted(QIcon::fromTheme(themeName).pixmap(iconSize * 2, iconSize * 2)));
    return QIcon(glyphPixmap(fallback));
}

// A picture frame crossed by a crack, for a file that cannot be shown.
QPixmap brokenImagePixmap()
{
    // All points below are fractions of this side, so the drawing scales as a whole when
    // brokenIconSize changes.
    const int size = brokenIconSize;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(iconColor, size / 16.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const QRectF frame(size * 0.12, size * 0.18, size * 0.76, size * 0.64);
    painter.drawRoundedRect(frame, size * 0.06, size * 0.06);
    painter.setBrush(iconColor);
    painter.drawEllipse(QPointF(size * 0.34, size * 0.38), size * 0.06, size * 0.06);
    painter.setBrush(Qt::NoBrush);
    QPainterPath hills;
    hills.moveTo(frame.left(), size * 0.72);
    hills.lineTo(size * 0.40, size * 0.50);
    hills.lineTo(size * 0.56, size * 0.64);
    hills.lineTo(size * 0.70, size * 0.54);
    hills.lineTo(frame.right(), size * 0.66);
    painter.drawPath(hills);
    // The crack: cut a zig-zag gap through the drawing.
    QPainterPath crack;
    crack.moveTo(size * 0.58, size * 0.10);
    crack.lineTo(size * 0.50, size * 0.40);
    crack.lineTo(size * 0.62, size * 0.56);
    crack.lineTo(size * 0.52, size * 0.90);
    // Clear erases what the pen touches to full transparency, whatever its colour, so the backdrop
    // shows through the gap. It has to come after the frame and hills are drawn.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::transparent, size / 10.0));
    painter.drawPath(crack);
    return pixmap;
}

// Runs on a pool thread, so it works from its argument alone. A path that is not a regular file
// and a file that cannot be decoded both give a null image, which onImageLoaded takes as broken.
QImage readImage(const QString &path)
{
    // A FIFO or device named like an image would stop the window for good: only regular files.
    if (WorkspaceEntry::kindOf(path) != WorkspaceEntry::Kind::file)
        return {};
    QImageReader reader(path);
    // Applies the orientation stored in the file's metadata, so that a rotated photo is shown
    // upright.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

// The start index is clamped into the list: 7 with three paths becomes 2. With an empty list the
// inner max keeps the upper bound at 0, and the later lookups by value() then give an empty path
// instead of failing.
ImageViewerDialog::ImageViewerDialog(const QStringList &imagePaths, int initialIndex, QWidget *parent)
    : QDialog(parent)
    , m_imagePaths(imagePaths)
    , m_currentIndex(std::clamp(initialIndex, 0, std::max(0, int(imagePaths.size()) - 1)))
{
    setObjectName(u"imageViewerDialog"_s);
    setModal(true);
    setStyleSheet(viewerStyleSheet);
    setMinimumSize(minimumDialogSize);
    // The parent's window at 90 % wins over the default size, the screen less a margin caps it,
    // and the minimum is applied last, so it holds even on a smaller screen. A parent window of
    // 1000 x 700 gives 900 x 630.
    QSize size = defaultSize;
    if (parent)
        size = parent->window()->size() * 0.9;
    if (const QScreen *screen = parent ? parent->screen() : this->screen())
        size = size.boundedTo(screen->availableSize() - QSize(40, 80));
    // The children do not exist yet. A hidden widget gets its resize event only when it is shown,
    // so layOutOverlays first runs after they have all been built.
    resize(size.expandedTo(minimumDialogSize));

    m_view = new QWidget(this);
    m_view->setObjectName(u"imageView"_s);
    m_view->setCursor(Qt::OpenHandCursor);
    // The image takes the focus when the dialog opens; Tab goes on to the buttons.
    m_view->setFocusPolicy(Qt::StrongFocus);
    // The view has no class of its own: this filter paints it and handles its wheel, pinch and
    // drag.
    m_view->installEventFilter(this);

    m_topBar = buildTopBar();
    m_zoomPanel = buildZoomPanel();
    m_previousButton = buildIconButton(u"previousButton"_s, u"Imagen anterior"_s,
                                       viewerIcon(u"go-previous"_s, Glyph::previous));
    m_nextButton = buildIconButton(u"nextButton"_s, u"Imagen siguiente"_s, viewerIcon(u"go-next"_s, Glyph::next));
    m_previousButton->setFixedSize(48, 48);
    m_nextButton->setFixedSize(48, 48);
    connect(m_previousButton, &QToolButton::clicked, this, &ImageViewerDialog::previousImage);
    connect(m_nextButton, &QToolButton::clicked, this, &ImageViewerDialog::nextImage);
    m_pageDots = buildPageDots();

    // Connected before the first setFuture, which showCurrentImage reaches below, so that a quick
    // decode cannot finish unnoticed.
    connect(&m_imageLoad, &QFutureWatcher<QImage>::finished, this, &ImageViewerDialog::onImageLoaded);

    setTabOrder(m_previousButton, m_nextButton);
    // Needs the labels, arrows and dots built above, since it fills all of them.
    showCurrentImage();
    // Called directly, because applyTransform would drop the initial identity as unchanged and the
    // percent label would stay empty.
    onTransformationChanged();
}

QWidget *ImageViewerDialog::buildTopBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(u"topBar"_s);
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(overlayMargin, 12, 12, 28);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_nameLabel = new QLabel;
    m_nameLabel->setObjectName(u"imageName"_s);
    // A file name that contains markup is shown literally instead of being rendered as rich text.
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The length of the name has no say in the width; showImageName cuts the text to fit instead.
    m_nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont nameFont = m_nameLabel->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.15);
    m_nameLabel->setFont(nameFont);
    m_positionLabel = new QLabel;
    m_positionLabel->setObjectName(u"imagePosition"_s);
    QFont positionFont = m_positionLabel->font();
    positionFont.setPointSizeF(positionFont.pointSizeF() * 0.9);
    m_positionLabel->setFont(positionFont);
    texts->addWidget(m_nameLabel);
    texts->addWidget(m_positionLabel);

    // showImageName finds this button by its object name among the bar's children to reserve its
    // width, so both the name and the new parent set below matter.
    auto *close = buildIconButton(u"closeButton"_s, u"Cerrar"_s, viewerIcon(u"window-close"_s, Glyph::close));
    close->setParent(bar);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);

    layout->addLayout(texts, 1);
    layout->addWidget(close, 0, Qt::AlignTop);
    return bar;
}

QFrame *ImageViewerDialog::buildZoomPanel()
{
    auto *panel = new QFrame(this);
    panel->setObjectName(u"zoomPanel"_s);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto *zoomInButton = buildIconButton(u"zoomInButton"_s, u"Acercar"_s, viewerIcon(u"zoom-in"_s, Glyph::zoomIn));
    auto *zoomOutButton = buildIconButton(u"zoomOutButton"_s, u"Alejar"_s, viewerIcon(u"zoom-out"_s, Glyph::zoomOut));
    auto *resetButton = buildIconButton(u"resetZoomButton"_s, u"Restablecer zoom"_s,
                                        viewerIcon(u"zoom-fit-best"_s, Glyph::fitToScreen));
    connect(zoomInButton, &QToolButton::clicked, this, &ImageViewerDialog::zoomIn);
    connect(zoomOutButton, &QToolButton::clicked, this, &ImageViewerDialog::zoomOut);
    connect(resetButton, &QToolButton::clicked, this, &ImageViewerDialog::resetZoom);

    m_percentLabel = new QLabel;
    m_percentLabel->setObjectName(u"zoomPercent"_s);
    m_percentLabel->setAlignment(Qt::AlignCenter);
    // Wide enough for "500%", so the panel keeps its width while zooming.
    m_percentLabel->setMinimumWidth(m_percentLabel->fontMetrics().horizontalAdvance(u"500%"_s) + 4);

    auto *divider = new QFrame;
    divider->setObjectName(u"zoomDivider"_s);
    divider->setFixedHeight(1);

    // The order here is the order from top to bottom. The buttons were created as children of the
    // dialog and move into the panel, so that they are placed and stacked with it.
    for (QWidget *widget : std::initializer_list<QWidget *>{zoomInButton, m_percentLabel, zoomOutButton, divider, resetButton}) {
        widget->setParent(panel);
        layout->addWidget(widget, 0, Qt::AlignHCenter);
    }
    divider->setMinimumWidth(32);
    return panel;
}

QWidget *ImageViewerDialog::buildPageDots()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(u"pageDots"_s);
    bar->setAttribute(Qt::WA_StyledBackground);
    // The dots only indicate; clicks go through to the image.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 14);
    layout->setSpacing(6);
    layout->addStretch(1);
    for (qsizetype index = 0; index < m_imagePaths.size(); ++index) {
        auto *dot = new QFrame(bar);
        dot->setObjectName(u"pageDot"_s);
        dot->setFixedSize(dotSize, dotSize);
        layout->addWidget(dot, 0, Qt::AlignBottom);
        // A dot's position in this list equals its image's index; showCurrentImage relies on that
        // to mark the current one.
        m_dots.append(dot);
    }
    layout->addStretch(1);
    // A single image needs no dots. layOutOverlays reads this choice back through isHidden.
    bar->setVisible(m_imagePaths.size() >= 2);
    return bar;
}

// The button starts as a child of the dialog; callers that place it in a bar or panel give it a
// new parent. It shows an icon only, so the tool tip also serves as its name for screen readers.
QToolButton *ImageViewerDialog::buildIconButton(const QString &objectName, const QString &toolTip, const QIcon &icon)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setIcon(icon);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QString ImageViewerDialog::imageDisplayName(const QString &path, PlatformFlavor flavor)
{
    const QChar separator = flavor == PlatformFlavor::windows ? u'\\' : u'/';
    // Without a separator lastIndexOf gives -1, so mid starts at 0 and returns the whole path. A
    // path that ends in the separator gives an empty name.
    return path.mid(path.lastIndexOf(separator) + 1);
}

// Takes the lengths of the two transformed unit vectors, so a rotation does not distort the result
// and the translation plays no part: m11 = 0 with m12 = 2 still counts as a scale of 2.
double ImageViewerDialog::maxAxisScale(const QTransform &transform)
{
    return std::max(std::hypot(transform.m11(), transform.m12()), std::hypot(transform.m21(), transform.m22()));
}

QString ImageViewerDialog::percentText(double scale)
{
    // Three zoom steps from 1.0 give 1.728, shown as "172%".
    return QString::number(static_cast<long long>(std::trunc(scale * 100.0))) + u'%';
}

void ImageViewerDialog::zoomIn()
{
    zoomBy(zoomStepFactor);
}

void ImageViewerDialog::zoomOut()
{
    // The inverse of zoomIn, so one step in and one out cancel, except where a limit cut the
    // first: 4.5 goes up to 5.0, not 5.4, and then down to about 4.17.
    zoomBy(1.0 / zoomStepFactor);
}

// The buttons scale from the current scale, whatever gesture made it, and anchor the image at
// the view's top-left corner: any panning is dropped.
void ImageViewerDialog::zoomBy(double factor)
{
    const double scale = std::clamp(maxAxisScale(m_viewTransform) * factor, minimumScale, maximumScale);
    // No need for keptInView: the scale is at least 1.0, so an image anchored at the corner with
    // no offset already covers the view.
    applyTransform(QTransform::fromScale(scale, scale));
}

void ImageViewerDialog::resetZoom()
{
    applyTransform(QTransform());
}

void ImageViewerDialog::setViewTransform(const QTransform &transform)
{
    applyTransform(keptInView(transform));
}

// The single place where the view transform is stored. An equal one stops here without a repaint:
// a drag at scale 1.0, for instance, is clamped back to the identity by keptInView.
void ImageViewerDialog::applyTransform(const QTransform &transform)
{
    if (transform == m_viewTransform)
        return;
    m_viewTransform = transform;
    onTransformationChanged();
}

void ImageViewerDialog::onTransformationChanged()
{
    m_currentScale = maxAxisScale(m_viewTransform);
    m_percentLabel->setText(percentText(m_currentScale));
    m_view->update();
}

// A gesture keeps the scale within its limits and the scaled image covering the whole view.
QTransform ImageViewerDialog::keptInView(const QTransform &transform) const
{
    const double scale = std::clamp(maxAxisScale(transform), minimumScale, maximumScale);
    const QSizeF area = m_view->size();
    // At scale 2 a view 1000 wide allows offsets from -1000 to 0: 50 becomes 0 and -1200 becomes
    // -1000, so no gap opens at either edge. The lower bound never exceeds 0 because the scale is
    // at least 1.0, and std::clamp depends on that order.
    const double dx = std::clamp(transform.dx(), area.width() - scale * area.width(), 0.0);
    const double dy = std::clamp(transform.dy(), area.height() - scale * area.height(), 0.0);
    // Built afresh from scale and offset, so any rotation or shear in the given transform is
    // dropped.
    return QTransform(scale, 0, 0, scale, dx, dy);
}

// Wheel and pinch zoom keep the point under the pointer in place.
void ImageViewerDialog::zoomAround(double factor, const QPointF &focus)
{
    const double scale = maxAxisScale(m_viewTransform);
    const double target = std::clamp(scale * factor, minimumScale, maximumScale);
    // Taken from the clamped target, not from the factor: at a limit the ratio is 1 and the image
    // stays put instead of sliding. The divisor is never zero, as stored scales are at least 1.0.
    const double ratio = target / scale;
    // Stretches the distance between focus and image origin by the ratio. From scale 1.0 and
    // offset 0, a focus at 300 and factor 1.2 give 300 - 360 = -60, and image point 300 lands on
    // 1.2 * 300 - 60 = 300 again.
    const QPointF offset = focus - (focus - QPointF(m_viewTransform.dx(), m_viewTransform.dy())) * ratio;
    setViewTransform(QTransform(target, 0, 0, target, offset.x(), offset.y()));
}

void ImageViewerDialog::nextImage()
{
    // The size is signed, so an empty list gives -1 here and the call does nothing.
    if (m_currentIndex >= m_imagePaths.size() - 1)
        return;
    ++m_currentIndex;
    resetZoom();
    showCurrentImage();
}

void ImageViewerDialog::previousImage()
{
    if (m_currentIndex <= 0)
        return;
    --m_currentIndex;
    resetZoom();
    showCurrentImage();
}

// Many images in a narrow dialog: the dots move closer and shrink so that all of them stay in sight.
void ImageViewerDialog::fitPageDots(int room)
{
    const int count = int(m_dots.size());
    // Starts from full size on each call, so the dots grow back when the dialog widens.
    int spacing = 6;
    int size = dotSize;
    // Closes the gaps down to 2 first, then shrinks the dots down to 4. Forty dots in 448 pixels
    // need 554 at first; at spacing 3 they need 437, and the loop ends with the dots still at 8.
    while (count * size + (count - 1) * spacing > room && size > 4) {
        if (spacing > 2)
            --spacing;
        else
            --size;
    }
    m_pageDots->layout()->setSpacing(spacing);
    for (QFrame *dot : std::as_const(m_dots)) {
        if (dot->width() == size)
            continue;
        dot->setFixedSize(size, size);
        // The radius follows the size so that a smaller dot stays round.
        dot->setStyleSheet(u"border-radius: %1px;"_s.arg(size / 2));
    }
}

// A long name is shortened in the middle, so that its extension and the close button stay in sight.
void ImageViewerDialog::showImageName()
{
    const QString name = imageDisplayName(m_imagePaths.value(m_currentIndex));
    const QMargins margins = m_topBar->layout()->contentsMargins();
    // Computed from the dialog's width, because the label's own width is not up to date until the
    // layout has run.
    const int available = width() - margins.left() - margins.right() - m_topBar->layout()->spacing()
        - m_topBar->findChild<QToolButton *>(u"closeButton"_s)->sizeHint().width();
    m_nameLabel->setText(m_nameLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(available, 0)));
}

void ImageViewerDialog::showCurrentImage()
{
    const QString name = imageDisplayName(m_imagePaths.value(m_currentIndex));
    const qsizetype count = m_imagePaths.size();
    m_nameLabel->setToolTip(name);
    m_view->setAccessibleName(name);
    setWindowTitle(name);
    showImageName();
    // Counts from 1 for the reader; an empty list reads "0 de 0".
    m_positionLabel->setText(u"%1 de %2"_s.arg(count == 0 ? 0 : m_currentIndex + 1).arg(count));

    const bool paging = count >= 2;
    m_previousButton->setVisible(paging && m_currentIndex > 0);
    m_nextButton->setVisible(paging && m_currentIndex < count - 1);
    for (qsizetype index = 0; index < m_dots.size(); ++index) {
        QFrame *dot = m_dots[index];
        dot->setProperty("current", index == m_currentIndex);
        // The style sheet selects on the "current" property, and a changed property takes effect
        // only once the widget is polished again.
        dot->style()->unpolish(dot);
        dot->style()->polish(dot);
    }
    loadCurrentImage();
}

// The file is decoded on a worker thread so that paging through large screenshots never
// stalls the window; only the newest request is shown.
void ImageViewerDialog::loadCurrentImage()
{
    // Cleared at once so that the previous image is not painted under the new name. A null image
    // that is not marked broken means loading, and paintView then draws nothing.
    m_image = QImage();
    m_imageBroken = false;
    m_view->setProperty("imageState", u"loading"_s);
    m_view->update();

    const QString path = m_imagePaths.value(m_currentIndex);
    // QPromise cannot be copied; the shared pointer keeps the lambda copyable and the promise
    // alive until the worker is done.
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    // Captures the path by value and not the dialog, so the read may outlast the dialog.
    QThreadPool::globalInstance()->start([promise, path] {
        promise->addResult(readImage(path));
        promise->finish();
    });
    // The watcher lets go of the previous future here. If the user pages on during a slow decode,
    // that worker still runs to its end, but its result no longer reaches onImageLoaded.
    m_imageLoad.setFuture(future);
}

void ImageViewerDialog::onImageLoaded()
{
    const QFuture<QImage> future = m_imageLoad.future();
    // A future can finish without a result, and result() must not be called then; that case counts
    // as a broken image.
    m_image = future.resultCount() > 0 ? future.result() : QImage();
    m_imageBroken = m_image.isNull();
    m_view->setProperty("imageState", m_imageBroken ? u"broken"_s : u"loaded"_s);
    m_view->update();
}

void ImageViewerDialog::paintView()
{
    QPainter painter(m_view);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything below is laid out in plain view coordinates; zoom and panning come from this
    // transform alone.
    painter.setTransform(m_viewTransform);
    const QRectF area(m_view->rect());
    if (!m_image.isNull()) {
        // Fits the image into the view at its own proportions, enlarging small ones too: 1600 x
        // 1000 in a view of 800 x 600 becomes 800 x 500, centred with 50 free above and below.
        QRectF target(QPointF(), QSizeF(m_image.size()).scaled(area.size(), Qt::KeepAspectRatio));
        target.moveCenter(area.center());
        painter.drawImage(target, m_image);
    } else if (m_imageBroken) {
        // Built on first use, when the application needed for pixmaps exists, and then kept.
        // Unlike an image it is drawn at its own size, not fitted.
        static const QPixmap broken = brokenImagePixmap();
        QRectF target(QPointF(), QSizeF(broken.size()));
        target.moveCenter(area.center());
        painter.setOpacity(brokenIconOpacity);
        painter.drawPixmap(target, broken, QRectF(broken.rect()));
    }
}

bool ImageViewerDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint:
        paintView();
        return true;
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // A usual wheel notch reports 120, so one notch is one zoom step, and 60 from a finer
        // wheel gives the square root of it, about 1.095. A purely sideways turn gives factor 1.
        zoomAround(std::pow(zoomStepFactor, wheel->angleDelta().y() / 120.0), wheel->position());
        return true;
    }
    case QEvent::NativeGesture: {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() != Qt::ZoomNativeGesture)
            return false;
        // The gesture reports the change since its last event: 0.1 means 10 % larger.
        zoomAround(1.0 + gesture->value(), gesture->position());
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_dragging = true;
        m_dragStart = mouse->position();
        m_view->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_dragging)
            return false;
        const QPointF delta = mouse->position() - m_dragStart;
        // Moves on with each event, so every delta is just the latest step. When a drag has hit
        // the edge, turning back moves the image at once.
        m_dragStart = mouse->position();
        // Multiplied on the right, the translation applies after the scale, so the image follows
        // the pointer pixel for pixel at any zoom.
        setViewTransform(m_viewTransform * QTransform::fromTranslate(delta.x(), delta.y()));
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        m_view->setCursor(Qt::OpenHandCursor);
        return false;
    case QEvent::Resize:
        // The allowed offsets depend on the view's size, so the same transform is clamped anew: at
        // scale 2, -1000 becomes -800 when the width drops from 1000 to 800.
        setViewTransform(m_viewTransform);
        return false;
    default:
        return false;
    }
}

void ImageViewerDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layOutOverlays();
}

// Places the children by hand, since the overlays lie on top of the image and an ordinary layout
// would set them side by side.
void ImageViewerDialog::layOutOverlays()
{
    const QRect area = rect();
    m_view->setGeometry(area);

    m_topBar->setGeometry(0, 0, area.width(), m_topBar->sizeHint().height());
    showImageName();

    m_pageDots->setGeometry(0, area.height() - dotsBarHeight, area.width(), dotsBarHeight);
    fitPageDots(area.width() - 2 * overlayMargin);

    const QSize panel = m_zoomPanel->sizeHint();
    // Asks isHidden, not isVisible, which is false for every child until the dialog itself is
    // shown. In a height of 800 the panel ends at 744 with dots and at 784 without.
    const int panelBottom = area.height() - overlayMargin - (m_pageDots->isHidden() ? 0 : dotsBarHeight);
    m_zoomPanel->setGeometry(area.width() - overlayMargin - panel.width(), panelBottom - panel.height(), panel.width(), panel.height());

    const int arrowTop = (area.height() - m_previousButton->height()) / 2;
    m_previousButton->move(overlayMargin, arrowTop);
    m_nextButton->move(area.width() - overlayMargin - m_nextButton->width(), arrowTop);

    // Keeps the overlays above the view; the arrows are raised last and so lie on top where
    // overlays overlap.
    for (QWidget *overlay : std::initializer_list<QWidget *>{m_topBar, m_pageDots, m_zoomPanel, m_previousButton, m_nextButton})
        overlay->raise();
}
