#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class ThumbnailTile;

// Screenshots in rows of a fixed number of tiles, each tile `aspectRatio` times as wide as high,
// `spacing` pixels apart. The grid does not scroll: it is as high as its rows need for the width
// it gets, so it grows inside a list or a scroll area.
class ThumbnailGrid : public QWidget {
    Q_OBJECT

public:
    struct Layout {
        int columns = 4;
        int spacing = 10;
        double aspectRatio = 1.3;
        bool showNames = false;
    };

    ThumbnailGrid(const QStringList &imagePaths, Layout layout, QWidget *parent = nullptr);

    const QStringList &imagePaths() const { return m_imagePaths; }
    QList<ThumbnailTile *> tiles() const { return m_tiles; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void thumbnailClicked(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize tileSize(int width) const;
    int rowCount() const;
    void placeTiles();

    QStringList m_imagePaths;
    Layout m_layout;
    QList<ThumbnailTile *> m_tiles;
};
