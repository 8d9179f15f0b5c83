#include "widgets/thumbnail_cache.h"

#include "platform/workspace_entry.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>

using namespace Qt::StringLiterals;

namespace {
constexpr int cacheKilobytes = 96 * 1024;
} // namespace

ThumbnailCache &ThumbnailCache::instance()
{
    static ThumbnailCache *cache = new ThumbnailCache; // lives as long as the application
    return *cache;
}

ThumbnailCache::ThumbnailCache(QObject *parent) : QObject(parent), m_thumbnails(cacheKilobytes)
{
    // One core stays free for the window and the running scripts.
    m_pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount() - 1));
    // Decoding yields to the window's own thread when the two compete for a core.
    m_pool.setThreadPriority(QThread::LowPriority);
}

QString ThumbnailCache::keyFor(const QString &path, const QDateTime &modified)
{
    return path + u'\n' + QString::number(modified.toMSecsSinceEpoch());
}

QImage ThumbnailCache::decode(const QString &path)
{
    // The pool has few threads: a FIFO named like an image would hold one for good.
    if (WorkspaceEntry::kindOf(path) != WorkspaceEntry::Kind::file)
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid()) {
        // JPEG decodes straight at the smaller size; other formats are scaled after decoding.
        const QSize scaled = full.scaled(decodeSize, Qt::KeepAspectRatioByExpanding);
        if (scaled.width() < full.width())
            reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > decodeSize.width() * 2 || image.height() > decodeSize.height() * 2)
        image = image.scaled(decodeSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image;
}

ThumbnailCache::Thumbnail ThumbnailCache::thumbnail(const QString &path)
{
    const QString key = keyFor(path, QFileInfo(path).lastModified());
    if (const Thumbnail *known = m_thumbnails.object(key))
        return *known;
    if (!m_pending.contains(key)) {
        m_pending.insert(key);
        // The cache lives as long as the application, so the answer always has somewhere to go.
        m_pool.start([this, path, key] {
            const QImage image = decode(path);
            QMetaObject::invokeMethod(this, [this, path, key, image] { store(path, key, image); }, Qt::QueuedConnection);
        });
    }
    return {};
}

void ThumbnailCache::store(const QString &path, const QString &key, const QImage &image)
{
    m_pending.remove(key);
    auto *entry = new Thumbnail;
    entry->state = image.isNull() ? State::broken : State::ready;
    if (!image.isNull())
        entry->pixmap = QPixmap::fromImage(image);
    const qint64 kilobytes = image.isNull() ? 1 : qMax<qint64>(1, image.sizeInBytes() / 1024);
    m_thumbnails.insert(key, entry, kilobytes);
    Q_EMIT thumbnailReady(path);
}
