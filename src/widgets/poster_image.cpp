#include "widgets/poster_image.h"

#include "core/timing.h"
#include "core/web_address.h"
#include "widgets/poster_image_provider.h"

#include <QSet>

namespace {
// Addresses whose posters could not be had in this run (both tries failed,
// or the service said they are gone). Another card showing one, or the same
// card scrolled back into view, shows the fallback without asking again;
// a cleaning of the caches gives them their tries back.
QSet<QString> &givenUp()
{
    static QSet<QString> urls;
    static const bool forgetOnCleaning = [] {
        QObject::connect(&PosterCacheEpoch::instance(), &PosterCacheEpoch::advanced, [] { urls.clear(); });
        return true;
    }();
    Q_UNUSED(forgetOnCleaning);
    return urls;
}
} // namespace

PosterImageState::PosterImageState(QObject *parent)
    : QObject(parent)
{
    _retryTimer.setSingleShot(true);
    connect(&_retryTimer, &QTimer::timeout, this, [this] {
        if (_imageUrl != _retryUrl)
            return;
        _retryCount = 1;
        _retryPending = false;
        _failed = false;
        emit stateChanged();
    });
    // After a cache cleaning the poster is loaded again, from the start.
    connect(&PosterCacheEpoch::instance(), &PosterCacheEpoch::advanced, this, [this] {
        // Whichever hears of the cleaning first forgets for all.
        givenUp().clear();
        _resetTries();
        emit stateChanged();
    });
}

void PosterImageState::_resetTries()
{
    _retryTimer.stop();
    _retryCount = 0;
    _retryPending = false;
    _failed = false;
}

void PosterImageState::setImageUrl(const QString &url)
{
    if (url == _imageUrl)
        return;
    _imageUrl = url;
    // Done before the signals, so that handlers read the new address with a fresh state.
    _resetTries();
    emit imageUrlChanged();
    emit stateChanged();
}

bool PosterImageState::validRemoteUrl(const QString &url)
{
    return web::parse(url).has_value();
}

bool PosterImageState::isPermanentHttpFailure(const QString &errorText)
{
    const QString lower = errorText.toLower();
    // Matched in lower case, so the provider's "HTTP 404" counts as permanent, while "HTTP 500"
    // gets a retry.
    for (const char *f : {"statuscode: 404", "status code: 404", "http 404", "statuscode: 410", "status code: 410", "http 410"}) {
        if (lower.contains(QLatin1String(f)))
            return true;
    }
    return false;
}

bool PosterImageState::fallback() const
{
    return !validRemoteUrl(_imageUrl.trimmed()) || _failed || givenUp().contains(_imageUrl.trimmed());
}

QString PosterImageState::source() const
{
    if (fallback() || _retryPending)
        return {};
    // The retry count is part of the id, so the second try has a different source and the image
    // element loads again instead of keeping the failed result.
    return QStringLiteral("image://poster/") + PosterImageProvider::idFor(_imageUrl.trimmed(), _retryCount);
}

bool PosterImageState::scheduleRetry(const QString &errorText)
{
    // One retry per address: the first passing failure returns true, and a failure of that retry
    // finds the count at 1 and returns false, which leads to the fallback.
    if (_retryCount >= 1 || _retryPending || isPermanentHttpFailure(errorText))
        return false;
    _retryPending = true;
    _retryUrl = _imageUrl;
    _retryTimer.start(timing::scaled(timing::posterRetryDelay));
    return true;
}

bool PosterImageState::sourceFailed() const
{
    // Looked up by the current try's id, so an error left by the first try does not make the retry
    // look failed.
    return !PosterImageProvider::lastError(PosterImageProvider::idFor(_imageUrl.trimmed(), _retryCount)).isEmpty();
}

void PosterImageState::loadFailed(const QString &errorText)
{
    const QString text = errorText.isEmpty()
        ? PosterImageProvider::lastError(PosterImageProvider::idFor(_imageUrl.trimmed(), _retryCount))
        : errorText;
    if (!scheduleRetry(text)) {
        _failed = true;
        givenUp().insert(_imageUrl.trimmed());
    }
    // The view reports a failure from inside its own source change when the
    // failed picture comes from its cache at once; the new source follows
    // once that change is done.
    QMetaObject::invokeMethod(this, &PosterImageState::stateChanged, Qt::QueuedConnection);
}
