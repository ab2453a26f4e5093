// The client's services against a demo service that misbehaves on purpose in
// the middle of a session: nodes that die, stall, or answer garbage, cut
// bodies, redirect loops, answers without end and oversized images. Every
// case ends in a clear failure or a fallback, the event loop keeps answering,
// the user's preferences survive, and the client works again once the fault
// is gone.
#include "core/errors.h"
#include "core/http_client.h"
#include "demo_service_process.h"
#include "models/api_errors.h"
#include "services/ads/ad_service.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/streaming_api.h"
#include "services/hls/hls_prepare_service.h"
#include "services/library/local_library_service.h"
#include "services/playback/playback_preferences.h"
#include "stall_meter.h"
#include "test_env.h"
#include "widgets/poster_image_provider.h"

#include <QDir>
#include <QFile>
#include <QQuickTextureFactory>

namespace {

// The error's type as the screens tell failures apart, or "success".
QString kindOf(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("success");
    try {
        std::rethrow_exception(error);
    } catch (const TooLargeError &) {
        return QStringLiteral("TooLargeError");
    } catch (const TimeoutError &) {
        return QStringLiteral("TimeoutError");
    } catch (const TransportError &) {
        return QStringLiteral("TransportError");
    } catch (const FormatError &) {
        return QStringLiteral("FormatError");
    } catch (const StateError &) {
        return QStringLiteral("StateError");
    } catch (const std::exception &) {
        return QStringLiteral("another error");
    }
}

// What a user chose before the fault; compared with what a restart reads back.
void writeUserChoices(PreferencesStore &prefs)
{
    PlaybackPreferences::setDesktopVolume(prefs, 0.35);
    PlaybackPreferences::setProgress(prefs, QStringLiteral("demo"), QStringLiteral("1001"), 2, 125'000, 2'700'000);
    VideoSummary video;
    video.id = QStringLiteral("1001");
    video.source = QStringLiteral("demo");
    video.name = QStringLiteral("长安十二时辰");
    LocalLibraryService::toggleFavorite(prefs, video);
}

QStringList userChoices(const PreferencesStore &prefs)
{
    QStringList out;
    out << QString::number(PlaybackPreferences::desktopVolume(prefs).value_or(-1));
    out << QString::number(PlaybackPreferences::progress(prefs, "demo", "1001", 2).value_or(-1));
    for (const LocalFavoriteEntry &entry : LocalLibraryService::favorites(prefs, "demo"))
        out << entry.video.source + ":" + entry.video.id + ":" + entry.video.name;
    return out;
}

// Time limits shrink tenfold: a stall costs under a second of the run, and
// a loopback answer still comes in well within the shortest limit.
constexpr double kTimeScale = 0.1;

// A session of the client in progress: sources scanned, the fast node of the
// first source picked and answering, the user's choices written.
struct Session
{
    // Slow nodes answer well within the shrunk ping time, so a failover has
    // somewhere to go.
    DemoServiceProcess service{{"--slow-ms", "20"}};
    TempPrefs prefs;
    QStringList choices;
    std::unique_ptr<EndpointManager> manager;
    std::unique_ptr<StreamingApi> api;

    // Empty, or why the session could not start. It starts in real time, so
    // that a busy machine cannot fail it; the fault then shrinks time.
    QString start()
    {
        timing::setTimeScale(1.0);
        QString error;
        if (!service.start(&error))
            return error;
        writeUserChoices(*prefs);
        choices = userChoices(*prefs);
        manager = std::make_unique<EndpointManager>(*prefs, timing::systemClock(), service.apiLists());
        api = std::make_unique<StreamingApi>(*manager);
        try {
            sync(manager->initialize());
            if (sync(api->index()).isEmpty() || manager->currentNodeUrl() != service.nodeUrl(1))
                return QStringLiteral("the session did not start on the fast node");
        } catch (const std::exception &e) {
            return errorText(e);
        }
        return {};
    }

    // Plays the fault from now on, with every time limit shrunk.
    bool inject(const QString &fault)
    {
        shrinkTime(kTimeScale);
        if (fault == QLatin1String("kill"))
            return service.stopListener(QStringLiteral("127.0.0.1:%1").arg(service.port() + 1));
        return service.addFault(fault);
    }

    // The choices as a restarted client reads them, and nothing set aside as
    // damaged.
    QString choicesLost() const
    {
        const QStringList corrupt = QDir(prefs.dir.path()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files);
        if (!corrupt.isEmpty())
            return QStringLiteral("preferences set aside: ") + corrupt.join(", ");
        PreferencesStore fromDisk(prefs.path());
        const QStringList read = userChoices(fromDisk);
        return read == choices ? QString() : read.join(" | ") + " instead of " + choices.join(" | ");
    }
};

} // namespace

namespace {

// Endless answers race the demo service's own writing against the client's
// limit and its shrunk time-outs. A sanitizer build of the service cannot
// keep that pace, so those rows run in the normal build only; the limit itself
// is checked under the sanitizers by the unit tests of the HTTP client and the
// poster provider.
// QSKIP ends only the function it is written in: call sites skip themselves.
bool endlessUnderSanitizers()
{
#if defined(__SANITIZE_ADDRESS__)
    return QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("without end"));
#else
    return false;
#endif
}

} // namespace

class FaultInjectionTest : public QObject
{
    Q_OBJECT

    // The poster loader keeps one disk cache per thread for the whole run.
    QTemporaryDir _posterCache;

private slots:

    // A catalogue request or a forced scan while the fault plays out.
    void catalogueFaults_data()
    {
        QTest::addColumn<QString>("fault"); // "kill" stops the fast node's listener
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("outcome"); // "failover", or the error the caller gets
        const QString fast = QStringLiteral("127.0.0.1/api/provide/");
        const QString everyIndex = QStringLiteral("/api/provide/?ac=index");
        QTest::newRow("node killed") << "kill" << "index" << "failover";
        QTest::newRow("node stalls") << "stall:" + fast << "index" << "failover";
        QTest::newRow("node answers garbage") << "garbage:" + fast << "index" << "failover";
        QTest::newRow("node cuts its answers short") << "truncated:" + fast << "index" << "failover";
        QTest::newRow("node redirects to itself") << "redirect-loop:" + fast << "index" << "failover";
        QTest::newRow("node answers without end") << "endless:" + fast << "index" << "failover";
        QTest::newRow("every node stalls") << "stall:" + everyIndex << "index" << "TimeoutError";
        QTest::newRow("every node answers garbage") << "garbage:" + everyIndex << "index" << "FormatError";
        QTest::newRow("every node cuts short") << "truncated:" + everyIndex << "index" << "TransportError";
        QTest::newRow("every node redirects to itself") << "redirect-loop:" + everyIndex << "index" << "TransportError";
        QTest::newRow("every node answers without end") << "endless:" + everyIndex << "index" << "TooLargeError";
        QTest::newRow("API lists stall") << "stall:/api_list/" << "scan" << "StateError";
        QTest::newRow("API lists answer garbage") << "garbage:/api_list/" << "scan" << "StateError";
        QTest::newRow("API lists cut short") << "truncated:/api_list/" << "scan" << "StateError";
        QTest::newRow("API lists redirect to themselves") << "redirect-loop:/api_list/" << "scan" << "StateError";
        QTest::newRow("API lists without end") << "endless:/api_list/" << "scan" << "StateError";
    }
    void catalogueFaults()
    {
        if (endlessUnderSanitizers())
            QSKIP("endless answers need the normal build's pace");
        QFETCH(QString, fault);
        QFETCH(QString, operation);
        QFETCH(QString, outcome);
        Session s;
        const QString started = s.start();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        const QList<StreamingSource> sources = s.manager->sources();

        QVERIFY(s.inject(fault));
        StallMeter meter;
        const std::exception_ptr error =
            operation == QLatin1String("scan") ? failureOf(s.manager->refreshSources(true)) : failureOf(s.api->index());
        QVERIFY2(meter.report(QTest::currentDataTag()) < StallMeter::kBoundMs, "the event loop froze");

        if (outcome == QLatin1String("failover")) {
            QVERIFY2(!error, qPrintable(failureText(error)));
            QCOMPARE(s.manager->currentNodeUrl(), std::optional<QString>(s.service.nodeUrl(2)));
        } else {
            QVERIFY2(kindOf(error) == outcome, qPrintable(kindOf(error) + ": " + failureText(error)));
        }
        // A failed scan keeps the sources it had.
        QCOMPARE(s.manager->sources().size(), sources.size());
        QVERIFY2(s.choicesLost().isEmpty(), qPrintable(s.choicesLost()));

        // Nothing stays stuck once the fault is gone.
        QVERIFY(s.service.clearFaults());
        timing::setTimeScale(1.0);
        QVERIFY_THROWS_NO_EXCEPTION(sync(s.manager->refreshSources(true)));
        QList<VideoSummary> index;
        QVERIFY_THROWS_NO_EXCEPTION(index = sync(s.api->index()));
        QVERIFY(!index.isEmpty());
    }

    // Playlist preparation never fails: whatever the embed address or its
    // upstream do, the player gets an address of the web, and no half
    // playlist is written for it.
    void playlistFaultsFallBack_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("address");  // on the media listener
        QTest::addColumn<QString>("fallback"); // "original", or "upstream" (where the embed redirected)
        const QString clean = QStringLiteral("/embed/c-ep1/index.m3u8");
        const QString redirecting = QStringLiteral("/embed/a-ep1/index.m3u8");
        QTest::newRow("embed redirects to itself") << "redirect-loop:/embed/" << clean << "original";
        QTest::newRow("embed stalls") << "stall:/embed/" << redirecting << "original";
        QTest::newRow("embed cuts short") << "truncated:/embed/" << clean << "original";
        QTest::newRow("embed answers without end") << "endless:/embed/" << clean << "original";
        QTest::newRow("upstream redirects to itself") << "redirect-loop:/upstream/" << redirecting << "upstream";
        QTest::newRow("upstream stalls") << "stall:/upstream/" << redirecting << "upstream";
        QTest::newRow("upstream answers garbage") << "garbage:/upstream/" << redirecting << "upstream";
        QTest::newRow("upstream cuts short") << "truncated:/upstream/" << redirecting << "upstream";
        QTest::newRow("upstream variant cuts short") << "truncated:/upstream/ep1/v0/" << redirecting << "upstream";
        QTest::newRow("upstream answers without end") << "endless:/upstream/" << redirecting << "upstream";
    }
    void playlistFaultsFallBack()
    {
        QFETCH(QString, fault);
        QFETCH(QString, address);
        QFETCH(QString, fallback);
        timing::setTimeScale(1.0);
        DemoServiceProcess service;
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));
        QTemporaryDir tmp;
        const QString embed = service.mediaOrigin() + address;
        const QString upstream = QStringLiteral("http://127.0.0.9:%1/upstream/ep1/master.m3u8").arg(service.port() + 2);

        shrinkTime(kTimeScale);
        QVERIFY(service.addFault(fault));
        HlsPrepareService hls(tmp.path());
        StallMeter meter;
        const HlsPreparedMedia media = sync(hls.prepare(embed));
        QVERIFY2(meter.report(QTest::currentDataTag()) < StallMeter::kBoundMs, "the event loop froze");
        QVERIFY2(!media.local, qPrintable(media.url));
        QCOMPARE(media.url, fallback == QLatin1String("original") ? embed : upstream);
        QVERIFY(hls.files().isEmpty());

        // The same episode prepares again once the fault is gone.
        QVERIFY(service.clearFaults());
        timing::setTimeScale(1.0);
        HlsPrepareService again(tmp.path());
        QVERIFY(!sync(again.prepare(embed)).url.isEmpty());
    }

    void oversizedAndBrokenPosters_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error"); // "" for any failure
        const QString tooLarge = QStringLiteral("image larger than %1 bytes").arg(kMaxImageBytes);
        QTest::newRow("declared 50 MB") << "huge:/poster/" << tooLarge;
        QTest::newRow("without end") << "endless:/poster/" << tooLarge;
        QTest::newRow("garbage") << "garbage:/poster/" << "undecodable image";
        QTest::newRow("cut short") << "truncated:/poster/" << "";
    }
    void oversizedAndBrokenPosters()
    {
        if (endlessUnderSanitizers())
            QSKIP("endless answers need the normal build's pace");
        QFETCH(QString, fault);
        QFETCH(QString, error);
        DemoServiceProcess service;
        QString started;
        QVERIFY2(service.start(&started), qPrintable(started));
        PosterImageProvider provider(_posterCache.path());
        auto load = [&](int id) {
            const QString url = service.mediaOrigin() + QStringLiteral("/poster/demo/%1.jpg").arg(id);
            std::unique_ptr<QQuickImageResponse> response(
                provider.requestImageResponse(PosterImageProvider::idFor(url, 0), QSize(160, 240)));
            QSignalSpy done(response.get(), &QQuickImageResponse::finished);
            done.wait(30'000);
            QString text = PosterImageProvider::lastError(PosterImageProvider::idFor(url, 0));
            if (text.isEmpty()) {
                std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
                if (factory->image().isNull())
                    text = QStringLiteral("no image");
            }
            return text;
        };

        QVERIFY(service.addFault(fault));
        StallMeter meter;
        const QString failure = load(1001);
        QVERIFY2(meter.report(QTest::currentDataTag()) < StallMeter::kBoundMs, "the event loop froze");
        QVERIFY2(!failure.isEmpty(), "a broken poster loaded");
        if (!error.isEmpty())
            QCOMPARE(failure, error);

        QVERIFY(service.clearFaults());
        QCOMPARE(load(1002), QString());
    }

    // The advertisement pack in use stays when a new one cannot be completed.
    void advertisementFaultsKeepThePack_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("image of a declared 50 MB") << "huge:/ads/img/";
        QTest::newRow("image without end") << "endless:/ads/img/";
        QTest::newRow("image cut short") << "truncated:/ads/img/";
        QTest::newRow("image stalls") << "stall:/ads/img/";
        QTest::newRow("pack of garbage") << "garbage:/ads/pack/";
        QTest::newRow("pack cut short") << "truncated:/ads/pack/";
        QTest::newRow("pack without end") << "endless:/ads/pack/";
    }
    void advertisementFaultsKeepThePack()
    {
        if (endlessUnderSanitizers())
            QSKIP("endless answers need the normal build's pace");
        QFETCH(QString, fault);
        Session s;
        const QString started = s.start();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QTemporaryDir data;
        ManualClock clock;
        AdService ads([&s] { return s.api->config(); }, *s.manager);
        ads.setDataDirectory(data.path());
        ads.setClock(clock.fn());
        sync(ads.refresh());
        QVERIFY(!ads.items().isEmpty());
        QFile current(QDir(data.path()).filePath("ads/demo-main/current.json"));
        QVERIFY(current.open(QIODevice::ReadOnly));
        const QByteArray committed = current.readAll();
        current.close();
        QStringList marks;
        for (const AdItem &item : ads.items())
            marks << item.mark;

        QVERIFY(s.inject(fault));
        // Images the cache still holds are never asked for again: lose them,
        // so the next pack has to download every one.
        for (const AdItem &item : ads.items()) {
            if (!item.localPic.isEmpty())
                QVERIFY(QFile::remove(item.localPic));
        }
        clock.advanceMinutes(61);
        StallMeter meter;
        sync(ads.refresh());
        QVERIFY2(meter.report(QTest::currentDataTag()) < StallMeter::kBoundMs, "the event loop froze");
        QStringList kept;
        for (const AdItem &item : ads.items())
            kept << item.mark;
        QCOMPARE(kept, marks);
        QVERIFY(current.open(QIODevice::ReadOnly));
        QCOMPARE(current.readAll(), committed);
        current.close();
        QVERIFY2(s.choicesLost().isEmpty(), qPrintable(s.choicesLost()));

        // The next refresh after the fault completes the new pack.
        QVERIFY(s.service.clearFaults());
        timing::setTimeScale(1.0);
        sync(ads.refresh());
        QVERIFY(current.open(QIODevice::ReadOnly));
        QVERIFY(current.readAll() != committed);
        for (const AdItem &item : ads.items())
            QVERIFY(item.localPic.isEmpty() || QFile::exists(item.localPic));
    }
};

QTEST_MAIN(FaultInjectionTest)
#include "test_fault_injection.moc"
