#pragma once

#include <QAbstractButton>
#include <QPixmap>

// One clickable screenshot: the image cropped to fill the tile, a grey tile with a broken-image
// icon when the file cannot be shown, and optionally the file name on a dark strip along the
// bottom edge. The image comes from the thumbnail cache, decoded away from this thread.
class ThumbnailTile : public QAbstractButton {
    Q_OBJECT

public:
    ThumbnailTile(QString imagePath, bool showName, QWidget *parent = nullptr);

    const QString &imagePath() const { return m_imagePath; }
    // "loading", "ready" or "broken" (for tests and accessibility tools).
    QString imageState() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onThumbnailReady(const QString &path);
    void paintName(QPainter &painter);
    // The thumbnail cropped, rounded and scaled to this tile once, so a redraw only copies it.
    const QPixmap &renderedFor(const QPixmap &thumbnail);

    QString m_imagePath;
    bool m_showName;
    QPixmap m_rendered;
    qint64 m_renderedFrom = 0;
};
