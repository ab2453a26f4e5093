#pragma once

#include "models/ad_item.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <optional>
#include <qqmlintegration.h>

class AdService;

// The detail screen's advertisements: the pre-roll with its countdown (whose
// picture is also the pause advertisement), the banner under the player,
// the side card, the text list and the poster among the related videos.
// Each is chosen once, when the detail has loaded, and kept while the pack
// changes; a slot still empty is filled when a new pack brings one.
class DetailAds : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the detail screen")
    Q_PROPERTY(int prerollSeconds READ prerollSeconds NOTIFY prerollChanged)
    Q_PROPERTY(bool prerollShown READ prerollShown NOTIFY prerollChanged)
    // The countdown's badge ("广告 10s" … "广告 1s"), empty when none runs.
    Q_PROPERTY(QString prerollText READ prerollText NOTIFY prerollChanged)
    Q_PROPERTY(bool pauseAdShown READ pauseAdShown NOTIFY pauseAdShownChanged)
    Q_PROPERTY(QString prerollImage READ prerollImage NOTIFY changed)
    Q_PROPERTY(QString bannerImage READ bannerImage NOTIFY changed)
    Q_PROPERTY(QString sideImage READ sideImage NOTIFY changed)
    Q_PROPERTY(QString likesAdImage READ likesAdImage NOTIFY changed)
    Q_PROPERTY(QStringList textAds READ textAds NOTIFY changed)
    Q_PROPERTY(bool hasSideColumn READ hasSideColumn NOTIFY changed)

public:
    static constexpr int kPrerollSeconds = 10;

    explicit DetailAds(QObject *parent = nullptr);
    ~DetailAds() override;

    // The pack the advertisements come from; a change of it fills what is
    // still empty. portraitSource: the related videos take no poster.
    void setService(AdService *ads, bool portraitSource);
    // Chooses what is not chosen yet, and says so when anything was.
    void select();

    int prerollSeconds() const { return _prerollSeconds; }
    bool prerollShown() const { return _prerollSeconds >= 1 && _prerollAd.has_value(); }
    QString prerollText() const;
    bool pauseAdShown() const { return _prerollSeconds == 0 && _pauseAdVisible && _prerollAd.has_value(); }
    QString prerollImage() const { return imageOf(_prerollAd); }
    QString bannerImage() const { return imageOf(_bannerAd); }
    QString sideImage() const { return imageOf(_sidePosterAd); }
    QString likesAdImage() const { return imageOf(_likesPosterAd); }
    QStringList textAds() const;
    bool hasSideColumn() const { return _sidePosterAd.has_value() || !_textAds.isEmpty(); }
    const std::optional<AdItem> &prerollAd() const { return _prerollAd; }
    const std::optional<AdItem> &likesPosterAd() const { return _likesPosterAd; }
    const std::optional<AdItem> &sidePosterAd() const { return _sidePosterAd; }
    const std::optional<AdItem> &bannerAd() const { return _bannerAd; }
    bool likesAdShown() const { return _likesPosterAd && _likesPosterAd->hasLocalImage(); }

    // Starts the countdown when there is a pre-roll whose picture is on
    // disk; false when there is none (the episode opens at once).
    bool startPreroll();
    bool countingDown() const { return _prerollSeconds >= 1; }
    // A countdown ran to its end here (or was ended by its picture).
    bool prerollEnded() const { return _prerollEnded; }
    // Ends the countdown now (its picture could not be shown, or the test
    // says so); prerollFinished follows, once per countdown.
    Q_INVOKABLE void finishPreRoll();
    // The pause advertisement: shown when the person pauses media that is
    // ready (and not buffering) and the pre-roll's picture is on disk.
    void showPauseAd();
    Q_INVOKABLE void hidePauseAd();

    // kind: preroll, pause, banner, side, like, text (index into the list).
    Q_INVOKABLE void openAd(const QString &kind, int index, double width, double height);

signals:
    void changed();
    void prerollChanged();
    void pauseAdShownChanged();
    // The related videos' poster came or went.
    void likesAdChanged();
    void prerollFinished();

private:
    static QString imageOf(const std::optional<AdItem> &ad);
    void _tick();
    void _choose();
    void _onPackChanged();
    QString _record() const;

    QPointer<AdService> _ads;
    bool _portraitSource = false;
    std::optional<AdItem> _prerollAd;
    std::optional<AdItem> _likesPosterAd;
    std::optional<AdItem> _sidePosterAd;
    std::optional<AdItem> _bannerAd;
    QList<AdItem> _textAds;
    int _prerollSeconds = 0;
    QTimer _prerollTimer;
    bool _pauseAdVisible = false;
    bool _prerollEnded = false;
};
