// The detail screen's state with its playback, with a scripted player, a
// fake catalogue node on loopback and time shrunk.
#include "catalog_node.h"
#include "core/build_config.h"
#include "fake_player.h"
#include "player/player_pool.h"
#include "screens/detail/detail_layout.h"
#include "screens/detail/detail_screen_state.h"
#include "screens/detail/problem_report.h"
#include "services/ads/ad_service.h"
#include "services/catalogue/streaming_api.h"
#include "services/library/local_library.h"
#include "services/playback/playback_log.h"
#include "services/playback/playback_preferences.h"
#include "test_env.h"

#include <QSignalSpy>

using Phase = PlaybackSession::Phase;

namespace {

// Takes its argument by value, so the coroutine frame holds its own copy and the caller's object
// may go while the task is still pending.
QCoro::Task<QJsonObject> answer(QJsonObject config)
{
    co_return config;
}

// Builds the body a node sends for a detail request. Two urls A and B give the play text
// "第1集$A#第2集$B"; an empty list gives an empty play text. A test that needs several lines passes {}
// for the urls and its own "play" in extra.
QByteArray detailAnswer(const QStringList &urls, const QJsonObject &extra)
{
    QStringList items;
    // The address is filled in by the last arg(), so a percent sequence inside it, such as "%20",
    // is not taken for another placeholder.
    for (int i = 0; i < urls.size(); ++i)
        items << QStringLiteral("第%1集$%2").arg(i + 1).arg(urls[i]);
    QJsonObject data{{"id", "v1"}, {"source", "s1"}, {"name", "测试视频"}, {"type", "剧集"}, {"year", "2024"},
                     {"play", items.join('#')}};
    // insert() replaces a value already there, so a key in extra wins over the default above,
    // "play" included.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        data.insert(it.key(), it.value());
    return QJsonDocument(QJsonObject{{"code", 1}, {"data", data}}).toJson(QJsonDocument::Compact);
}

// The tests compare these addresses as strings with what the scripted player was told to open. A
// test that needs an address to answer starts a FakeServer of its own.
const QString kA = QStringLiteral("http://127.0.0.1:9/a.m3u8");
const QString kB = QStringLiteral("http://127.0.0.1:9/b.m3u8");
const QString kC = QStringLiteral("http://127.0.0.1:9/c.m3u8");

// One detail screen with all it depends on. The constructor builds the services, open() builds the
// state on top of them, and a test then drives `player` by hand and reads the result from the
// session, the state, `log` and `phases`. Members are destroyed in reverse order, so whatever uses
// a service is declared after it.
struct Detail
{
    CatalogNode node{"s1"};
    FakeServer cdn;
    TempPrefs prefs;
    QTemporaryDir tmp;
    QTemporaryDir adsDir;
    std::unique_ptr<EndpointManager> manager;
    std::unique_ptr<StreamingApi> api;
    std::unique_ptr<AdService> ads;
    std::unique_ptr<LocalLibrary> library;
    // The player the pool made last. It becomes null when that player is deleted, which is why
    // waits that span a change of player test the pointer before they use it.
    QPointer<FakePlayer> player;
    // Players made from now on are still mapping their library.
    bool playersMapTheirLibrary = false;
    // The pool calls this whenever it needs a player. The lambda holds `this`, so a Detail has to
    // stay where it was built; `player` and the flag are declared above the pool, so both outlive
    // it.
    PlayerPool pool{[this] {
        auto p = std::make_unique<FakePlayer>();
        p->mappingLibrary = playersMapTheirLibrary;
        // Taken before the move below, which leaves p empty.
        player = p.get();
        return std::unique_ptr<Player>(std::move(p));
    }};
    // Null until open() is called, and replaced by each further open().
    std::unique_ptr<DetailScreenState> state;
    QStringList log;
    // Phase and status text at each phaseChanged, gathered from the connection open() makes. It is
    // not cleared between two calls of open().
    QList<QPair<Phase, QString>> phases;

    // The source and the node's answer are in place before the manager initialises. No
    // advertisement pack is served yet: the cdn has no /pack.js until withAds() is called.
    explicit Detail(const QStringList &urls, const QJsonObject &extra = {})
    {
        storeSource(*prefs, {&node});
        node.replies["detail"] = FakeReply::raw(detailAnswer(urls, extra), "application/json");
        manager = std::make_unique<EndpointManager>(*prefs, timing::systemClock(), QStringList{});
        sync(manager->initialize());
        api = std::make_unique<StreamingApi>(*manager);
        const QJsonObject config{{"ads_token", "t1"}, {"ads_url", cdn.url("/pack.js")}};
        // The provider keeps its own copy of config, as the service can ask for it long after this
        // constructor has returned.
        ads = std::make_unique<AdService>([config]() { return answer(config); }, *manager);
        ads->setDataDirectory(adsDir.path());
        library = std::make_unique<LocalLibrary>(*prefs);
        // The sink is shared by the whole process and writes into this object, so the destructor
        // has to take it away again.
        PlaybackLog::setSink([this](const QString &line) { log << line; });
    }
    ~Detail()
    {
        // The state goes first, while the services it was given raw pointers to are still alive.
        // For a test that has already reset it, this does nothing.
        state.reset();
        // Requests still on their way finish before the services go.
        QTest::qWait(50);
        // Cleared after the wait, so that a line logged by a late request still finds a living
        // `log`, and before the members go, so that no later line reaches a destroyed one.
        PlaybackLog::setSink({});
    }
    // A pre-roll, two posters, a banner and a text advertisement, with pictures.
    void withAds()
    {
        QJsonArray items;
        // Four entries with a picture each. With the text advertisement added below, which has
        // none, that makes the five checked at the end.
        for (const QString &mark : {"d101", "c111", "c112", "a101"}) {
            cdn.on("/" + mark + ".png", FakeReply::raw("png", "image/png"));
            items.append(QJsonObject{{"mark", mark}, {"pic", cdn.url("/" + mark + ".png")}, {"status", "1"},
                                     {"title", "广告" + mark}, {"url", "https://example.com/" + mark}});
        }
        items.append(QJsonObject{{"mark", "901"}, {"status", "1"}, {"title", "文字广告"}, {"url", "https://e.com/t"}});
        // The pack is served as a script that assigns the array to a variable, not as bare JSON.
        cdn.on("/pack.js", FakeReply::raw("window.packJson = " + QJsonDocument(items).toJson(QJsonDocument::Compact) + ";",
                                          "application/javascript"));
        // Waits for the pack, so a test may look at the advertisements as soon as withAds()
        // returns. A failed check here leaves this function alone; the test that called it runs
        // on, already marked as failed.
        sync(ads->refresh());
        QCOMPARE(ads->items().size(), 5);
    }
    // prerollSeen: chosen by 换源 after the pre-roll was sat through.
    void open(int initialEpisode = 0, bool prerollSeen = false)
    {
        VideoSummary video;
        video.id = "v1";
        video.source = "s1";
        video.name = "测试视频";
        // On a second call the old state is deleted by this assignment, before the new one is
        // given its services. Pointers and references taken from the old session must not be used
        // after it.
        state = std::make_unique<DetailScreenState>();
        state->setApi(api.get());
        state->setEndpoints(manager.get());
        state->setAds(ads.get());
        state->setLibrary(library.get());
        state->setPreferences(&*prefs);
        state->setPlayers(&pool);
        state->setTempRoot(tmp.path());
        state->setVideo(video);
        state->setInitialEpisode(initialEpisode);
        state->setPrerollSeen(prerollSeen);
        // Comes after all the setters, so that loading begins with the services, the video and the
        // first episode known.
        state->start();
        // Connected after start(), so `phases` lacks anything start() itself emits. The session is
        // also the context object, which ends the connection with it.
        QObject::connect(s(), &PlaybackSession::phaseChanged, s(),
                         [this] { phases << qMakePair(s()->phase(), s()->statusText()); });
    }
    // Asked of the current state at each call, because open() replaces it. It must not be called
    // before the first open() or after the state was reset.
    PlaybackSession *s() const { return state->session(); }
    // Matches text anywhere in a line: lines("OPEN") keeps those holding "[OPEN] generation=", so
    // a line where something else follows the tag is left out.
    QStringList lines(const QString &tag) const { return log.filter("[" + tag + "] generation="); }
    // Empty when no place is stored for that episode, which is how a watched episode is told from
    // one left at some position.
    std::optional<qint64> saved(int episode) const
    {
        return PlaybackPreferences::progress(*prefs.store, "s1", "v1", episode);
    }
    // Open an episode and make it ready.
    void ready(qint64 durationMs = 600'000)
    {
        // The open comes from the event loop once the detail has arrived, hence the wait. The
        // macros return from ready() alone when they fail.
        QTRY_VERIFY_WITH_TIMEOUT(player && !player->opened.isEmpty(), 5000);
        // The duration is what makes the session ready, and it does so within this call. The
        // default of 600'000 ms, ten minutes, is what the positions in the tests below are
        // reckoned from.
        player->reportDuration(durationMs);
        QVERIFY(s()->mediaReady());
    }
};

// One field of an application/x-www-form-urlencoded body.
QString formField(const QByteArray &body, const QString &name)
{
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // Passes over a pair without "=" or with an empty name. The name is compared as it was
        // sent, undecoded.
        if (eq > 0 && QString::fromUtf8(pair.left(eq)) == name) {
            QByteArray value = pair.mid(eq + 1);
            // Has to come before the percent decoding: "a+b%2Bc" then gives "a b+c", while the
            // other order would turn the encoded plus into a space too.
            value.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
        }
    }
    return {};
}

// For QTest::qWait(), which counts real milliseconds: the wait shrinks with the program's own
// timers. At the factor 0.02, 25'000 becomes 500.
int scaledMs(int ms)
{
    return timing::scaled(timing::Ms(ms));
}

} // namespace

// Each test makes a Detail, opens it, plays the part of the media player through the report calls,
// and checks what the screen would show. QTRY checks stand where the result comes through the
// event loop, plain ones where it must be there when the call returns.
class DetailScreenTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row, and so also undoes the slower factor of 0.2 that
    // some tests set for themselves.
    void init() { shrinkTime(0.02); }

    // Follows one episode from the request for its detail to playback, then through pauses,
    // buffering and errors, and compares the whole run of phases and texts as well as the log
    // lines written on the way.
    void openingFollowsThePhaseTable()
    {
        Detail d({kA, kB});
        d.open();
        // Checked before the event loop has run, so the answer cannot have come yet: the session
        // is still idle while the text already tells of loading.
        QVERIFY(d.state->loadingDetail());
        QCOMPARE(d.s()->phase(), Phase::Idle);
        QCOMPARE(d.s()->statusText(), QStringLiteral("正在获取视频…"));
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened, QStringList{kA}, 5000);
        QCOMPARE(d.state->title(), QStringLiteral("测试视频"));

        d.player->reportDuration(600'000);
        d.player->reportPlaying(true);
        d.player->reportBuffering(true);
        d.player->reportBuffering(false);
        d.player->reportPlaying(false);
        d.player->reportPlaying(true);
        // After readiness a serious player error means "still trying", a
        // trivial one changes nothing; neither is ever shown.
        d.player->reportError("tcp: Connection reset by peer");
        d.player->reportError("something odd");
        d.player->reportError("   ");
        QVERIFY(!d.s()->failureShown());

        // The signal also fires when the text alone changes: Ready appears with "视频已就绪" and again
        // with "播放中". The last entry comes from the connection error, and the two errors after it
        // add nothing.
        const QList<QPair<Phase, QString>> expected{
            {Phase::OpeningMedia, "正在读取视频信息…"}, {Phase::LoadingMetadata, "正在读取视频信息…"},
            {Phase::Ready, "视频已就绪"},                {Phase::Ready, "播放中"},
            {Phase::Buffering, "正在缓冲…"},            {Phase::Ready, "播放中"},
            {Phase::Ready, "视频已就绪"},                {Phase::Ready, "播放中"},
            {Phase::Buffering, "正在缓冲…"},
        };
        QCOMPARE(d.phases, expected);
        // Compared by their ends, so whatever stands in front inside the brackets does not matter.
        QVERIFY(d.lines("OPEN").first().endsWith("] generation=1 episode=0 host=127.0.0.1"));
        QVERIFY(d.lines("HLS_PREPARE").first().endsWith("] generation=1 local=false status=- host=127.0.0.1"));
        QVERIFY(d.lines("READY").first().endsWith("] generation=1 duration=600000ms host=127.0.0.1"));
        // One failure line per recorded failure; the weaker one is the secondary.
        QCOMPARE(d.log.filter("[ERROR]").size(), 2);
        // Three errors were reported and two lines are expected. The last still leads with P207
        // and names P901 as secondary, so a later, weaker failure does not push out a stronger
        // one.
        QVERIFY(d.log.filter("[ERROR]").last().contains("[P207] stage=playback host=127.0.0.1 generation=1 retryable=true secondary=P901"));
    }

    void initialEpisodeIsClamped_data()
    {
        // There are three episodes, so 7 becomes index 2, -1 becomes 0, and 1 stays.
        QTest::addColumn<int>("initial");
        QTest::addColumn<QString>("opened");
        QTest::newRow("past the end") << 7 << kC;
        QTest::newRow("negative") << -1 << kA;
        QTest::newRow("inside") << 1 << kB;
    }
    void initialEpisodeIsClamped()
    {
        QFETCH(int, initial);
        QFETCH(QString, opened);
        Detail d({kA, kB, kC});
        d.open(initial);
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened, QStringList{opened}, 5000);
        // The expected index is worked out from the expected address, which is unambiguous because
        // the three addresses differ.
        QCOMPARE(d.s()->episodeIndex(), QStringList({kA, kB, kC}).indexOf(opened));
    }

    // A long series shows a hundred episodes at a time: the range of the
    // episode that opens first, another range on request, and the range of
    // the episode that plays next.
    void aLongSeriesShowsItsEpisodesARangeAtATime()
    {
        QStringList urls;
        for (int i = 0; i < 250; ++i)
            urls << QStringLiteral("http://127.0.0.1:9/e%1.m3u8").arg(i);
        Detail d(urls);
        // Index 130 is the 131st episode. It falls in the second range, 101-200, whose index is 1
        // and whose first episode has the index 100.
        d.open(130);
        QTRY_VERIFY_WITH_TIMEOUT(d.state->loaded(), 5000);
        QCOMPARE(d.state->episodeRanges(), QStringList({"1-100", "101-200", "201-250"}));
        QCOMPARE(d.state->episodeRange(), 1);
        QCOMPARE(d.state->shownEpisodeOffset(), 100);
        QCOMPARE(d.state->shownEpisodes().size(), 100);
        QCOMPARE(d.state->shownEpisodes().first(), QStringLiteral("第101集"));
        d.state->showEpisodeRange(2);
        // The last range holds what is left over: 250 - 200 = 50 episodes.
        QCOMPARE(d.state->shownEpisodes().size(), 50);
        QCOMPARE(d.state->shownEpisodes().last(), QStringLiteral("第250集"));
        // One below the first range and one past the last: both are ignored, and range 2 stays
        // chosen.
        for (int wrong : {-1, 3})
            d.state->showEpisodeRange(wrong);
        QCOMPARE(d.state->episodeRange(), 2);
        // The range follows at once with the choice of the episode, while the player is waited
        // for.
        d.state->openEpisode(5);
        QCOMPARE(d.state->episodeRange(), 0);
        QCOMPARE(d.s()->episodeIndex(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened.last(), urls[5], 5000);
    }

    // A play text of several groups is one tab per line with that line's
    // episodes; the index of an episode stays its place in the whole list,
    // the next episode stays in its line, and the line played last is the
    // one a video opened at its start begins on.
    void aVideoOfSeveralLinesShowsOneTabPerLine()
    {
        const QString u = QStringLiteral("http://127.0.0.1:9/");
        // Four groups, the third of them blank. It makes no tab and takes no number, so the c
        // episodes are 线路3. Over the whole list a1 to a3 are 0 to 2, b1 and b2 are 3 and 4, c2 and
        // c3 are 5 and 6.
        const QString play = "第1集$" + u + "a1.m3u8#第2集$" + u + "a2.m3u8#第3集$" + u + "a3.m3u8$$$第1集$" + u
                             + "b1.m3u8#第2集$" + u + "b2.m3u8$$$ $$$第2集$" + u + "c2.m3u8#第3集$" + u + "c3.m3u8";
        Detail d({}, {{"play", play}});
        d.open(0);
        QTRY_VERIFY_WITH_TIMEOUT(d.state->loaded(), 5000);
        QCOMPARE(d.state->lineNames(), QStringList({"线路1", "线路2", "线路3"}));
        QCOMPARE(d.state->line(), 0);
        QCOMPARE(d.state->shownEpisodes(), QStringList({"第1集", "第2集", "第3集"}));
        QVERIFY(d.state->episodeRanges().isEmpty());
        d.state->showLine(2);
        QCOMPARE(d.state->shownEpisodes(), QStringList({"第2集", "第3集"}));
        // The third line begins after the three episodes of the first and the two of the second.
        QCOMPARE(d.state->shownEpisodeOffset(), 5);
        for (int wrong : {-1, 3})
            d.state->showLine(wrong);
        QCOMPARE(d.state->line(), 2);

        // Another line's episode for one: by name, else by place.
        const EpisodeQueue &queue = d.s()->episodes();
        // 第2集 is found by name at 5. On the next line, 第1集 has no namesake in the third line, so
        // its first place, 5 again, is taken. 第3集 has neither a namesake nor a third place in the
        // second line, so there is no counterpart. Last, c3 finds 第3集 at 2.
        QCOMPARE(queue.counterpart(1, 2), std::optional<int>(5));
        QCOMPARE(queue.counterpart(0, 2), std::optional<int>(5));
        QCOMPARE(queue.counterpart(2, 1), std::nullopt);
        QCOMPARE(queue.counterpart(6, 0), std::optional<int>(2));

        // The last episode of a line has no next one.
        d.state->openEpisode(2);
        QTRY_VERIFY_WITH_TIMEOUT(d.player && !d.player->opened.isEmpty() && d.player->opened.last() == u + "a3.m3u8", 5000);
        // Index 3 exists, but it is the first episode of another line, so there is nothing to go
        // on to.
        QVERIFY(!queue.hasNext());
        QCOMPARE(d.state->line(), 0);
        d.state->openEpisode(5);
        QTRY_VERIFY_WITH_TIMEOUT(d.player && !d.player->opened.isEmpty() && d.player->opened.last() == u + "c2.m3u8", 5000);
        QCOMPARE(d.state->line(), 2);
        QVERIFY(queue.hasNext());
        // Remembered once it plays.
        QCOMPARE(PlaybackPreferences::line(*d.prefs.store, "s1", "v1"), 0);
        // Until now c2 was merely opened and the stored line was still 0. Getting ready is what
        // stores it, so a line that never gets that far is not remembered.
        d.player->reportDuration(600'000);
        QVERIFY(d.s()->mediaReady());
        QCOMPARE(PlaybackPreferences::line(*d.prefs.store, "s1", "v1"), 2);

        // Opened again at its start, it begins on that line; opened at an
        // episode (from the history), on that episode's.
        d.open(0);
        QTRY_VERIFY_WITH_TIMEOUT(d.player && !d.player->opened.isEmpty() && d.player->opened.last() == u + "c2.m3u8", 5000);
        QCOMPARE(d.state->line(), 2);
        QCOMPARE(d.s()->episodeIndex(), 5);
        d.open(3);
        QTRY_VERIFY_WITH_TIMEOUT(d.player && !d.player->opened.isEmpty() && d.player->opened.last() == u + "b1.m3u8", 5000);
        QCOMPARE(d.state->line(), 1);
        d.player->reportDuration(600'000);
        QCOMPARE(PlaybackPreferences::line(*d.prefs.store, "s1", "v1"), 1);
    }

    // An episode that cannot play opens on another line before any failure
    // shows: the episode of the same name, each line once, the tab with it;
    // only when every line failed does the failure show.
    void aDeadEpisodeFallsBackToAnotherLine()
    {
        const QString u = QStringLiteral("http://127.0.0.1:9/");
        const QString dead = QStringLiteral("rtmp://127.0.0.1/live/");
        // The rtmp addresses are the ones that cannot play. Counted over the whole list, a1 and a2
        // are 0 and 1, b1 and b2 are 2 and 3, c0 and c2 are 4 and 5.
        Detail d({}, {{"play", "第1集$" + u + "a1.m3u8#第2集$" + u + "a2.m3u8$$$第1集$" + dead + "b1#第2集$" + dead
                                   + "b2$$$第0集$" + dead + "c0#第2集$" + u + "c2.m3u8"}});
        d.open(0);
        QTRY_VERIFY_WITH_TIMEOUT(d.player && !d.player->opened.isEmpty(), 5000);
        d.state->showLine(1);
        // Asks for b2. 第2集 of the third line has the same name, so the session goes to index 5
        // without trying c0.
        d.state->openEpisode(3);
        QTRY_VERIFY_WITH_TIMEOUT(d.player->opened.last() == u + "c2.m3u8", 5000);
        QCOMPARE(d.s()->episodeIndex(), 5);
        QCOMPARE(d.state->line(), 2);
        QVERIFY(!d.s()->failureShown());
        QCOMPARE(d.lines("FALLBACK").size(), 1);
        QVERIFY2(d.lines("FALLBACK").first().contains("fallback=line from=2 to=3"), qPrintable(d.lines("FALLBACK").first()));
        QCOMPARE(d.state->advance()->notice(), QStringLiteral("线路2无法播放，已换到线路3"));

        // 第1集 of the second line: the third has no 第1集 and its first
        // episode is dead too; the first line's plays.
        d.log.clear();
        d.state->openEpisode(2);
        QTRY_VERIFY_WITH_TIMEOUT(d.player->opened.last() == u + "a1.m3u8", 5000);
        // Two steps this time: b1 to c0, which stands at the same place in its line, then on to
        // a1.
        QCOMPARE(d.lines("FALLBACK").size(), 2);
        QVERIFY(d.lines("FALLBACK")[0].contains("from=2 to=3"));
        QVERIFY(d.lines("FALLBACK")[1].contains("from=3 to=1"));
        QCOMPARE(d.state->line(), 0);
    }

    // However many groups a catalogue sends, the tabs stop at thirty; the
    // episodes of the groups past them stay in the last line.
    void manyGroupsMakeAtMostThirtyLines()
    {
        QStringList groups;
        for (int g = 0; g < 40; ++g)
            groups << QStringLiteral("第1集$http://127.0.0.1:9/g%1.m3u8").arg(g);
        Detail d({}, {{"play", groups.join("$$$")}});
        d.open(0);
        QTRY_VERIFY_WITH_TIMEOUT(d.state->loaded(), 5000);
        QCOMPARE(d.state->lineNames().size(), EpisodeQueue::kMaxLines);
        // The first 29 lines hold one episode each, so the last holds 40 - 29 = 11, and the total
        // below shows that none was dropped.
        QCOMPARE(d.s()->episodes().lineSize(EpisodeQueue::kMaxLines - 1), 11);
        QCOMPARE(d.state->episodeCount(), 40);
    }

    // Three lines with one dead episode each: two changes of line, then the failure, with the
    // session left on the last one tried, index 2.
    void aDeadEpisodeOnEveryLineShowsItsFailure()
    {
        const QString dead = QStringLiteral("rtmp://127.0.0.1/live/");
        Detail d({}, {{"play", "第1集$" + dead + "a$$$第1集$" + dead + "b$$$第1集$" + dead + "c"}});
        d.open(0);
        QTRY_VERIFY_WITH_TIMEOUT(d.s()->failureShown(), 5000);
        QCOMPARE(d.lines("FALLBACK").size(), 2);
        QCOMPARE(d.s()->episodeIndex(), 2);
        // A person's choice tries the lines again.
        d.log.clear();
        d.state->openEpisode(1);
        QTRY_VERIFY_WITH_TIMEOUT(d.s()->failureShown(), 5000);
        // Two changes again after the log was emptied: the lines tried for the first choice are
        // not held against the second.
        QCOMPARE(d.lines("FALLBACK").size(), 2);
    }

    void unplayableEpisodesFailAtOnce_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("message");
        // A video without episodes has a code of its own, P112. The other rows have an episode
        // whose address is refused, P114.
        QTest::newRow("no episodes") << QStringList{} << "当前视频暂无可播放内容（P112）";
        QTest::newRow("ftp") << QStringList{"ftp://127.0.0.1/a.m3u8"} << "播放地址无效，请稍后再试（P114）";
        QTest::newRow("no host") << QStringList{"http:///a.m3u8"} << "播放地址无效，请稍后再试（P114）";
        QTest::newRow("script") << QStringList{"javascript:alert(1)"} << "播放地址无效，请稍后再试（P114）";
        QTest::newRow("a word") << QStringList{"暂无"} << "播放地址无效，请稍后再试（P114）";
    }

    // Catalogues write spaces, "|" and Chinese into addresses unencoded:
    // such an episode plays, and the player gets the encoded form.
    void addressesAreReadAsABrowserReadsThem_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("opened");
        QTest::newRow("space") << "http://127.0.0.1:9/a b/index.m3u8" << "http://127.0.0.1:9/a%20b/index.m3u8";
        QTest::newRow("bar") << "http://127.0.0.1:9/v|1/index.m3u8" << "http://127.0.0.1:9/v%7C1/index.m3u8";
        // Each Chinese character becomes its three UTF-8 bytes, 剧 for instance %E5%89%A7, while
        // the slashes and the digit in 第1集 stay as they are.
        QTest::newRow("chinese") << "http://127.0.0.1:9/剧集/第1集.m3u8"
                                 << "http://127.0.0.1:9/%E5%89%A7%E9%9B%86/%E7%AC%AC1%E9%9B%86.m3u8";
        // Blanks around the address are cut off, not encoded.
        QTest::newRow("blanks around") << "  http://127.0.0.1:9/a.m3u8 " << "http://127.0.0.1:9/a.m3u8";
    }
    void addressesAreReadAsABrowserReadsThem()
    {
        QFETCH(QString, written);
        QFETCH(QString, opened);
        Detail d({written});
        d.open();
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened, QStringList{opened}, 5000);
        QVERIFY(!d.s()->failureShown());
        QVERIFY(d.lines("OPEN").last().contains("host=127.0.0.1"));
    }
    void unplayableEpisodesFailAtOnce()
    {
        QFETCH(QStringList, urls);
        QFETCH(QString, message);
        Detail d(urls);
        d.open();
        QTRY_VERIFY_WITH_TIMEOUT(d.s()->failureShown(), 5000);
        QCOMPARE(d.s()->failureMessage(), message);
        QCOMPARE(d.s()->phase(), Phase::Error);
        QCOMPARE(d.s()->statusText(), QStringLiteral("播放异常"));
        QVERIFY(d.s()->noticeVisible());
        // Time enough for a retry to show itself; the checks below then prove that none was
        // planned and that the player was given nothing.
        QTest::qWait(scaledMs(25'000));
        QVERIFY(d.player->opened.isEmpty());
        QVERIFY(!d.s()->retryScheduled());
        // The address is refused before any preparation begins, so not even that line is logged.
        QVERIFY(d.lines("HLS_PREPARE").isEmpty());
    }

    void detailFailureShowsItsCodeAndRetryLoadsAgain()
    {
        Detail d({kA});
        // Replaces the good answer the constructor had set, and has to happen before open() asks
        // for it.
        d.node.replies["detail"] = FakeReply::raw("{\"code\":0,\"msg\":\"视频不存在\"}", "application/json");
        d.open();
        QTRY_VERIFY_WITH_TIMEOUT(!d.state->detailFailureCode().isEmpty(), 5000);
        QVERIFY(!d.state->loaded());
        QVERIFY(!d.state->loadingDetail());
        // The service's own refusal: the video's information could not be had.
        QCOMPARE(d.state->detailFailureCode(), QStringLiteral("P110"));
        QCOMPARE(d.state->detailFailureMessage(), QStringLiteral("视频信息获取失败，请稍后再试（P110）"));
        QVERIFY(d.log.filter("[ERROR]").last().contains("[P110]"));
        // Nothing was played, so the player shows no failure of its own.
        QVERIFY(!d.s()->failureShown());
        d.node.replies["detail"] = FakeReply::raw(detailAnswer({kA}, {}), "application/json");
        // The retry: the old message is gone and loading is on again as soon as the call returns,
        // and the new answer then leads to the episode as usual.
        d.state->load();
        QVERIFY(d.state->loadingDetail());
        QCOMPARE(d.state->detailFailureMessage(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened, QStringList{kA}, 5000);
    }

    // The player library names the cause of a failure only in its log, and
    // those lines may not reach us (a busy machine): the address is then
    // asked, and its answer decides the code.
    void aFailureThatNamesNoCauseIsAskedOfTheAddress_data()
    {
        QTest::addColumn<QString>("path"); // "": a port nobody listens on
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("retried");
        // Refused and answering addresses get a second try before the failure shows; a 404 or a
        // 403 is final at once. The last row answers properly, so the address cannot explain the
        // failure, and the code is P301.
        QTest::newRow("refused") << "" << "P206" << true;
        QTest::newRow("missing") << "/missing/index.m3u8" << "P220" << false;
        QTest::newRow("forbidden") << "/forbidden/index.m3u8" << "P219" << false;
        QTest::newRow("answers") << "/fine/index.m3u8" << "P301" << true;
    }
    void aFailureThatNamesNoCauseIsAskedOfTheAddress()
    {
        QFETCH(QString, path);
        QFETCH(QString, code);
        QFETCH(bool, retried);
        FakeServer media;
        media.on("/missing/index.m3u8", FakeReply::raw("no", "text/plain", 404));
        media.on("/forbidden/index.m3u8", FakeReply::raw("no", "text/plain", 403));
        media.on("/fine/index.m3u8", FakeReply::raw("#EXTM3U\n", "application/vnd.apple.mpegurl"));
        // For the refused row the port is one nobody listens on, so the connection itself fails
        // and no HTTP status comes back.
        const QString url = path.isEmpty() ? QStringLiteral("http://127.0.0.1:%1/x/index.m3u8").arg(unusedPort())
                                           : media.url(path);
        Detail d({url});
        d.open();
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened.size(), 1, 5000);
        // Without the address: a port holding "429" or "404" would decide.
        const auto fail = [&] { d.player->reportError("stream: loading failed ([stream] Failed to open index.m3u8.)"); };
        fail();
        // The scripted player fails when told to and not by itself, so the second opening needs an
        // error of its own before the failure can show.
        if (retried) {
            QTRY_COMPARE_WITH_TIMEOUT(d.player->opened.size(), 2, 5000);
            fail();
        }
        QTRY_VERIFY_WITH_TIMEOUT(d.s()->failureShown(), 5000);
        QCOMPARE(d.s()->failureCode(), code);
        QCOMPARE(d.player->opened.size(), retried ? 2 : 1);
        QVERIFY(d.log.filter("[ERROR]").last().contains("[" + code + "]"));
        // Nothing more is coming: the notice does not say the player goes on.
        QVERIFY(!d.s()->stillTrying());
    }

    // An episode that completes with another after it counts down five
    // seconds and plays the next; the person can play it at once or stay.
    void theNextEpisodeFollowsAfterACountdown()
    {
        Detail d({kA, kB, kC});
        d.open();
        d.ready();
        EpisodeAdvance *advance = d.state->advance();
        // Set up before the episode completes, so that the first signal, the one that shows the
        // card, is counted too.
        QSignalSpy ticks(advance, &EpisodeAdvance::countdownChanged);
        d.player->reportPosition(599'000);
        d.player->reportCompleted(true);
        QVERIFY(advance->countdownShown());
        QCOMPARE(advance->countdownSeconds(), 5);
        QCOMPARE(advance->nextEpisodeName(), QStringLiteral("第2集"));
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened, (QStringList{kA, kB}), 5000);
        QCOMPARE(ticks.size(), 6); // 5, 4, 3, 2, 1, gone
        QVERIFY(!advance->countdownShown());
        QCOMPARE(d.s()->episodeIndex(), 1);

        // At once, from the card.
        d.player->reportDuration(600'000);
        d.player->reportCompleted(true);
        // Opens the episode within the call, which is why the next check does not wait.
        advance->playNextNow();
        QCOMPARE(d.player->opened.last(), kC);
        QVERIFY(!advance->countdownShown());

        // The last episode has nothing to count down to.
        d.player->reportDuration(600'000);
        // The same report that started a countdown for the first episode; here there is no episode
        // after kC, so no card appears.
        d.player->reportCompleted(true);
        QVERIFY(!advance->countdownShown());
    }

    void theCountdownStopsWhenTheEpisodeIsLeftOrCancelled_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("played again") << "replay";
        QTest::newRow("another episode chosen") << "choose";
        QTest::newRow("switched off in the settings") << "off";
    }
    void theCountdownStopsWhenTheEpisodeIsLeftOrCancelled()
    {
        QFETCH(QString, how);
        Detail d({kA, kB, kC});
        // Stored before open(), so the setting is in force when the episode completes. For the
        // other rows the countdown has started, and the step below has to stop it.
        if (how == "off")
            PlaybackPreferences::setAutoPlayNext(*d.prefs, false);
        d.open();
        d.ready();
        d.player->reportCompleted(true);
        if (how == "cancel")
            d.state->advance()->cancelCountdown();
        else if (how == "replay")
            d.player->reportCompleted(false);
        else if (how == "choose")
            d.state->openEpisode(2);
        QVERIFY(!d.state->advance()->countdownShown());
        // Longer than the five seconds of the countdown, so one still running unseen would have
        // opened kB by now.
        QTest::qWait(scaledMs(7'000));
        QCOMPARE(d.player->opened.last(), how == "choose" ? kC : kA);
    }

    // Each episode of the video starts after its opening, unless the place
    // saved lies beyond it; the ending moves on to the next episode.
    void openingsAreSkipped_data()
    {
        QTest::addColumn<qint64>("saved"); // 0: none
        QTest::addColumn<qint64>("seek");
        QTest::addColumn<bool>("notice");
        // The start is the later of the two places: 40'000 saved against an opening of 90'000
        // gives 90'000, and 120'000 saved stays. The notice appears where the opening decided.
        QTest::newRow("nothing saved") << qint64(0) << qint64(90'000) << true;
        QTest::newRow("saved inside the opening") << qint64(40'000) << qint64(90'000) << true;
        QTest::newRow("saved past the opening") << qint64(120'000) << qint64(120'000) << false;
    }
    void openingsAreSkipped()
    {
        QFETCH(qint64, saved);
        QFETCH(qint64, seek);
        QFETCH(bool, notice);
        Detail d({kA, kB});
        PlaybackPreferences::setOpeningEnd(*d.prefs, "s1", "v1", 90'000);
        if (saved)
            d.prefs->setInt(PlaybackPreferences::progressKey("s1", "v1", 0), saved);
        d.open();
        d.ready();
        // Compared as a whole list: there is one seek, not one to the saved place followed by
        // another past the opening.
        QCOMPARE(d.player->seeks, QList<qint64>{seek});
        QCOMPARE(d.state->advance()->notice(), notice ? QStringLiteral("已跳过片头") : QString());
        QVERIFY(d.state->advance()->openingSet());
        QCOMPARE(d.state->advance()->openingText(), QStringLiteral("01:30"));
        // The notice goes by itself.
        if (notice)
            QTRY_COMPARE_WITH_TIMEOUT(d.state->advance()->notice(), QString(), 2000);
    }

    void endingsMoveOnOrStop()
    {
        Detail d({kA, kB});
        // In an episode of 600 s, an ending of 60 s begins at 540 s.
        PlaybackPreferences::setEndingLength(*d.prefs, "s1", "v1", 60'000);
        d.open();
        d.ready();
        // A seek into the ending is the person's choice to watch it.
        d.player->reportPosition(100'000);
        // A jump of 460 s across the mark at 540 s does not count as playing into the ending. The
        // short wait after it gives a change of episode the chance to show.
        d.player->reportPosition(560'000);
        QTest::qWait(50);
        QCOMPARE(d.player->opened.size(), 1);
        // Played into, it moves on, and the episode counts as watched.
        d.player->reportPosition(538'500);
        // The small steps 538.5, 539.5 and 540.2 s cross the mark as playback does.
        d.player->reportPosition(539'500);
        d.player->reportPosition(540'200);
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened, (QStringList{kA, kB}), 2000);
        // No place is kept for the episode, although it stopped a minute before its end.
        QVERIFY(!d.saved(0).has_value());
        QCOMPARE(d.state->advance()->notice(), QStringLiteral("已跳过片尾"));

        // The last episode stops there.
        d.player->reportDuration(600'000);
        // A step of 2 s, from 539 to 541, still counts as playing. With no next episode the
        // session pauses the player and opens nothing more.
        d.player->reportPosition(539'000);
        d.player->reportPosition(541'000);
        QTRY_COMPARE_WITH_TIMEOUT(d.player->pauseCalls, 1, 2000);
        QCOMPARE(d.player->opened.size(), 2);
    }

    void skipPointsAreSetFromThePlaceAndKeptPerVideo()
    {
        Detail d({kA});
        d.open();
        d.ready();
        EpisodeAdvance *advance = d.state->advance();
        // Sets the whole state at once, as the skip points are taken from the position and the
        // duration the player holds at that moment.
        d.player->setState({.playing = true, .positionMs = 75'400, .durationMs = 600'000});
        advance->setOpeningHere();
        d.player->setState({.playing = true, .positionMs = 570'000, .durationMs = 600'000});
        advance->setEndingHere();
        QCOMPARE(d.prefs->getInt("streaming.skip.opening.v1.s1.v1"), std::optional<qint64>(75'400));
        // The opening is stored as a position, the ending as a length counted from the end: 600 -
        // 570 = 30 s. It can thus be used for episodes of other durations.
        QCOMPARE(d.prefs->getInt("streaming.skip.ending.v1.s1.v1"), std::optional<qint64>(30'000));
        QCOMPARE(advance->openingText(), QStringLiteral("01:15"));
        QCOMPARE(advance->endingText(), QStringLiteral("00:30"));
        QVERIFY(advance->notice().contains("00:30"));
        // The session takes the new ending at once.
        d.player->reportPosition(569'000);
        // Crosses 570 s, where the new ending begins. This is the only episode, so the session
        // pauses instead of moving on.
        d.player->reportPosition(570'500);
        QTRY_COMPARE_WITH_TIMEOUT(d.player->pauseCalls, 1, 2000);

        advance->clearOpening();
        advance->clearEnding();
        // Clearing removes the keys from the store; no zero is left behind.
        QVERIFY(!d.prefs->contains("streaming.skip.opening.v1.s1.v1"));
        QVERIFY(!d.prefs->contains("streaming.skip.ending.v1.s1.v1"));
        QVERIFY(!advance->openingSet() && !advance->endingSet());
        QCOMPARE(advance->notice(), QStringLiteral("已取消跳过片尾"));
    }

    // Points that would skip most of an episode are refused with a word.
    void nonsenseSkipPointsAreRefused_data()
    {
        QTest::addColumn<qint64>("opening"); // set first, at this place; 0: none
        QTest::addColumn<qint64>("ending");  // then the ending, at this place; 0: none
        QTest::addColumn<bool>("openingKept");
        QTest::addColumn<bool>("endingKept");
        QTest::addColumn<QString>("notice");
        // 12 s episodes, as the demo's.
        QTest::newRow("opening at 0:11") << qint64(11'000) << qint64(0) << false << false << "片头不能超过全集的三分之一";
        // A third of 12 s is 4 s, and the limit itself is still allowed.
        QTest::newRow("opening at a third") << qint64(4'000) << qint64(0) << true << false << "片头设为 00:04，之后每集从这里开始";
        QTest::newRow("ending at 0:05") << qint64(0) << qint64(5'000) << false << false << "片尾不能早于全集的三分之二";
        // Two thirds of 12 s is 8 s, again allowed at the limit; 12 - 8 leaves an ending of 4 s.
        QTest::newRow("ending at two thirds") << qint64(0) << qint64(8'000) << false << true << "片尾设为最后 00:04，到这里自动跳过";
        QTest::newRow("ending a second before the end") << qint64(0) << qint64(11'000) << false << true << "片尾设为最后 00:01，到这里自动跳过";
        // 12'000 - 11'400 leaves 600 ms, less than the one second that the row above just reaches.
        QTest::newRow("ending under a second") << qint64(0) << qint64(11'400) << false << false << "片尾不能短于 1 秒";
        QTest::newRow("ending at the end") << qint64(0) << qint64(12'000) << false << false << "片尾不能短于 1 秒";
        // 2 s is both before the opening's end at 3 s and before two thirds; the refusal for two
        // thirds is the one shown. The opening set first is kept.
        QTest::newRow("ending before the opening") << qint64(3'000) << qint64(2'000) << true << false << "片尾不能早于全集的三分之二";
    }
    void nonsenseSkipPointsAreRefused()
    {
        QFETCH(qint64, opening);
        QFETCH(qint64, ending);
        QFETCH(bool, openingKept);
        QFETCH(bool, endingKept);
        QFETCH(QString, notice);
        Detail d({kA});
        d.open();
        d.ready();
        EpisodeAdvance *advance = d.state->advance();
        if (opening) {
            // Overrides the ten minutes reported by ready(): the limits are reckoned from these 12
            // s.
            d.player->setState({.playing = true, .positionMs = opening, .durationMs = 12'000});
            advance->setOpeningHere();
        }
        if (ending) {
            d.player->setState({.playing = true, .positionMs = ending, .durationMs = 12'000});
            advance->setEndingHere();
        }
        QCOMPARE(advance->openingSet(), openingKept);
        QCOMPARE(advance->endingSet(), endingKept);
        // The store has to agree with what the screen shows: a refused point must not be written
        // either.
        QCOMPARE(d.prefs->contains("streaming.skip.opening.v1.s1.v1"), openingKept);
        QCOMPARE(d.prefs->contains("streaming.skip.ending.v1.s1.v1"), endingKept);
        QCOMPARE(advance->notice(), notice);
    }

    // The ending must come after the opening, each way round.
    void theEndingComesAfterTheOpening()
    {
        Detail d({kA});
        d.open();
        d.ready();
        EpisodeAdvance *advance = d.state->advance();
        d.player->setState({.playing = true, .positionMs = 30'000, .durationMs = 120'000});
        PlaybackPreferences::setEndingLength(*d.prefs, "s1", "v1", 95'000); // written by hand: starts at 25 s
        d.state->session()->settings().reload(); // as when the next episode opens
        // The place, 30 s, is within the first third of 120 s, so that limit does not refuse it.
        // It lies after the ending's start at 120 - 95 = 25 s, and this is the reason given.
        advance->setOpeningHere();
        QVERIFY(!d.prefs->contains("streaming.skip.opening.v1.s1.v1"));
        QCOMPARE(advance->notice(), QStringLiteral("片头需在片尾之前"));
        PlaybackPreferences::setEndingLength(*d.prefs, "s1", "v1", std::nullopt);
        PlaybackPreferences::setOpeningEnd(*d.prefs, "s1", "v1", 100'000); // by hand, past a third
        d.state->session()->settings().reload(); // as when the next episode opens
        d.player->setState({.playing = true, .positionMs = 90'000, .durationMs = 120'000});
        // The place, 90 s, is past two thirds, 80 s, but before the opening's end at 100 s, so the
        // order of the two is what refuses it.
        advance->setEndingHere();
        QVERIFY(!advance->endingSet());
        QCOMPARE(advance->notice(), QStringLiteral("片尾需在片头之后"));
    }

    void preRollCountsDownThenOpensThePreparedEpisode()
    {
        Detail d({kA});
        // Loaded before open(), so the pre-roll and its picture are at hand when the screen
        // starts.
        d.withAds();
        d.open();
        // Each second of the countdown with the session's phase then; and
        // whether the episode opened while it still ran.
        QList<QPair<Phase, QString>> countdown;
        bool openedDuringCountdown = false;
        // Connected after open(), yet "广告 10s" is expected in the list: the countdown begins once
        // the event loop runs, not inside start().
        QObject::connect(d.state->advertisements(), &DetailAds::prerollChanged, d.state.get(), [&] {
            if (!d.state->advertisements()->prerollText().isEmpty())
                countdown << qMakePair(d.s()->phase(), d.state->advertisements()->prerollText());
        });
        QObject::connect(d.s(), &PlaybackSession::phaseChanged, d.s(), [&] {
            // Remembers a wrong moment even if it passes quickly: the flag stays set once the
            // session began to open while seconds were left.
            openedDuringCountdown |= d.s()->phase() == Phase::OpeningMedia && d.state->advertisements()->prerollSeconds() != 0;
        });
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened, QStringList{kA}, 5000);
        QCOMPARE(d.state->advertisements()->prerollSeconds(), 0);
        QCOMPARE(d.state->advertisements()->prerollText(), QString());
        QVERIFY(!d.state->advertisements()->prerollShown());
        QList<QPair<Phase, QString>> expected;
        // Ten entries from 10 down to 1, each with the session still idle. The final change to an
        // empty text is not recorded, as the handler leaves it out.
        for (int n = 10; n >= 1; --n)
            expected << qMakePair(Phase::Idle, QStringLiteral("广告 %1s").arg(n));
        QCOMPARE(countdown, expected);
        // The episode opened only when the countdown had ended.
        QVERIFY(std::any_of(d.phases.cbegin(), d.phases.cend(), [](const auto &p) { return p.first == Phase::OpeningMedia; }));
        QVERIFY(!openedDuringCountdown);
        // A copy chosen from here (换源) is told it was sat through.
        QVERIFY(d.state->prerollSeen());
    }

    // A copy chosen by 换源 once the pre-roll was sat through opens its
    // episode at once; its pause advertisement is still the pre-roll's.
    void aCopyChosenAfterThePreRollOpensAtOnce()
    {
        Detail d({kA});
        d.withAds();
        d.open(0, true);
        bool counted = false;
        // Watches all the time up to the opening, since a pre-roll shown briefly would be gone
        // again by the time of the check.
        QObject::connect(d.state->advertisements(), &DetailAds::prerollChanged, d.state.get(),
                         [&] { counted = counted || d.state->advertisements()->prerollShown(); });
        QTRY_COMPARE_WITH_TIMEOUT(d.player->opened, QStringList{kA}, 5000);
        QVERIFY(!counted);
        QVERIFY(d.state->prerollSeen());
        d.ready();
        d.state->userPause();
        QVERIFY(d.state->advertisements()->pauseAdShown());
    }

    void closingDuringThePreRollOpensNothing()
    {
        // Seconds long enough to be seen while they run, however busy the machine.
        shrinkTime(0.2);
        Detail d({kA});
        d.withAds();
        d.open();
        // Proves that the countdown from ten is running, with at least five seconds to go, before
        // the state is taken away.
        QTRY_VERIFY_WITH_TIMEOUT(d.state->advertisements()->prerollSeconds() >= 5, 5000);
        d.state.reset();
        // Longer than the whole countdown, so a timer that outlived the state would have opened
        // the episode by now.
        QTest::qWait(scaledMs(12'000));
        QVERIFY(d.lines("OPEN").isEmpty());
    }

    void pauseAdvertisementOnlyWhenItCanShow()
    {
        Detail d({kA});
        d.withAds();
        // Slower seconds make it possible to catch the countdown in the middle; the usual factor
        // comes back before the rest of the test.
        shrinkTime(0.2);
        d.open();
        QTRY_VERIFY_WITH_TIMEOUT(d.state->advertisements()->prerollSeconds() >= 5, 5000);
        shrinkTime(0.02);
        // Ends the countdown early, and the episode opens within the call.
        d.state->advertisements()->finishPreRoll();
        QCOMPARE(d.player->opened, QStringList{kA});
        d.state->userPause();
        QVERIFY2(!d.state->advertisements()->pauseAdShown(), "not before the media is ready");
        d.ready();
        d.player->reportBuffering(true);
        d.state->userPause();
        QVERIFY2(!d.state->advertisements()->pauseAdShown(), "not while buffering");
        d.player->reportBuffering(false);
        d.state->userPause();
        QVERIFY(d.state->advertisements()->pauseAdShown());
        // Hiding takes the advertisement away and leaves the player alone. closePauseAd() below
        // also resumes playback, so the count of play calls is one for the two together.
        d.state->advertisements()->hidePauseAd();
        QVERIFY(!d.state->advertisements()->pauseAdShown());
        d.state->userPause();
        d.state->closePauseAd();
        QVERIFY(!d.state->advertisements()->pauseAdShown());
        QCOMPARE(d.player->playCalls, 1);

        // It goes with the media it paused: the episode opened again is not
        // ready yet.
        d.state->userPause();
        QVERIFY(d.state->advertisements()->pauseAdShown());
        d.s()->reload();
        QVERIFY(!d.state->advertisements()->pauseAdShown());
        d.player->reportDuration(600'000);

        // Without its picture on disk there is no pause advertisement.
        QFile::remove(d.state->advertisements()->prerollAd()->localPic);
        // The file is looked for when the person pauses, not just when the advertisement was
        // chosen, so a picture lost later leaves the player uncovered.
        d.state->userPause();
        QVERIFY(!d.state->advertisements()->pauseAdShown());
    }

    void advertisementsAreChosenOnceAndKept()
    {
        Detail d({kA}, {{"like", QJsonArray{QJsonObject{{"id", "r1"}, {"name", "相关1"}},
                                             QJsonObject{{"id", "r2"}, {"name", "相关2"}}}}});
        d.open();
        QTRY_VERIFY_WITH_TIMEOUT(d.state->loaded(), 5000);
        QVERIFY(!d.state->advertisements()->hasSideColumn());
        QCOMPARE(d.state->likes().size(), 2);

        // The screen is already open and has no advertisements, so the signal must come from the
        // pack that arrives now.
        QSignalSpy adsChanged(d.state->advertisements(), &DetailAds::changed);
        d.withAds();
        QCOMPARE(adsChanged.count(), 1);
        QCOMPARE(d.state->advertisements()->prerollAd()->mark, QStringLiteral("d101"));
        QVERIFY(d.state->advertisements()->likesPosterAd() && d.state->advertisements()->sidePosterAd());
        // There are two posters in the pack and two places for them; the same one must not fill
        // both.
        QVERIFY(d.state->advertisements()->likesPosterAd()->mark != d.state->advertisements()->sidePosterAd()->mark);
        QCOMPARE(d.state->advertisements()->bannerAd()->mark, QStringLiteral("a101"));
        QCOMPARE(d.state->advertisements()->textAds(), QStringList{"文字广告"});
        QVERIFY(d.state->advertisements()->hasSideColumn());
        // Two related videos: the advertisement is the third and last cell.
        const QVariantList likes = d.state->likes();
        QCOMPARE(likes.size(), 3);
        QVERIFY(likes[2].toMap().value("ad").toBool());

        // A later pack changes nothing that was chosen.
        emit d.ads->changed();
        // The service announced a change, but the choice was already made and the signal is not
        // passed on.
        QCOMPARE(adsChanged.count(), 1);
    }

    void favouriteFollowsTheLibrary()
    {
        Detail d({kA});
        d.open();
        QVERIFY(!d.state->favorite());
        // Done before the detail has arrived: what open() was given about the video is enough to
        // store a favourite.
        d.state->toggleFavorite();
        QVERIFY(d.state->favorite());
        QTRY_VERIFY_WITH_TIMEOUT(d.state->loaded(), 5000);
        // A new state on the same library, so the mark must have been read back from there.
        d.open();
        QVERIFY(d.state->favorite());
        d.state->toggleFavorite();
        QVERIFY(!d.state->favorite());
        QVERIFY(d.library->favorites("s1").isEmpty());
    }

    void problemReportSendsWhatTheRecorderExpects()
    {
        Detail d({kA, kB});
        QList<FakeRequest> received;
        d.node.server.on("/watch/report/", [&received](const FakeRequest &r) {
            received << r;
            return FakeReply::json({{"code", 200}, {"msg", "收到反馈，将会尽快处理。"}});
        });
        d.open();
        // The first call comes before the detail is loaded, the second after it with an empty
        // choice; both return false, and the one request received below shows that neither was
        // sent.
        QVERIFY2(!d.state->report("无法播放"), "nothing before the detail is there");
        QTRY_VERIFY_WITH_TIMEOUT(d.state->loaded(), 5000);
        QVERIFY2(!d.state->report(""), "an empty choice is refused");
        QVERIFY(d.state->report("播放卡顿"));
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(d.state->message(), QStringLiteral("收到反馈，将会尽快处理。"), 5000);
        const QByteArray form = received[0].body;
        const QString content = formField(form, "content");
        QVERIFY2(content.startsWith("StreamingClient/" + BuildConfig::appVersion() + "+" + BuildConfig::buildNumber() + " | windows "),
                 qPrintable(content));
        QVERIFY2(content.contains(" | windows "), qPrintable(content));
        // Episodes are counted from one here. The last field is empty, as nothing has failed;
        // further down an error code is put in before it.
        QVERIFY(content.endsWith(" | source=s1 | episode=1 | "));
        QCOMPARE(formField(form, "play"), QStringLiteral("播放卡顿"));
        QCOMPARE(formField(form, "title"), QStringLiteral("测试视频"));
        QCOMPARE(formField(form, "url"), QStringLiteral("client://s1/v1?episode=1 | "));
        // The message goes after a while.
        QTRY_COMPARE_WITH_TIMEOUT(d.state->message(), QString(), 5000);

        // A shown failure travels along; a failed send says so.
        d.state->openEpisode(1);
        d.player->reportError("http: HTTP error 404 Not Found");
        // Registered again to replace the first handler: the request is still recorded, but the
        // answer is now a server error.
        d.node.server.on("/watch/report/", [&received](const FakeRequest &r) {
            received << r;
            return FakeReply::raw("oops", "text/plain", 500);
        });
        QVERIFY(d.state->report("其他错误"));
        QTRY_COMPARE_WITH_TIMEOUT(d.state->message(), QStringLiteral("提交失败，请稍后再试"), 5000);
        // The 404 reported by the player for the second episode appears in the report as P220.
        QVERIFY(formField(received[1].body, "content").endsWith(" | source=s1 | episode=2 | error=P220 | "));
        QCOMPARE(formField(received[1].body, "url"), QStringLiteral("client://s1/v1?episode=2 | "));
    }

    // Ids and sources are the service's words, whatever they hold.
    void aReportAddressKeepsIdsThatLookLikePlaceholders()
    {
        // An id of "%1" has to come out unchanged, which filling placeholders one after another
        // would not ensure. The index 0 is written as episode 1.
        QCOMPARE(ProblemReport::address("s1", "%1", 0), QStringLiteral("client://s1/%1?episode=1"));
        QCOMPARE(ProblemReport::address("%2", "50%", 2), QStringLiteral("client://%2/50%?episode=3"));
    }

    void filtersGoBackOrOpenAList()
    {
        Detail d({kA}, {{"area", "中国大陆，香港/台湾|中国大陆"}, {"class", "剧情"}, {"year", "2024 "}});
        d.open();
        QTRY_VERIFY_WITH_TIMEOUT(d.state->loaded(), 5000);
        QStringList chips;
        for (const QVariant &chip : d.state->filterChips())
            chips << chip.toMap().value("kind").toString() + ":" + chip.toMap().value("value").toString();
        // The separators are mixed, the second 中国大陆 is dropped, and the blank after the year is
        // cut off.
        QCOMPARE(chips, QStringList({"area:中国大陆", "area:香港", "area:台湾", "class:剧情", "year:2024"}));

        QSignalSpy screen(d.state.get(), &DetailScreenState::filterScreenRequested);
        QSignalSpy returned(d.state.get(), &DetailScreenState::filterReturned);
        // A blank value opens nothing, which is why the count after the next call is one. That
        // call's value arrives without its blanks.
        d.state->openFilter("area", "  ");
        d.state->openFilter("area", " 香港 ");
        QCOMPARE(screen.count(), 1);
        QCOMPARE(screen.first(), QVariantList({"area", "香港"}));
        // From here a filter goes back to the caller through the other signal, and the count of
        // requested screens stays where it was.
        d.state->setReturnFilterToCaller(true);
        d.state->openFilter("year", "2024");
        QCOMPARE(returned.count(), 1);
        QCOMPARE(screen.count(), 1);
    }

    void layoutArithmetic()
    {
        // Up to a hundred episodes need no ranges. With 101, the last range holds one episode and
        // is written "101", not "101-101".
        QCOMPARE(detail_layout::episodeRanges(100), QStringList());
        QCOMPARE(detail_layout::episodeRanges(101), QStringList({"1-100", "101"}));
        QCOMPARE(detail_layout::episodeRanges(300).size(), 3);
        // Thousands of related videos show a page of them.
        const QList<int> related = detail_layout::likesCells(10'000, false, true);
        // The cells hold 55 videos, 0 to 54, and one advertisement.
        QCOMPARE(related.size(), 56);
        QCOMPARE(related.last(), 54);
        using namespace detail_layout;
        QCOMPARE(windowClass(1000, 700), WindowClass::Wide);
        QCOMPARE(sideColumnWidth(blockWidth(1000 - 89 - 36)), 260.0);
        QCOMPARE(sideColumnWidth(1250), 300.0);
        QCOMPARE(windowClass(800, 500), WindowClass::PhoneLandscape);
        QCOMPARE(landscapePlayerWidth(800), 544.0);
        QCOMPARE(windowClass(400, 800), WindowClass::Narrow);
        QCOMPARE(windowClass(899, 900), WindowClass::Narrow);
        // 400 wide at 16:9 is 225 high. In the lower window of the next line the height is held
        // below that, at 192.
        QCOMPARE(narrowPlayerHeight(400, 800), 225.0);
        QCOMPARE(narrowPlayerHeight(400, 400), 192.0);
        QCOMPARE(blockWidth(2000), 1600.0);

        // The checks sit on both sides of a threshold: 1500 has six columns and 1499 five, 620 has
        // three and 619 two.
        QCOMPARE(likesColumns(1500), 6);
        QCOMPARE(likesColumns(1499), 5);
        QCOMPARE(likesColumns(900), 4);
        QCOMPARE(likesColumns(620), 3);
        QCOMPARE(likesColumns(619), 2);
        // Three columns of 200 take 600 of the 620 and leave 20 for the gaps. The height is the
        // 16:9 picture, 112.5, plus 60.
        QCOMPARE(likesCell(620, false), QSizeF(200, 200 * 9.0 / 16 + 60));
        QVERIFY(likesCell(1000, true).width() <= 190);
        QCOMPARE(likesCell(1000, true).height(), 315.0);

        QCOMPARE(likesCells(6, false, false), QList<int>({0, 1, 2, 3, 4, 5}));
        // -1 marks the cell of the advertisement. It comes after the fourth video, or at the end
        // when there are fewer, as the next line shows.
        QCOMPARE(likesCells(6, false, true), QList<int>({0, 1, 2, 3, -1, 4, 5}));
        QCOMPARE(likesCells(2, false, true), QList<int>({0, 1, -1}));
        QCOMPARE(likesCells(2, true, true), QList<int>({0, 1}));
        // No related videos: no section, not a lone advertisement.
        QCOMPARE(likesCells(0, false, true), QList<int>());

        QCOMPARE(splitFilterValues("中国大陆，香港/台湾|中国大陆"), QStringList({"中国大陆", "香港", "台湾"}));
        // Separators and blanks alone give no values, not a list of empty ones.
        QCOMPARE(splitFilterValues(" , ||"), QStringList());
        QString many;
        for (int i = 0; i < 5000; ++i)
            many += QStringLiteral("地区%1,").arg(i);
        QCOMPARE(splitFilterValues(many).size(), detail_layout::kMaxFilterValues);
        // The first values are kept, 地区0 to 地区9, and the rest of the 5000 are dropped.
        QCOMPARE(splitFilterValues(many).last(), QStringLiteral("地区9"));
        // Valid years run from 1000 to 2199, with both ends tried here and their neighbours 0999
        // and 2200 refused below. A blank after the year does no harm.
        for (const char *year : {"2024 ", "1000", "2199"})
            QVERIFY2(validFilterYear(year), year);
        for (const char *year : {"0999", "2200", "202", "2k24", ""})
            QVERIFY2(!validFilterYear(year), year);
    }
};

QTEST_MAIN(DetailScreenTest)
#include "test_detail_screen.moc"
