#include "widgets/poster_image_provider.h"

#include "core/http_client.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QThread>
#include <QCache>
#include <QDir>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <atomic>
#include <memory>

namespace {

// Decoded posters by URL and size, their cost in bytes.
constexpr qsizetype kMemoryBudgetBytes = 24 * 1024 * 1024;
QMutex g_lock;
QCache<QString, QImage> g_memory(kMemoryBudgetBytes);
QHash<QString, QString> g_errors;
std::atomic<int> g_diskGeneration{0};
QString g_diskDir;

// One network stack per loader thread: QNetworkAccessManager must be used on
// the thread that created it. It goes when its thread finishes, while Qt is
// still up; the main thread's (only tests load there) lives until exit.
struct ThreadNetwork
{
    QNetworkAccessManager *network = nullptr;
    QNetworkDiskCache *cache = nullptr;
    int generation = -1;
};
thread_local ThreadNetwork t_network;

QNetworkAccessManager &network()
{
    if (!t_network.network) {
        t_network.network = new QNetworkAccessManager;
        t_network.cache = new QNetworkDiskCache(t_network.network);
        t_network.cache->setCacheDirectory(g_diskDir);
        t_network.cache->setMaximumCacheSize(256LL * 1024 * 1024);
        t_network.network->setCache(t_network.cache);
        t_network.generation = g_diskGeneration;
        QThread *thread = QThread::currentThread();
        if (QCoreApplication::instance() && thread != QCoreApplication::instance()->thread()) {
            QObject::connect(
                thread, &QThread::finished, t_network.network,
                [] {
                    delete t_network.network;
                    t_network = ThreadNetwork{};
                },
                Qt::DirectConnection);
        }
    }
    if (t_network.generation != g_diskGeneration) {
        t_network.cache->clear();
        t_network.generation = g_diskGeneration;
    }
    return *t_network.network;
}

QString memoryKey(const QString &url, const QSize &size)
{
    return url + QStringLiteral("@%1x%2").arg(size.width()).arg(size.height());
}

// Decodes to exactly the box it is drawn in: scaled to cover the box, then
// cropped to it around the centre, as the image element would crop it. A
// poster smaller than the box is cropped to the box's shape, not enlarged.
QImage decode(const QByteArray &bytes, const QSize &requested)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    if (original.isValid() && !original.isEmpty() && requested.width() > 0 && requested.height() > 0) {
        const double scale = std::max(double(requested.width()) / original.width(),
                                      double(requested.height()) / original.height());
        if (scale < 1.0) {
            const QSize scaled = (QSizeF(original) * scale).toSize().expandedTo(requested);
            reader.setScaledSize(scaled);
            reader.setScaledClipRect(QRect(QPoint((scaled.width() - requested.width()) / 2,
                                                  (scaled.height() - requested.height()) / 2),
                                           requested));
        } else {
            const QSize box = (QSizeF(requested) / scale).toSize().boundedTo(original).expandedTo(QSize(1, 1));
            reader.setClipRect(QRect(QPoint((original.width() - box.width()) / 2, (original.height() - box.height()) / 2),
                                     box));
        }
    }
    return reader.read();
}

// One download of a poster, shared by every response that wants the same
// address while it runs (a grid often asks twice within milliseconds). It
// lives on the loader thread with its network stack and goes when its last
// response has its answer or no longer wants one.
class PosterFetch : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        QByteArray bytes;
        QString error; // "" when bytes hold the poster
    };

    // The running fetch of the address, or a new one.
    static PosterFetch *forUrl(const QString &url)
    {
        PosterFetch *&fetch = running()[url];
        if (!fetch)
            fetch = new PosterFetch(url);
        return fetch;
    }

    void subscribe() { ++_wanted; }
    // A response no longer wants the answer; the last one ends the download.
    void unsubscribe()
    {
        if (--_wanted > 0 || _done)
            return;
        running().remove(_url);
        if (_reply) {
            _reply->disconnect(this);
            // An abort races the transport's own report of the closed
            // connection, which then arrives as a second error with a
            // warning; a reply deleted unread ends quietly.
            _reply->deleteLater();
            _reply = nullptr;
        }
        deleteLater();
    }

signals:
    void finished(const PosterFetch::Outcome &outcome);

private:
    explicit PosterFetch(const QString &url)
        : _url(url)
    {
        QNetworkRequest request{QUrl(url)};
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(15'000);
        _reply = network().get(request);
        connect(_reply, &QNetworkReply::finished, this, &PosterFetch::onFinished);
        // A poster larger than any image the client accepts is ended as soon
        // as its declared length or its arrived bytes show it.
        connect(_reply, &QNetworkReply::metaDataChanged, this, &PosterFetch::checkSize);
        connect(_reply, &QNetworkReply::readyRead, this, &PosterFetch::checkSize);
    }

    static QHash<QString, PosterFetch *> &running()
    {
        thread_local QHash<QString, PosterFetch *> fetches;
        return fetches;
    }

    void checkSize()
    {
        if (!_reply || _tooLarge)
            return;
        const QVariant declared = _reply->header(QNetworkRequest::ContentLengthHeader);
        if ((declared.isValid() && declared.toLongLong() > kMaxImageBytes) || _reply->bytesAvailable() > kMaxImageBytes) {
            _tooLarge = true;
            if (_reply->error() == QNetworkReply::NoError)
                _reply->abort();
        }
    }

    void onFinished()
    {
        Outcome outcome;
        const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (_tooLarge)
            outcome.error = QStringLiteral("image larger than %1 bytes").arg(kMaxImageBytes);
        else if (_reply->error() == QNetworkReply::OperationCanceledError && status == 0)
            outcome.error = QStringLiteral("canceled");
        else if (status != 0 && (status < 200 || status > 299))
            outcome.error = QStringLiteral("HTTP %1").arg(status);
        else if (_reply->error() != QNetworkReply::NoError)
            outcome.error = _reply->errorString();
        else
            outcome.bytes = _reply->readAll();
        _reply->deleteLater();
        _reply = nullptr;
        _done = true;
        running().remove(_url);
        emit finished(outcome);
        deleteLater();
    }

    QString _url;
    QPointer<QNetworkReply> _reply;
    int _wanted = 0;
    bool _tooLarge = false;
    bool _done = false;
};

class PosterResponse : public QQuickImageResponse
{
public:
    PosterResponse(const QString &id, const QSize &requested)
        : _id(id)
        , _url(PosterImageProvider::urlOf(id))
        , _requested(requested)
    {
        {
            QMutexLocker lock(&g_lock);
            if (QImage *cached = g_memory.object(memoryKey(_url, requested))) {
                _image = *cached;
                QMetaObject::invokeMethod(this, &QQuickImageResponse::finished, Qt::QueuedConnection);
                return;
            }
        }
        _fetch = PosterFetch::forUrl(_url);
        _fetch->subscribe();
        connect(_fetch, &PosterFetch::finished, this, &PosterResponse::onFetched);
    }

    ~PosterResponse() override { release(); }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(_image);
    }
    // A poster that cannot be had is an expected outcome the view answers
    // with a retry or the fallback picture: the response hands back an empty
    // transparent pixel instead of an error, so the image element does not
    // warn, and the reason waits in lastError() for the view to read.
    QString errorString() const override { return {}; }
    void cancel() override
    {
        // The image element no longer wants the poster (it was resized or
        // scrolled away).
        if (!_fetch)
            return;
        release();
        QMetaObject::invokeMethod(this, &QQuickImageResponse::finished, Qt::QueuedConnection);
    }

private:
    void release()
    {
        if (!_fetch)
            return;
        _fetch->disconnect(this);
        _fetch->unsubscribe();
        _fetch = nullptr;
    }

    void onFetched(const PosterFetch::Outcome &outcome)
    {
        _fetch->disconnect(this);
        _fetch = nullptr;
        QString error = outcome.error;
        if (error.isEmpty()) {
            _image = decode(outcome.bytes, _requested);
            if (_image.isNull())
                error = QStringLiteral("undecodable image");
        }
        {
            QMutexLocker lock(&g_lock);
            if (error.isEmpty()) {
                g_errors.remove(_id);
                g_memory.insert(memoryKey(_url, _requested), new QImage(_image),
                                std::max<qsizetype>(1, _image.sizeInBytes()));
            } else {
                g_errors.insert(_id, error);
            }
        }
        if (!error.isEmpty()) {
            _image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            _image.fill(Qt::transparent);
        }
        emit finished();
    }

    QString _id;
    QString _url;
    QSize _requested;
    QPointer<PosterFetch> _fetch;
    QImage _image;
};

} // namespace

PosterImageProvider::PosterImageProvider(QString diskCacheDirectory)
    : _diskDir(std::move(diskCacheDirectory))
{
    QMutexLocker lock(&g_lock);
    g_diskDir = _diskDir;
    g_memory.setMaxCost(kMemoryBudgetBytes);
}

QString PosterImageProvider::diskCacheDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("posters"));
}

QQuickImageResponse *PosterImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    return new PosterResponse(id, requestedSize);
}

namespace {
std::atomic<int> g_epoch{0};
}

PosterCacheEpoch &PosterCacheEpoch::instance()
{
    static PosterCacheEpoch epoch;
    return epoch;
}

int PosterCacheEpoch::value()
{
    return g_epoch.load();
}

void PosterCacheEpoch::advance()
{
    ++g_epoch;
    emit advanced();
}

QString PosterImageProvider::idFor(const QString &url, int attempt)
{
    return QString::fromLatin1(url.toUtf8().toPercentEncoding())
        + QStringLiteral("/%1/%2").arg(attempt).arg(PosterCacheEpoch::value());
}

QString PosterImageProvider::urlOf(const QString &id)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(id.section(QLatin1Char('/'), 0, 0).toLatin1()));
}

QString PosterImageProvider::lastError(const QString &id)
{
    QMutexLocker lock(&g_lock);
    return g_errors.value(id);
}

void PosterImageProvider::clearMemoryCache()
{
    {
        QMutexLocker lock(&g_lock);
        g_memory.clear();
    }
    PosterCacheEpoch::instance().advance();
}

void PosterImageProvider::clearDiskCache()
{
    // Each loader thread empties its cache before its next load.
    ++g_diskGeneration;
}

int PosterImageProvider::memoryCacheCount()
{
    QMutexLocker lock(&g_lock);
    return int(g_memory.count());
}

#include "poster_image_provider.moc"
