#pragma once

#include "platform/platform_flavor.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QImage>
#include <QStringList>
#include <QTransform>

class QFrame;
class QLabel;
class QToolButton;

// The modal dialog that shows evidence screenshots one at a time, with zoom and paging. It reads
// the image files and nothing else. The view transform (scale and translation of the image
// view) changes by the zoom buttons and by the wheel, pinch and drag gestures in the view, all
// limited to scales from 1.0 to 5.0; every change passes through onTransformationChanged.
class ImageViewerDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr double zoomStepFactor = 1.2;
    static constexpr double minimumScale = 1.0;
    static constexpr double maximumScale = 5.0;

    ImageViewerDialog(const QStringList &imagePaths, int initialIndex, QWidget *parent = nullptr);

    int currentIndex() const { return m_currentIndex; }
    double currentScale() const { return m_currentScale; }
    QTransform viewTransform() const { return m_viewTransform; }
    // Sets the view transform as a gesture in the view would: the scale is kept within the
    // limits and the image keeps covering the view.
    void setViewTransform(const QTransform &transform);

    void nextImage();
    void previousImage();
    void zoomIn();
    void zoomOut();
    void resetZoom();

    // The name shown for an image: on Windows the part after the last back-slash, elsewhere
    // the part after the last slash; a path without that separator is shown whole.
    static QString imageDisplayName(const QString &path);
    // The largest scale factor on any axis of a transform.
    static double maxAxisScale(const QTransform &transform);
    // The scale as the zoom panel shows it: percent truncated towards zero, then "%".
    static QString percentText(double scale);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildTopBar();
    QFrame *buildZoomPanel();
    QWidget *buildPageDots();
    QToolButton *buildIconButton(const QString &objectName, const QString &toolTip, const QIcon &icon);

    void onTransformationChanged();
    void applyTransform(const QTransform &transform);
    void zoomBy(double factor);
    void zoomAround(double factor, const QPointF &focus);
    QTransform keptInView(const QTransform &transform) const;
    void showCurrentImage();
    void showImageName();
    void fitPageDots(int room);
    void loadCurrentImage();
    void onImageLoaded();
    void paintView();
    void layOutOverlays();

    const QStringList m_imagePaths;
    int m_currentIndex = 0;
    QTransform m_viewTransform;
    double m_currentScale = 1.0;

    QImage m_image;
    bool m_imageBroken = false;
    QFutureWatcher<QImage> m_imageLoad;
    QPointF m_dragStart;
    bool m_dragging = false;

    QWidget *m_view = nullptr;
    QWidget *m_topBar = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_positionLabel = nullptr;
    QFrame *m_zoomPanel = nullptr;
    QLabel *m_percentLabel = nullptr;
    QToolButton *m_previousButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QWidget *m_pageDots = nullptr;
    QList<QFrame *> m_dots;
};
