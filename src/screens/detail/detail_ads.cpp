/*
 * Fills the detail screen's advertisement slots from the ad service and runs the pre-roll
 * countdown. select() and the service's pack changes both go through _choose(), which fills empty
 * slots and leaves filled ones alone, so an advertisement already on screen is not swapped.
 * startPreroll() starts a repeating timer, and the countdown leaves through finishPreRoll(),
 * whether the ticks ran out or it was ended early. The pre-roll's advertisement doubles as the
 * pause advertisement.
 */
#include "screens/detail/detail_ads.h"

#include "core/timing.h"
#include "services/ads/ad_service.h"

#include <QUrl>

DetailAds::DetailAds(QObject *parent)
    : QObject(parent)
{
    connect(&_prerollTimer, &QTimer::timeout, this, &DetailAds::_tick);
}

DetailAds::~DetailAds()
{
    _prerollTimer.stop();
    if (_ads)
        disconnect(_ads, nullptr, this, nullptr);
}

void DetailAds::setService(AdService *ads, bool portraitSource)
{
    // The previous service is let go first, so that its later pack changes no longer fill slots
    // here. Null only detaches.
    if (_ads)
        disconnect(_ads, nullptr, this, nullptr);
    _ads = ads;
    _portraitSource = portraitSource;
    if (_ads)
        connect(_ads, &AdService::changed, this, &DetailAds::_onPackChanged);
}

void DetailAds::select()
{
    const QString before = _record();
    _choose();
    if (_record() != before)
        emit changed();
}

void DetailAds::_choose()
{
    if (!_ads)
        return;
    if (!_prerollAd) {
        const QList<AdItem> picked = _ads->pick(AdGroup::preroll, 1);
        if (!picked.isEmpty())
            _prerollAd = picked.first();
    }
    const QList<AdItem> posters = _ads->pick(AdGroup::poster, 2);
    if (!posters.isEmpty() && !_portraitSource && !_likesPosterAd)
        _likesPosterAd = posters.first();
    if (!_sidePosterAd) {
        // The related videos' poster is barred by its mark, so that the side card does not repeat
        // it.
        const QStringList exclude = _likesPosterAd ? QStringList{_likesPosterAd->mark} : QStringList{};
        const QList<AdItem> picked = _ads->pick(AdGroup::poster, 1, exclude);
        if (!picked.isEmpty())
            _sidePosterAd = picked.first();
    }
    if (!_bannerAd) {
        const QList<AdItem> picked = _ads->pick(AdGroup::banner, 1);
        if (!picked.isEmpty())
            _bannerAd = picked.first();
    }
    if (_textAds.isEmpty())
        _textAds = _ads->pick(AdGroup::text, 12);
}

// Slots go from empty to filled and never back, so comparing the marks and the number of text
// lines before and after _choose() shows whether anything was added.
QString DetailAds::_record() const
{
    const auto mark = [](const std::optional<AdItem> &ad) { return ad ? ad->mark : QString(); };
    return QStringList{mark(_prerollAd), mark(_likesPosterAd), mark(_sidePosterAd), mark(_bannerAd),
                       QString::number(_textAds.size())}
        .join(QLatin1Char('|'));
}

void DetailAds::_onPackChanged()
{
    const QString before = _record();
    const bool hadLikesAd = _likesPosterAd.has_value();
    _choose();
    if (_record() == before)
        return;
    emit changed();
    // prerollShown and pauseAdShown also depend on the pre-roll's advertisement being there, so a
    // pack that brings it has to refresh both.
    emit prerollChanged();
    emit pauseAdShownChanged();
    if (hadLikesAd != _likesPosterAd.has_value())
        emit likesAdChanged();
}

QString DetailAds::imageOf(const std::optional<AdItem> &ad)
{
    return ad && ad->hasLocalImage() ? QUrl::fromLocalFile(ad->localPic).toString() : QString();
}

QStringList DetailAds::textAds() const
{
    QStringList lines;
    // Keeps the order of _textAds, since openAd() takes a position in that list as its index.
    for (const AdItem &ad : _textAds)
        lines << (ad.title.isEmpty() ? ad.url : ad.title);
    return lines;
}

QString DetailAds::prerollText() const
{
    return _prerollSeconds >= 1 ? QStringLiteral("广告 %1s").arg(_prerollSeconds) : QString();
}

// ---- the pre-roll and the pause advertisement ------------------------------------------------

bool DetailAds::startPreroll()
{
    if (!_prerollAd || !_prerollAd->hasLocalImage())
        return false;
    _prerollSeconds = kPrerollSeconds;
    emit prerollChanged();
    _prerollTimer.start(timing::scaled(timing::prerollTick));
    return true;
}

void DetailAds::_tick()
{
    // From 10, nine ticks bring the number down to 1 and the tenth ends the countdown, so the
    // badge never shows 0.
    if (_prerollSeconds > 1) {
        --_prerollSeconds;
        emit prerollChanged();
        return;
    }
    finishPreRoll();
}

void DetailAds::finishPreRoll()
{
    _prerollTimer.stop();
    // At zero no countdown runs: a second call, say from a picture failing just after the last
    // tick, must not emit prerollFinished again.
    if (_prerollSeconds == 0)
        return;
    _prerollSeconds = 0;
    _prerollEnded = true;
    emit prerollChanged();
    emit prerollFinished();
}

void DetailAds::showPauseAd()
{
    if (countingDown() || !_prerollAd || !_prerollAd->hasLocalImage() || _pauseAdVisible)
        return;
    _pauseAdVisible = true;
    emit pauseAdShownChanged();
}

void DetailAds::hidePauseAd()
{
    if (!_pauseAdVisible)
        return;
    _pauseAdVisible = false;
    emit pauseAdShownChanged();
}

void DetailAds::openAd(const QString &kind, int index, double width, double height)
{
    if (!_ads)
        return;
    // The pre-roll and the pause advertisement open the same item; only the place passed along
    // differs. An unknown kind, an empty slot or an index outside the text list opens nothing.
    if (kind == QLatin1String("preroll") && _prerollAd)
        _ads->openAd(*_prerollAd, QStringLiteral("client://detail/preroll"), width, height);
    else if (kind == QLatin1String("pause") && _prerollAd)
        _ads->openAd(*_prerollAd, QStringLiteral("client://detail/pause-ad"), width, height);
    else if (kind == QLatin1String("banner") && _bannerAd)
        _ads->openAd(*_bannerAd, QStringLiteral("client://detail/banner"), width, height);
    else if (kind == QLatin1String("side") && _sidePosterAd)
        _ads->openAd(*_sidePosterAd, QStringLiteral("client://detail/side-c"), width, height);
    else if (kind == QLatin1String("like") && _likesPosterAd)
        _ads->openAd(*_likesPosterAd, QStringLiteral("client://detail/like-c"), width, height);
    else if (kind == QLatin1String("text") && index >= 0 && index < _textAds.size())
        _ads->openAd(_textAds[index], QStringLiteral("client://detail/text"), width, height);
}
