// One screen's playback on its own: the open, retry, fallback and time-out
// machine and the place it keeps, on a FakePlayer and a preparation the test
// decides, with the real preferences file and library.
#include "fake_player.h"
#include "fake_preparer.h"
#include "playback/playback_session.h"
#include "services/library/local_library.h"
#include "services/playback/playback_log.h"
#include "services/playback/playback_preferences.h"
#include "playback/playback_settings.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QPointer>
#include <QThread>

using Phase = PlaybackSession::Phase;

namespace {

const QString kA = QStringLiteral("http://127.0.0.1:9/a.m3u8");
const QString kB = QStringLiteral("http://127.0.0.1:9/b.m3u8");
const QString kC = QStringLiteral("http://127.0.0.1:9/c.m3u8");
const QString kEmbed = QStringLiteral("http://127.0.0.1:9/embed/x/index.m3u8");

int scaledMs(int ms)
{
    return timing::scaled(timing::Ms(ms));
}

// A session of video "v1" of source "s1" whose episodes are the given
// addresses, named 第1集, 第2集, ...
struct Session
{
    TempPrefs prefs;
    std::unique_ptr<LocalLibrary> library = std::make_unique<LocalLibrary>(*prefs);
    std::shared_ptr<FakePreparer::Record> preparation = std::make_shared<FakePreparer::Record>();
    QPointer<FakePlayer> player;
    std::unique_ptr<PlaybackSession> session;
    QStringList log;
    QList<QPair<Phase, QString>> phases;

    // mappingLibrary: the player is still mapping its library.
    explicit Session(const QStringList &urls, bool mappingLibrary = false)
    {
        PlaybackLog::setSink([this](const QString &line) { log << line; });
        auto fake = std::make_unique<FakePlayer>();
        fake->mappingLibrary = mappingLibrary;
        player = fake.get();
        session = std::make_unique<PlaybackSession>(std::move(fake), std::make_unique<FakePreparer>(preparation),
                                                    *prefs, *library);
        VideoSummary video;
        video.id = "v1";
        video.source = "s1";
        video.name = "测试视频";
        QList<Episode> episodes;
        for (int i = 0; i < urls.size(); ++i)
            episodes.append(Episode{QStringLiteral("第%1集").arg(i + 1), urls[i]});
        session->setEpisodes(video, episodes);
        QObject::connect(session.get(), &PlaybackSession::phaseChanged, session.get(),
                         [this] { phases << qMakePair(session->phase(), session->statusText()); });
    }
    ~Session()
    {
        session.reset();
        PlaybackLog::setSink({});
    }
    PlaybackSession *s() const { return session.get(); }
    void open(int episode = 0) { session->open(episode); }
    QStringList lines(const QString &tag) const { return log.filter("[" + tag + "] generation="); }
    std::optional<qint64> saved(int episode) const
    {
        return PlaybackPreferences::progress(*prefs.store, "s1", "v1", episode);
    }
    // The open episode made ready.
    void ready(qint64 durationMs = 600'000)
    {
        QTRY_VERIFY_WITH_TIMEOUT(player && !player->opened.isEmpty(), 5000);
        player->reportDuration(durationMs);
        QVERIFY(session->mediaReady());
    }
};

} // namespace

class PlaybackSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { shrinkTime(0.02); }

    // The video's skip points, read where they are stored (the first
    // release's names move on the first read), written with a signal, and a
    // write the disk refuses said and without effect; a point set counts for
    // the session's ending from then on.
    void settingsReadAndWriteTheVideosSkipPoints()
    {
        Session d({kA});
        PlaybackSettings &settings = d.s()->settings();
        QVERIFY(settings.hasVideo());
        d.prefs->setInt(PlaybackPreferences::legacyOpeningKey("s1", "v1"), 42'000);
        settings.reload(); // read when an episode becomes ready
        QCOMPARE(settings.skipPoints().openingEndMs, std::optional<qint64>(42'000));
        QVERIFY(!d.prefs->contains(PlaybackPreferences::legacyOpeningKey("s1", "v1")));
        QCOMPARE(settings.autoPlayNext(), true);
        QCOMPARE(settings.volume(), std::nullopt);

        QSignalSpy changed(&settings, &PlaybackSettings::skipPointsChanged);
        QVERIFY(settings.setEndingLength(60'000));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settings.skipPoints().endingLengthMs, std::optional<qint64>(60'000));
        // The ending of the episode that plays is reached where it now starts.
        QSignalSpy ending(d.s(), &PlaybackSession::endingReached);
        d.open();
        d.ready(600'000);
        d.player->reportPosition(538'000);
        d.player->reportPosition(540'500);
        QCOMPARE(ending.count(), 1);

        // A folder where the file goes: the write cannot replace it.
        QVERIFY(QFile::remove(d.prefs.path()));
        QVERIFY(QDir().mkpath(d.prefs.path() + "/inside"));
        QVERIFY(!settings.setOpeningEnd(10'000));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settings.skipPoints().openingEndMs, std::optional<qint64>(42'000));
        QVERIFY(QDir(d.prefs.path()).removeRecursively());
    }

    void aRetryableFailureRetriesOnceThenShows()
    {
        Session d({kA, kB});
        d.open();
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened.size(), 1, 5000);
        d.player->reportError("tcp: Connection refused");
        QCOMPARE(d.s()->statusText(), QStringLiteral("网络波动，正在自动重试…"));
        QCOMPARE(d.s()->phase(), Phase::LoadingMetadata);
        QVERIFY(!d.s()->failureShown());
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened.size(), 2, 5000);
        QCOMPARE(d.s()->generation(), 2);
        QVERIFY(d.phases.contains(qMakePair(Phase::OpeningMedia, QString("正在重新连接视频…"))));
        QVERIFY(d.phases.contains(qMakePair(Phase::LoadingMetadata, QString("正在重新读取视频信息…"))));

        d.player->reportError("tcp: Connection refused");
        QVERIFY(d.s()->failureShown());
        QCOMPARE(d.s()->failureCode(), QStringLiteral("P206"));
        QCOMPARE(d.s()->phase(), Phase::Error);
        QTest::qWait(scaledMs(3'000));
        QCOMPARE(d.player->opened.size(), 2);

        // "重新加载" and a chosen episode each earn a fresh retry.
        d.s()->reload();
        QCOMPARE(d.player->opened.size(), 3);
        QVERIFY(!d.s()->failureShown());
        d.player->reportError("tcp: Connection refused");
        QVERIFY(d.s()->retryScheduled());
        d.s()->open(1);
        QVERIFY(!d.s()->retryScheduled());
        d.player->reportError("tcp: Connection refused");
        QVERIFY(d.s()->retryScheduled());
    }

    void aLastingFailureShowsWithoutRetry()
    {
        Session d({kA});
        d.open();
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened.size(), 1, 5000);
        d.player->reportError("http: HTTP error 404 Not Found");
        QCOMPARE(d.s()->failureMessage(), QStringLiteral("当前视频暂不可用，请稍后再试（P220）"));
        QTest::qWait(scaledMs(3'000));
        QCOMPARE(d.player->opened.size(), 1);

        // The user closes the notice: neither it nor the loading box shows,
        // and readiness later clears the failure by itself.
        d.s()->dismissNotice();
        QVERIFY(!d.s()->noticeVisible());
        QVERIFY(d.s()->failureShown());
        d.player->reportDuration(90'000);
        QVERIFY(!d.s()->failureShown());
        QCOMPARE(d.s()->phase(), Phase::Ready);
    }

    void slowNoticeThenTimeoutWithoutRetry()
    {
        Session d({kA});
        d.open();
        QTRY_VERIFY_WITH_TIMEOUT(d.s()->failureShown(), 5000);
        QVERIFY(d.phases.contains(qMakePair(Phase::LoadingMetadata, QString("视频加载较慢，请稍候…"))));
        QCOMPARE(d.s()->failureCode(), QStringLiteral("P502"));
        QTest::qWait(scaledMs(3'000));
        QCOMPARE(d.player->opened.size(), 1);

        // Ready after all: the notice goes by itself.
        d.player->reportBuffering(true);
        d.player->reportDuration(90'000);
        QVERIFY(!d.s()->failureShown());
        QCOMPARE(d.s()->phase(), Phase::Buffering);
    }

    // A failed open leaves nothing of the episode before to play under the
    // notice; the notice says the player goes on only while it still opens
    // the address (the time-out), and then readiness clears it.
    void aFailedOpenLeavesNothingOfTheEpisodeBefore_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("playerSays"); // empty: the player says nothing
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("stops");
        QTest::addColumn<bool>("stillTrying");
        QTest::newRow("not http") << "rtmp://127.0.0.1/live/demo" << "" << "P114" << 1 << false;
        QTest::newRow("refused by the player") << kB << "http: HTTP error 404 Not Found" << "P220" << 0 << false;
        QTest::newRow("time-out") << kB << "" << "P502" << 0 << true;
    }
    void aFailedOpenLeavesNothingOfTheEpisodeBefore()
    {
        QFETCH(QString, url);
        QFETCH(QString, playerSays);
        QFETCH(QString, code);
        QFETCH(int, stops);
        QFETCH(bool, stillTrying);
        Session d({kA, url});
        d.open(0);
        d.ready(600'000);
        d.player->reportPlaying(true);
        d.player->reportPosition(40'000);
        d.s()->open(1);
        if (!playerSays.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(d.player->opened.size(), 2, 5000);
            d.player->reportError(playerSays);
        }
        QTRY_VERIFY_WITH_TIMEOUT(d.s()->failureShown(), 5000);
        QCOMPARE(d.s()->failureCode(), code);
        QCOMPARE(d.s()->episodeIndex(), 1);
        QCOMPARE(d.player->stopCalls, stops);
        QCOMPARE(d.player->duration(), 0);
        QCOMPARE(d.player->position(), 0);
        QCOMPARE(d.s()->stillTrying(), stillTrying);
        if (stillTrying) {
            d.player->reportDuration(90'000);
            QVERIFY(!d.s()->failureShown());
            QVERIFY(!d.s()->stillTrying());
        }
    }

    void aStrongerFailureOutranksTheTimeOut()
    {
        // Long enough that a busy machine (a sanitizer build beside another
        // test) still hands control back well before the time-out.
        shrinkTime(0.5);
        Session d({kA});
        QElapsedTimer sinceTimers;
        QObject::connect(d.s(), &PlaybackSession::phaseChanged, d.s(), [&] {
            if (d.s()->phase() == Phase::OpeningMedia && !sinceTimers.isValid())
                sinceTimers.start(); // the open timers start right after
        });
        d.open();
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened.size(), 1, 5000);
        QVERIFY(sinceTimers.isValid());
        QVERIFY(sinceTimers.elapsed() < scaledMs(15'000));
        // Without the event loop no timer fires: the failure comes in the
        // last moments before the time-out, so the retry it earns is due
        // after the time-out, which then shows the stronger failure.
        QThread::msleep(std::max<qint64>(0, scaledMs(19'400) - sinceTimers.elapsed()));
        d.player->reportError("tcp: Connection refused");
        QVERIFY(d.s()->retryScheduled());
        QTRY_VERIFY_WITH_TIMEOUT(d.s()->failureShown(), 5000);
        QCOMPARE(d.s()->failureCode(), QStringLiteral("P206"));
        QCOMPARE(d.player->opened.size(), 1);
        QVERIFY(d.log.filter("[ERROR]").last().contains("[P206]"));
        QVERIFY(d.log.filter("[ERROR]").last().contains("secondary=P502"));
    }

    void readinessStopsTheOpenTimers()
    {
        Session d({kA});
        d.open();
        d.ready();
        QTest::qWait(scaledMs(25'000));
        QCOMPARE(d.s()->phase(), Phase::Ready);
        QCOMPARE(d.s()->statusText(), QStringLiteral("视频已就绪"));
    }

    void resumeFrom30sButNotPastTheEnd_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("seeks");
        QTest::newRow("29 s") << qint64(29'000) << qint64(600'000) << false;
        QTest::newRow("30 s") << qint64(30'000) << qint64(600'000) << true;
        QTest::newRow("at the end") << qint64(600'000) << qint64(600'000) << false;
        QTest::newRow("past the end") << qint64(700'000) << qint64(600'000) << false;
    }
    void resumeFrom30sButNotPastTheEnd()
    {
        QFETCH(qint64, stored);
        QFETCH(qint64, duration);
        QFETCH(bool, seeks);
        Session d({kA});
        d.prefs->setInt(PlaybackPreferences::progressKey("s1", "v1", 0), stored);
        PlaybackPreferences::setDesktopVolume(*d.prefs, 0.4);
        d.open();
        d.ready(duration);
        QCOMPARE(d.player->seeks, seeks ? QList<qint64>{stored} : QList<qint64>{});
        QCOMPARE(d.player->volumes, QList<double>{40.0});
    }

    void progressIsSavedSparinglyAndWhenLeaving()
    {
        Session d({kA, kB});
        d.open();
        d.ready();
        d.player->reportPosition(40'000);
        QCOMPARE(d.saved(0), qint64(40'000));
        d.player->reportPosition(50'000);
        QCOMPARE(d.saved(0), qint64(40'000));
        QTest::qWait(scaledMs(10'000) + 20);
        d.player->reportPosition(60'000);
        QCOMPARE(d.saved(0), qint64(60'000));
        QCOMPARE(d.library->history("s1").first().positionMs, 60'000);
        QCOMPARE(d.library->history("s1").first().durationMs, 600'000);

        // Leaving for another episode saves the one left.
        d.player->reportPosition(70'000);
        d.s()->open(1);
        QCOMPARE(d.saved(0), qint64(70'000));
        QCOMPARE(d.library->history("s1").first().episode, 0);
        d.player->reportDuration(600'000);
        QCOMPARE(d.s()->episodeIndex(), 1);

        // Reopening the same episode saves nothing.
        d.player->setState({.playing = true, .positionMs = 80'000, .durationMs = 600'000});
        d.s()->reload();
        QVERIFY(!d.saved(1).has_value());

        // Completion saves the end, which forgets the place.
        d.player->reportDuration(600'000);
        d.player->reportPosition(595'000);
        d.prefs->setInt(PlaybackPreferences::progressKey("s1", "v1", 1), 500'000);
        d.player->reportCompleted(true);
        QVERIFY(!d.saved(1).has_value());
    }

    void closingSavesThePlace()
    {
        Session d({kA});
        d.open();
        d.ready();
        d.player->setState({.playing = true, .positionMs = 123'000, .durationMs = 600'000});
        d.session.reset();
        QCOMPARE(d.saved(0), qint64(123'000));
    }

    // While the next episode's address is being prepared, the player still
    // plays and reports the one before: none of that is the new attempt's.
    void reportsOfTheEpisodeBeforeDoNotCountForTheNext()
    {
        Session d({kA, kEmbed});
        d.open();
        d.ready();
        d.preparation->delayMs.insert(kEmbed, 300);
        d.s()->open(1);
        QVERIFY(!d.s()->mediaReady());
        d.player->reportDuration(612'000); // the old file's length, refined
        d.player->reportError("http: HTTP error 404 Not Found");
        QVERIFY(!d.s()->mediaReady());
        QVERIFY(!d.s()->failureShown());
        QVERIFY(d.log.filter("[ERROR]").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened.size(), 2, 5000);
        d.player->reportDuration(300'000);
        QVERIFY(d.s()->mediaReady());
        QCOMPARE(d.s()->episodeIndex(), 1);
    }

    void switchingWhileOpeningPlaysTheLastChoice()
    {
        Session d({kEmbed, kB});
        d.preparation->delayMs.insert(kEmbed, 300);
        d.open();
        QTRY_COMPARE_WITH_TIMEOUT(d.lines("OPEN").size(), 1, 5000);
        d.s()->open(1);
        QCOMPARE(d.player->opened, QStringList{kB});
        QTest::qWait(500);
        QCOMPARE(d.player->opened, QStringList{kB});
        QCOMPARE(d.s()->episodeIndex(), 1);
        QCOMPARE(d.lines("HLS_PREPARE").size(), 1);
    }

    // Thirty lines that never answer: the open as a whole has one budget,
    // later lines shorter time-outs, and the failure shows when it is spent
    // instead of after thirty full time-outs.
    void linesThatNeverAnswerShareOneDeadline()
    {
        Session d({});
        QList<Episode> episodes;
        for (int line = 0; line < 30; ++line)
            episodes.append(Episode{QStringLiteral("第1集"), QStringLiteral("http://127.0.0.1:9/l%1/index.m3u8").arg(line), line});
        VideoSummary video;
        video.id = "v1";
        video.source = "s1";
        d.s()->setEpisodes(video, episodes);
        QElapsedTimer waited;
        waited.start();
        d.open();
        const qint64 budget = timing::scaled(timing::lineFallbackBudget);
        QTRY_VERIFY_WITH_TIMEOUT(d.s()->failureShown(), int(budget * 3));
        QVERIFY2(waited.elapsed() < budget + timing::scaled(timing::metadataTimeout),
                 qPrintable(QStringLiteral("%1 ms").arg(waited.elapsed())));
        const int lines = int(d.log.filter("fallback=line").size());
        QVERIFY2(lines >= 2 && lines < 29, qPrintable(QString::number(lines)));
        QCOMPARE(d.s()->failureCode(), QStringLiteral("P502"));
    }

    // The queue is what the countdown and the chips read: the chosen episode
    // is current whether it opens or not, the next one follows it, and the
    // last one has none.
    void theQueueFollowsTheChosenEpisode()
    {
        Session d({kA, "not an address", kC});
        EpisodeQueue *queue = d.s()->queue();
        QCOMPARE(queue->names(), (QStringList{"第1集", "第2集", "第3集"}));
        QSignalSpy moved(queue, &EpisodeQueue::currentChanged);
        d.open();
        QCOMPARE(queue->nextName(), QStringLiteral("第2集"));
        d.s()->openNext();
        QCOMPARE(queue->current(), 1);
        QVERIFY(d.s()->failureShown()); // its address does not parse
        d.s()->openNext();
        QCOMPARE(queue->current(), 2);
        QVERIFY(!queue->hasNext());
        QCOMPARE(queue->nextName(), QString());
        d.s()->openNext();
        d.s()->open(7);
        QCOMPARE(queue->current(), 2);
        QCOMPARE(moved.count(), 2);
        QCOMPARE(d.player->opened, (QStringList{kA, kC}));
    }

    // An episode that plays as the upstream gives it always plays: a cleaned
    // playlist that fails before the media is ready gives way to the
    // upstream one, once, before anything shows or retries; the episode
    // then opens uncleaned for the rest of the screen.
    void aFailingCleanedPlaylistFallsBackToTheUpstream_data()
    {
        QTest::addColumn<QString>("failure"); // "" for the time-out
        QTest::newRow("player error") << "http: HTTP error 403 Forbidden";
        QTest::newRow("time-out") << "";
    }
    void aFailingCleanedPlaylistFallsBackToTheUpstream()
    {
        QFETCH(QString, failure);
        const QString upstream = QStringLiteral("http://127.0.0.1:9/up/index.m3u8");
        Session d({kEmbed, kB});
        d.preparation->cleaned.insert(kEmbed, {QStringLiteral("file:///tmp/cleaned.m3u8"), upstream});
        d.open();
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened.size(), 1, 5000);
        QVERIFY2(d.player->opened[0].startsWith("file:"), qPrintable(d.player->opened[0]));
        // A playlist on this computer has an address with no host, which is
        // not one that does not parse ("-").
        QVERIFY2(d.lines("HLS_PREPARE").first().contains("local=true") && d.lines("HLS_PREPARE").first().endsWith(" host="),
                 qPrintable(d.lines("HLS_PREPARE").join('\n')));
        if (!failure.isEmpty())
            d.player->reportError(failure);
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened.size(), 2, 5000);
        QCOMPARE(d.player->opened[1], upstream);
        QVERIFY(!d.s()->failureShown());
        QVERIFY(!d.s()->retryScheduled());
        QCOMPARE(d.s()->autoRetryCount(), 0);
        QVERIFY2(!d.log.filter("fallback=uncleaned").isEmpty(), qPrintable(d.log.join('\n')));
        d.player->reportDuration(36'000);
        QCOMPARE(d.s()->phase(), Phase::Ready);

        // Coming back to the episode opens the upstream playlist at once.
        d.s()->open(1);
        d.s()->open(0);
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened.size(), 4, 5000);
        QCOMPARE(d.player->opened[3], upstream);

        // Failing uncleaned too, it fails as any episode does: retried once,
        // then shown, with no second fallback.
        d.player->reportError("tcp: Connection refused");
        QVERIFY(d.s()->retryScheduled());
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened.size(), 5, 5000);
        QCOMPARE(d.player->opened[4], upstream);
        d.player->reportError("tcp: Connection refused");
        QVERIFY(d.s()->failureShown());
        QCOMPARE(d.log.filter("fallback=uncleaned").size(), 1);
    }

    // A playlist opened as it is has nothing to fall back to.
    // A variant chosen reopens the episode where it was, through the
    // preparation, and holds for the source while the program runs; an
    // episode without variants shows none.
    void aChosenVariantReopensAtThePlace()
    {
        PlaybackSession::forgetChosenVariants();
        const QStringList labels{"480P", "720P", "360P"};
        {
            Session d({kEmbed, kA});
            d.preparation->variants.insert(kEmbed, labels);
            QSignalSpy changed(d.s(), &PlaybackSession::variantsChanged);
            d.open();
            d.ready();
            QCOMPARE(d.s()->variants(), labels);
            QCOMPARE(d.s()->variant(), 0);
            QCOMPARE(d.player->opened.last(), kEmbed + "#480P");

            d.player->setState({.playing = true, .positionMs = 125'000, .durationMs = 600'000});
            d.s()->chooseVariant(1);
            QTRY_COMPARE(d.player->opened.last(), kEmbed + "#720P");
            QCOMPARE(d.preparation->variantsAsked.last(), "720P");
            QVERIFY(!d.s()->mediaReady());
            d.player->reportDuration(600'000);
            QCOMPARE(d.player->seeks.last(), 125'000);
            QCOMPARE(d.s()->variant(), 1);
            QCOMPARE(d.saved(0), qint64(125'000));
            QVERIFY(!d.lines("QUALITY").isEmpty());

            // The one playing, or none at all, changes nothing.
            const int opens = d.player->opened.size();
            d.s()->chooseVariant(1);
            d.s()->chooseVariant(7);
            QCOMPARE(d.player->opened.size(), opens);

            d.s()->open(1);
            d.ready();
            QVERIFY(d.s()->variants().isEmpty());
            QCOMPARE(d.s()->variant(), -1);
            QVERIFY(changed.size() >= 3);
        }
        QCOMPARE(PlaybackSession::chosenVariant("s1"), "720P");
        Session again({kEmbed});
        again.preparation->variants.insert(kEmbed, labels);
        again.open();
        again.ready();
        QCOMPARE(again.preparation->variantsAsked, QStringList{"720P"});
        QCOMPARE(again.s()->variant(), 1);
        // A saved place below 30 s is not resumed; a place handed over is.
        again.s()->startAt(0, 12'000);
        again.s()->reload();
        again.player->reportDuration(600'000);
        QCOMPARE(again.player->seeks.last(), 12'000);
        PlaybackSession::forgetChosenVariants();
    }

    void anUncleanedEpisodeFailsAsBefore()
    {
        Session d({kA});
        d.open();
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened.size(), 1, 5000);
        d.player->reportError("http: HTTP error 404 Not Found");
        QVERIFY(d.s()->failureShown());
        QVERIFY(d.log.filter("fallback=uncleaned").isEmpty());
    }

    void closingMidOpenIsClean()
    {
        Session d({kEmbed});
        d.preparation->delayMs.insert(kEmbed, 300);
        d.open();
        QTRY_COMPARE_WITH_TIMEOUT(d.lines("OPEN").size(), 1, 5000);
        d.session.reset();
        QVERIFY(!d.player);
        QTest::qWait(500);
        QVERIFY(d.lines("HLS_PREPARE").isEmpty());
    }

    // Mapping the player's library holds the loader's lock, and the
    // preparation's first request would start its network thread under it:
    // the UI thread would wait for the whole library. The request goes once
    // the library is there, or after a bounded wait, and never for a screen
    // that has gone.
    void thePreparationWaitsForThePlayerLibrary_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("mapped") << "mapped";
        QTest::newRow("never mapped") << "never";
        QTest::newRow("screen closed") << "closed";
    }
    void thePreparationWaitsForThePlayerLibrary()
    {
        QFETCH(QString, end);
        shrinkTime(0.1);
        const QString address = kEmbed;
        Session d({address}, true);
        d.open();
        QTRY_COMPARE_WITH_TIMEOUT(d.lines("OPEN").size(), 1, 5000);
        QTest::qWait(scaledMs(1000));
        QVERIFY(d.preparation->prepared.isEmpty());
        QVERIFY(d.player->opened.isEmpty());
        if (end == "mapped") {
            d.player->finishMappingLibrary();
            QTRY_COMPARE_WITH_TIMEOUT(d.player->opened, QStringList{address}, 5000);
            QCOMPARE(d.preparation->prepared, QStringList{address});
        } else if (end == "never") {
            QTRY_COMPARE_WITH_TIMEOUT(d.player->opened, QStringList{address}, 5000);
            QCOMPARE(d.preparation->prepared, QStringList{address});
        } else {
            d.session.reset();
            QVERIFY(!d.player);
            QTest::qWait(scaledMs(6000));
            QVERIFY(d.preparation->prepared.isEmpty());
            QVERIFY(d.lines("HLS_PREPARE").isEmpty());
            QVERIFY(d.log.filter("[ERROR]").isEmpty());
        }
    }
};

QTEST_MAIN(PlaybackSessionTest)
#include "test_playback_session.moc"
