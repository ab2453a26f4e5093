#pragma once

#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QString>

// Counts the cleanings of the poster caches. Every poster id carries the
// count, so a cleaning makes each poster on screen load again instead of
// staying in the image element's own cache.
class PosterCacheEpoch : public QObject
{
    Q_OBJECT
public:
    static PosterCacheEpoch &instance();
    static int value();
    // Called on the user-interface thread.
    void advance();

signals:
    void advanced();
};

// Loads posters for QML ("image://poster/<id>") through a disk cache, decodes
// them at the size they are drawn and keeps decoded images in memory. Loads
// run on the image loader's thread; the network objects live there too.
class PosterImageProvider : public QQuickAsyncImageProvider
{
public:
    explicit PosterImageProvider(QString diskCacheDirectory);

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The id for a URL and its attempt number, and back.
    static QString idFor(const QString &url, int attempt);
    static QString urlOf(const QString &id);
    // The last failure text of an id ("HTTP 404", a transport text), or "".
    static QString lastError(const QString &id);

    // Cache maintenance; safe from the user-interface thread.
    static void clearMemoryCache();
    static void clearDiskCache();
    static int memoryCacheCount();

    static QString diskCacheDirectory();

private:
    QString _diskDir;
};
