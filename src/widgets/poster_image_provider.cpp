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

QMutex g_lock;
QCache<QString, QImage> g_memory(160); // decoded posters, by URL and size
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

// Decodes at the smallest size that still covers the requested box.
QImage decode(const QByteArray &bytes, const QSize &requested)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    if (original.isValid() && requested.width() > 0 && requested.height() > 0) {
        const double scale = std::max(double(requested.width()) / original.width(),
                                      double(requested.height()) / original.height());
        if (scale < 1.0)
            reader.setScaledSize((QSizeF(original) * scale).toSize().expandedTo(QSize(1, 1)));
    }
    return reader.read();
}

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
        QNetworkRequest request{QUrl(_url)};
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(15'000);
        _reply = network().get(request);
        connect(_reply, &QNetworkReply::finished, this, &PosterResponse::onFinished);
        // A poster larger than any image the client accepts is ended as soon
        // as its declared length or its arrived bytes show it.
        connect(_reply, &QNetworkReply::metaDataChanged, this, &PosterResponse::checkSize);
        connect(_reply, &QNetworkReply::readyRead, this, &PosterResponse::checkSize);
    }

    ~PosterResponse() override
    {
        if (_reply)
            _reply->deleteLater();
    }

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
        // scrolled away). An abort here races the transport thread's own
        // report of the closed connection, which then arrives as a second
        // error with a warning; a reply deleted unread ends quietly.
        if (!_reply)
            return;
        _reply->disconnect(this);
        _reply->deleteLater();
        _reply = nullptr;
        QMetaObject::invokeMethod(this, &QQuickImageResponse::finished, Qt::QueuedConnection);
    }

private:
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
        const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (_tooLarge) {
            _error = QStringLiteral("image larger than %1 bytes").arg(kMaxImageBytes);
        } else if (_reply->error() == QNetworkReply::OperationCanceledError && status == 0) {
            _error = QStringLiteral("canceled");
        } else if (status != 0 && (status < 200 || status > 299)) {
            _error = QStringLiteral("HTTP %1").arg(status);
        } else if (_reply->error() != QNetworkReply::NoError) {
            _error = _reply->errorString();
        } else {
            _image = decode(_reply->readAll(), _requested);
            if (_image.isNull())
                _error = QStringLiteral("undecodable image");
        }
        {
            QMutexLocker lock(&g_lock);
            if (_error.isEmpty()) {
                g_errors.remove(_id);
                g_memory.insert(memoryKey(_url, _requested), new QImage(_image),
                                std::max<qsizetype>(1, _image.sizeInBytes() / (256 * 1024)));
            } else {
                g_errors.insert(_id, _error);
            }
        }
        if (!_error.isEmpty()) {
            _image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            _image.fill(Qt::transparent);
        }
        _reply->deleteLater();
        _reply = nullptr;
        emit finished();
    }

    QString _id;
    QString _url;
    QSize _requested;
    QPointer<QNetworkReply> _reply;
    QImage _image;
    QString _error;
    bool _tooLarge = false;
};

} // namespace

PosterImageProvider::PosterImageProvider(QString diskCacheDirectory)
    : _diskDir(std::move(diskCacheDirectory))
{
    QMutexLocker lock(&g_lock);
    g_diskDir = _diskDir;
    g_memory.setMaxCost(160);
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
