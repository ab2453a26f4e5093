/*
 * Runs the version check and keeps its outcome for QML. check() needs attach() to have supplied
 * the API. It stores the result, signals it, and for a forced update stays suspended until
 * closeRequired() emits requiredClosed, so whoever awaits check() is held while the dialog is
 * open. The dialog's text, action and label are worked out from the stored result on each read.
 */
#include "screens/settings/update_notice.h"

#include "core/build_config.h"
#include "core/url_opener.h"
#include "models/api_errors.h"
#include "services/catalogue/download_link_service.h"
#include "services/catalogue/streaming_api.h"

#include <qcorosignal.h>

UpdateNotice::UpdateNotice(QObject *parent)
    : QObject(parent)
    , _clientVersion(BuildConfig::appVersion())
    , _buildNumber(BuildConfig::buildNumber())
    , _downloadLinks(DownloadLinkService::resolve())
{
}

UpdateNotice::~UpdateNotice()
{
    _life.end();
}

void UpdateNotice::attach(StreamingApi &api, UrlOpener &opener)
{
    _api = &api;
    _opener = &opener;
}

void UpdateNotice::setClientVersion(QString version, QString build)
{
    _clientVersion = std::move(version);
    _buildNumber = std::move(build);
}

QStringList UpdateNotice::downloadLinks() const
{
    QStringList out;
    for (const QUrl &u : _downloadLinks)
        out << u.toString();
    return out;
}

QString UpdateNotice::requiredText() const
{
    if (!_update)
        return {};
    QStringList lines{QStringLiteral("当前版本：") + _update->currentVersion,
                      QStringLiteral("最新版本：") + _update->latestVersion};
    if (!_update->updateMessage.isEmpty())
        lines << _update->updateMessage;
    return lines.join(QLatin1Char('\n'));
}

UpdateNotice::RequiredAction UpdateNotice::requiredAction() const
{
    // Uses the same sources as closeRequired(), so the label promises a page only when there is an
    // address to open.
    if (!_downloadLinks.isEmpty() || (_update && !_update->downloadUrl.isEmpty()))
        return OpenDownloadPage;
    return Acknowledge;
}

QString UpdateNotice::requiredActionLabel() const
{
    return requiredAction() == OpenDownloadPage ? QStringLiteral("打开下载页") : QStringLiteral("知道了");
}

QCoro::Task<> UpdateNotice::check()
{
    if (!_api)
        co_return;
    // The token can still be read after this object is gone; the destructor ends it, and no member
    // may be touched after the await without testing it.
    const auto alive = _life.token();
    VersionCheckResult result;
    try {
        result = co_await VersionService(*_api, _clientVersion, _buildNumber).check();
    } catch (const ApiVersionMismatchException &) {
        throw;
    } catch (...) {
        if (alive)
            emit checked(false);
        co_return;
    }
    if (!alive)
        co_return;
    // The new values are stored before the signals go out, because handlers read them back through
    // the getters.
    _update = result.update;
    _serverChanged = result.serverChanged;
    _downloadLinks = DownloadLinkService::resolve(result.support);
    emit resultChanged();
    emit checked(true);
    if (_update && _update->forceUpdate) {
        _requiredVisible = true;
        emit requiredChanged();
        co_await qCoro(this, &UpdateNotice::requiredClosed);
    }
}

void UpdateNotice::closeRequired()
{
    if (!_requiredVisible)
        return;
    // Cleared first, so a second call returns early and cannot open the page twice. requiredClosed
    // comes last because it resumes check().
    _requiredVisible = false;
    emit requiredChanged();
    if (requiredAction() == OpenDownloadPage && _opener) {
        if (!_downloadLinks.isEmpty())
            _opener->open(_downloadLinks.first().toString());
        else if (_update && !_update->downloadUrl.isEmpty())
            _opener->open(_update->downloadUrl);
    }
    emit requiredClosed();
}
