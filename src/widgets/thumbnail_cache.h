#pragma once

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QThreadPool>

#include <optional>

// Screenshots decoded at thumbnail size on pool threads, kept by path and modification time: a
// card with dozens of full-screen captures opens without decoding them on the user-interface
// thread, and a file rewritten since is decoded again.
class ThumbnailCache : public QObject {
    Q_OBJECT

public:
    // Thumbnails are decoded to cover this box; tiles scale them down from there.
    static constexpr QSize decodeSize{384, 296};

    static ThumbnailCache &instance();

    enum class State { loading, ready, broken };
    struct Thumbnail {
        State state = State::loading;
        QPixmap pixmap; // set when ready
    };

    // The thumbnail when known; otherwise starts decoding it (once) and answers loading, and
    // thumbnailReady follows with the same path.
    Thumbnail thumbnail(const QString &path);

    // Decodes one file to the thumbnail box; a null image when it cannot be read or decoded.
    static QImage decode(const QString &path);

Q_SIGNALS:
    void thumbnailReady(const QString &path);

private:
    explicit ThumbnailCache(QObject *parent = nullptr);
    static QString keyFor(const QString &path, const QDateTime &modified);
    void store(const QString &path, const QString &key, const QImage &image);

    QThreadPool m_pool;
    QCache<QString, Thumbnail> m_thumbnails; // cost: kilobytes of pixels
    QSet<QString> m_pending;                // keys being decoded
};
