// "换源": which records name the same title, which copy plays best, and the
// measuring of every copy against fake catalogue nodes and a fake media
// server on loopback, with time shrunk.
#include "catalog_node.h"
#include "models/title_match.h"
#include "screens/detail/source_switch.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/streaming_api.h"
#include "test_env.h"

#include <QJsonArray>
#include <QSignalSpy>

using Candidate = SourceSwitch::Candidate;
using State = SourceSwitch::State;

namespace {

// The record's own "source" is a fixed foreign name, unlike the ids given to the nodes. The tests
// expect copies to carry the id of the source that was asked, so a copy that took its source from
// this field would be noticed.
QJsonObject record(const QString &id, const QString &name, const QString &year)
{
    return QJsonObject{{"id", id}, {"name", name}, {"year", year}, {"type", "剧集"}, {"source", "upstream-site"}};
}

// The answer claims to be page 1 of 1, with a total equal to the list's size, so it reads as
// complete.
FakeReply searchAnswer(const QJsonArray &list)
{
    return FakeReply::json({{"code", 1}, {"list", list}, {"page", 1}, {"pagecount", 1}, {"total", list.size()}});
}

// Each item is written as "label$url" and the items are joined with '#', so neither character may
// stand in a label or address used here. Name and year are the same for any id, which lets one
// answer serve several copies.
FakeReply detailAnswer(const QString &id, const QStringList &items)
{
    return FakeReply::json({{"code", 1},
                            {"data", QJsonObject{{"id", id}, {"name", "长安行动"}, {"year", "2019"}, {"play", items.join('#')}}}});
}

// The same title on several sources, each node on its own loopback server,
// with a media server whose playlists the copies' episodes name.
struct Sources
{
    // Members are destroyed in reverse order of declaration: the switch goes first, then the api
    // and the manager whose plain pointers it was given, then the servers and the preferences.
    // Moving `sw` up would leave it holding pointers to destroyed services.
    TempPrefs prefs;
    FakeServer media;
    std::map<QString, std::unique_ptr<CatalogNode>> nodes;
    std::unique_ptr<EndpointManager> manager;
    std::unique_ptr<StreamingApi> api;
    SourceSwitch sw;

    // Builds one node per id and writes the source table to the preferences before the manager is
    // created from them. The list must not be empty, since its first id becomes the selected
    // source; the tests put "s1" there, the source that `playing()` names.
    explicit Sources(const QStringList &ids)
    {
        QJsonArray table;
        for (const QString &id : ids) {
            auto node = std::make_unique<CatalogNode>(id);
            table.append(QJsonObject{{"id", id}, {"name", "片库" + id}, {"nodes", QJsonArray{QJsonObject{{"group", "pool"}, {"url", node->url()}}}}});
            prefs->setString(prefkeys::lastWorkingNodePrefix + id, node->url());
            // The move comes last because `node` is null afterwards, and the lines above still
            // need its address.
            nodes[id] = std::move(node);
        }
        prefs->setString(prefkeys::sources, QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact)));
        prefs->setString(prefkeys::selectedSource, ids.first());
        prefs->setInt(prefkeys::scanLastSuccess, timing::systemNowMs());
        manager = std::make_unique<EndpointManager>(*prefs, timing::systemClock(), QStringList{});
        sync(manager->initialize());
        api = std::make_unique<StreamingApi>(*manager);
        sw.setServices(manager.get(), api.get());
    }
    // `at` throws on an id that was not given to the constructor, instead of adding an empty entry
    // as `[]` would.
    CatalogNode &node(const QString &id) { return *nodes.at(id); }
    // A master of one 720P variant whose first segment has `bytes` bytes.
    QString servedEpisode(const QString &name, int bytes, int segmentDelayMs = 0)
    {
        // The 1280x720 variant stands first and the 640x360 one second. Nothing is registered for
        // the low playlist, as only the first variant should be fetched; its request count is
        // checked later.
        media.on("/" + name + "/master.m3u8",
                 FakeReply::raw("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2800000,RESOLUTION=1280x720\nv/index.m3u8\n"
                                "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nlow/index.m3u8\n",
                                "application/vnd.apple.mpegurl"));
        // Two segments are named, but only s0.ts is registered. A request for s1.ts would mean
        // that measuring went past the first segment.
        media.on("/" + name + "/v/index.m3u8",
                 FakeReply::raw("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\ns0.ts\n#EXTINF:2.0,\ns1.ts\n#EXT-X-ENDLIST\n",
                                "application/vnd.apple.mpegurl"));
        // Only the segment is delayed; both playlists answer without it. The delay is used as
        // given, not scaled with the shrunk time, so 60'000 is a real minute.
        media.on("/" + name + "/v/s0.ts", FakeReply::raw(QByteArray(bytes, 'G'), "video/mp2t").after(segmentDelayMs));
        return media.url("/" + name + "/master.m3u8");
    }
    QList<const Candidate *> rows() const
    {
        QList<const Candidate *> all;
        for (int i = 0; i < sw.count(); ++i)
            all << sw.candidate(i);
        return all;
    }
    QString row(int i) const { return sw.data(sw.index(i), SourceSwitch::TitleRole).toString(); }
};

// The name carries a season while the nodes' records mostly do not, so a match depends on "第一季"
// counting the same as no season, and the search word must differ from this name.
VideoSummary playing()
{
    VideoSummary v;
    v.id = "v1";
    v.source = "s1";
    v.name = "长安行动 第一季";
    v.year = "2019";
    return v;
}

} // namespace

class SourceSwitchTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each data row, so the shrunk time is
    // in force before any fixture is built.
    void init() { shrinkTime(0.1); }

    // Each row gives two name and year pairs and whether they are one title. The rows cover how
    // names are normalised, then what must still keep titles apart: season, sequel number, year
    // and a longer name.
    void namesOfTheSameTitle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("otherYear");
        QTest::addColumn<bool>("same");
        QTest::newRow("as written") << "长安行动" << "2019" << "长安行动" << "2019" << true;
        QTest::newRow("full-width digit") << "长安行动4" << "" << "长安行动４" << "" << true;
        QTest::newRow("full-width letters, case") << "Friends" << "" << "ＦＲＩＥＮＤＳ" << "" << true;
        QTest::newRow("ideographic space, trailing space") << "长安行动" << "" << "长安　行动 " << "" << true;
        QTest::newRow("punctuation between the words") << "江湖密码" << "" << "江湖：密码" << "" << true;
        QTest::newRow("middle dot") << "江湖密码" << "" << "江湖·密码" << "" << true;
        // A missing season counts as the first, so this pair matches, whereas first against second
        // further down does not.
        QTest::newRow("first season written or not") << "江湖密码" << "" << "江湖密码 第一季" << "" << true;
        QTest::newRow("season in digits and in words") << "江湖密码第2季" << "" << "江湖密码 第二季" << "" << true;
        QTest::newRow("season in latin") << "Friends S02" << "" << "Friends Season 2" << "" << true;
        QTest::newRow("season twelve") << "剧第十二季" << "" << "剧 第12季" << "" << true;
        QTest::newRow("another season") << "江湖密码 第一季" << "" << "江湖密码 第二季" << "" << false;
        // A bare digit at the end has no season mark, so it stays part of the name and tells
        // sequels apart.
        QTest::newRow("a sequel's number is the name") << "长安行动3" << "" << "长安行动4" << "" << false;
        QTest::newRow("another year") << "北境往事" << "1998" << "北境往事" << "1999" << false;
        QTest::newRow("one year unknown") << "北境往事" << "1998" << "北境往事" << "" << true;
        // Text that is not a year is treated like an empty one. Years separate two titles only
        // when both are known, as with 1998 and 1999 above.
        QTest::newRow("a year that is not one") << "北境往事" << "1998" << "北境往事" << "未知" << true;
        QTest::newRow("a longer name") << "长安" << "" << "长安行动" << "" << false;
        // Dropping the season here would leave an empty name, and the next row shows that empty
        // names never match, not even each other.
        QTest::newRow("a season alone is a name") << "第一季" << "" << "第一季" << "" << true;
        QTest::newRow("nothing") << "" << "" << "" << "" << false;
    }
    void namesOfTheSameTitle()
    {
        QFETCH(QString, name);
        QFETCH(QString, year);
        QFETCH(QString, other);
        QFETCH(QString, otherYear);
        QFETCH(bool, same);
        QCOMPARE(title_match::sameTitle(name, year, other, otherYear), same);
        // The same pair is asked the other way round, because the answer must not depend on which
        // title comes first.
        QCOMPARE(title_match::sameTitle(other, otherYear, name, year), same);
    }

    void theSearchKeywordDropsTheSeason()
    {
        QCOMPARE(title_match::searchKeyword(" 江湖密码 第一季 "), "江湖密码");
        // The full-width ４ is folded to 4 but kept, since it belongs to the name and is no season.
        QCOMPARE(title_match::searchKeyword("长安行动４"), "长安行动4");
        QCOMPARE(title_match::searchKeyword("Friends S02"), "Friends");
        // When nothing would remain without the season, it is kept, so the search never goes out
        // with an empty word.
        QCOMPARE(title_match::searchKeyword("第一季"), "第一季");
    }

    // Playable first, then the faster (alike within a band), the higher
    // picture, the quicker node, the one measured first.
    void theOrderOfCopies()
    {
        // `arrival` also serves as the label by which the sorted copies are recognised below.
        const auto make = [](State state, qint64 speed, int height, std::optional<qint64> node, int arrival) {
            Candidate c;
            c.state = state;
            c.bytesPerSecond = speed;
            c.height = height;
            c.nodeMs = node;
            c.arrival = arrival;
            return c;
        };
        // Speeds of 4.0, 3.6 and 3.5 million count as alike, so height decides: both 720 copies go
        // before the 360 one, and between them the 20 ms node beats the 300 ms one, giving 7, 6,
        // 5. The 100'000 copy follows despite its 1080 picture and 10 ms node. Late and failed
        // come last even with the quickest nodes, 5 and 1 ms, so state outranks the rest.
        const Candidate fast = make(State::Playable, 4'000'000, 360, 80, 5);
        const Candidate slow = make(State::Playable, 100'000, 1080, 10, 0);
        const Candidate alikeButHigher = make(State::Playable, 3'500'000, 720, 300, 6);
        const Candidate alikeNearerNode = make(State::Playable, 3'600'000, 720, 20, 7);
        const Candidate late = make(State::Late, 0, 0, 5, 1);
        const Candidate failed = make(State::Failed, 0, 0, 1, 2);
        QList<Candidate> all{failed, late, slow, fast, alikeButHigher, alikeNearerNode};
        // The sort needs a strict weak ordering, so "alike" in speed has to be transitive: if a is
        // like b and b like c, then a must be like c. A plain "difference below x" test would
        // break that.
        std::stable_sort(all.begin(), all.end(), SourceSwitch::playsBetter);
        QList<int> order;
        for (const Candidate &c : all)
            order << c.arrival;
        QCOMPARE(order, (QList<int>{7, 6, 5, 0, 1, 2}));
    }

    void theCopysEpisode()
    {
        // The last number is the line an episode belongs to. The fourth entry repeats the label
        // "第1集" on a second line, so the first line holds just three episodes.
        const QList<Episode> episodes{{"第1集", "a", 0}, {"第2集", "b", 0}, {"第３集", "c", 0}, {"第1集", "d", 1}};
        // The label wins over the place: place 0 is passed, yet index 1 is returned.
        QCOMPARE(SourceSwitch::matchingEpisode(episodes, "第2集", 0), 1);
        QCOMPARE(SourceSwitch::matchingEpisode(episodes, "第3集", 0), 2); // full-width digit
        QCOMPARE(SourceSwitch::matchingEpisode(episodes, "HD", 1), 1);    // by place in the first line
        // Place 3 exists in the whole list but lies beyond the first line, so there is no match
        // instead of an episode from the other line.
        QCOMPARE(SourceSwitch::matchingEpisode(episodes, "HD", 3), -1);   // the first line has three
        QCOMPARE(SourceSwitch::matchingEpisode({}, "第1集", 0), -1);
    }

    // Every other source is searched by the name without its season; its
    // copies are listed as they are found and measured: the first variant's
    // height, its first segment only. They arrive in any order and end best
    // first; a copy
    // whose episode fails says its code, one still measuring at the
    // deadline is listed as late, another year and the source that plays
    // now are left out.
    void copiesAreMeasuredAndListedBestFirst()
    {
        Sources d({"s1", "fast", "big", "broken", "late", "other"});
        // This record would match the playing title, so the absence of s1 from the result comes
        // from skipping the source and not from an empty answer.
        d.node("s1").replies["search"] = searchAnswer({record("v1", "长安行动", "2019")});
        // f2 has a shorter name and must be dropped, leaving one copy from this source.
        d.node("fast").replies["search"] = searchAnswer({record("f1", "长安行动", "2019"), record("f2", "长安", "2019")});
        d.node("fast").replies["detail"] = detailAnswer("f1", {"第1集$http://x/1", "第2集$" + d.servedEpisode("fast", 1024 * 1024)});
        // Answers last, with a larger segment that comes slowly, of which a
        // sample is taken.
        d.node("big").replies["search"] = searchAnswer({record("b1", "长安行动 第一季", "")}).after(timing::scaled(timing::Ms(2000)));
        d.node("big").replies["detail"] = detailAnswer("b1", {"第1集$x", "第2集$" + d.servedEpisode("big", 3 * 1024 * 1024, 150)});
        d.node("broken").replies["search"] = searchAnswer({record("x1", "长安行动", "2019")});
        // The only episode is labelled "第2集" but sits at place 0, so it is found by label. Its
        // playlist is not registered on the media server, which makes the copy fail.
        d.node("broken").replies["detail"] = detailAnswer("x1", {"第2集$" + d.media.url("/missing/index.m3u8")});
        d.node("late").replies["search"] = searchAnswer({record("l1", "长安·行动", "2019")});
        // The segment is held back for a real minute, far beyond the test's waits, so this copy is
        // still measuring when the deadline ends the run. That also keeps a "measuring" row in
        // view for the polling below.
        d.node("late").replies["detail"] = detailAnswer("l1", {"第1集$a", "第2集$" + d.servedEpisode("late", 1024, 60'000)});
        d.node("other").replies["search"] = searchAnswer({record("o1", "长安行动", "2011")});

        // The spy must exist before `start`, or early insertions would be missed.
        QSignalSpy inserted(&d.sw, &QAbstractItemModel::rowsInserted);
        d.sw.start(playing(), "第2集", 1);
        QVERIFY(d.sw.running());
        QCOMPARE(d.sw.statusText(), "正在其他片源中查找…");
        // Listed as the sources answer, before they are measured.
        const auto measuring = [&d] {
            for (int i = 0; i < d.sw.count(); ++i) {
                if (d.sw.data(d.sw.index(i), SourceSwitch::StateRole) == "measuring"
                    && d.sw.data(d.sw.index(i), SourceSwitch::DetailRole).toString().endsWith("测速中…"))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(measuring(), 5000);
        QVERIFY(d.sw.running());
        QTRY_VERIFY_WITH_TIMEOUT(!d.sw.running(), 5000);

        QCOMPARE(d.node("s1").operations(), 0);
        QString searched;
        // The words of all search requests are joined, so equality with a single keyword proves
        // both that the season was dropped and that the source was searched just once. Full
        // decoding is needed to compare the Chinese text, which travels percent-encoded.
        for (const auto &r : d.node("fast").server.requests())
            searched += r.query.queryItemValue("ac") == "search" ? r.query.queryItemValue("q", QUrl::FullyDecoded) : QString();
        QCOMPARE(searched, "长安行动");
        QCOMPARE(d.node("other").operations(), 1); // searched, nothing detailed
        const QList<const Candidate *> rows = d.rows();
        // Four rows remain: f2 falls out by its name, o1 by its year 2011, and v1 because its
        // source is the one playing.
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0]->video.source, "fast");
        QCOMPARE(rows[0]->video.id, "f1");
        QCOMPARE(rows[0]->episode, 1);
        QCOMPARE(rows[0]->height, 720);
        QCOMPARE(rows[0]->state, State::Playable);
        QCOMPARE(rows[1]->video.source, "big");
        QCOMPARE(rows[1]->state, State::Playable);
        QCOMPARE(rows[2]->video.source, "late");
        QCOMPARE(rows[2]->state, State::Late);
        // The episode is known even though the measuring never finished, so it is settled before
        // the speed is.
        QCOMPARE(rows[2]->episode, 1);
        QCOMPARE(rows[3]->video.source, "broken");
        QCOMPARE(rows[3]->state, State::Failed);
        QVERIFY(rows[3]->code.startsWith('P'));
        QCOMPARE(d.sw.data(d.sw.index(3), SourceSwitch::DetailRole).toString(), "无法播放（" + rows[3]->code + "）");
        QVERIFY(!d.sw.data(d.sw.index(3), SourceSwitch::PlayableRole).toBool());
        // A late copy may still be chosen: being unmeasured is not a failure, and only the failed
        // row refuses to play.
        QVERIFY(d.sw.data(d.sw.index(2), SourceSwitch::PlayableRole).toBool());
        QCOMPARE(d.row(0), "片库fast · 长安行动（2019）");
        QVERIFY2(d.sw.data(d.sw.index(0), SourceSwitch::DetailRole).toString().startsWith("第2集 · 720P · "),
                 qPrintable(d.sw.data(d.sw.index(0), SourceSwitch::DetailRole).toString()));
        QCOMPARE(d.sw.statusText(), "找到 4 个片源");

        // Only the first variant, only the first segment.
        QCOMPARE(d.media.count("/fast/low/index.m3u8"), 0);
        QCOMPARE(d.media.count("/fast/v/s1.ts"), 0);
        QCOMPARE(d.media.count("/fast/v/s0.ts"), 1);
        QVERIFY(d.media.count("/big/v/s0.ts") == 1);
        // Inserted one by one as found, then moved into place, never reset.
        QCOMPARE(inserted.size(), 4);
    }

    // Four at a time: the fifth copy waits for one of the first four.
    void fourAtATimeAndAStopEndsAll()
    {
        Sources d({"s1", "many"});
        QJsonArray list;
        for (int i = 0; i < 6; ++i)
            list.append(record(QStringLiteral("m%1").arg(i), "长安行动", "2019"));
        d.node("many").replies["search"] = searchAnswer(list);
        // The 300 ms delay keeps the first four requests open while their number is checked. One
        // detail answer serves the six copies, whatever id is asked.
        d.node("many").replies["detail"] = detailAnswer("m", {"第2集$http://127.0.0.1:9/x.m3u8"}).after(300);
        d.sw.start(playing(), "第2集", 1);
        const auto details = [&d] {
            int n = 0;
            for (const auto &r : d.node("many").server.requests())
                n += r.query.queryItemValue("ac") == "detail" ? 1 : 0;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(details(), 4, 5000);
        // This wait is shorter than the 300 ms answers, so no place should have come free yet, and
        // a fifth request would show that the limit is not kept.
        QTest::qWait(100);
        QCOMPARE(details(), 4);
        // Pending covers the four copies in flight as well as the two still waiting.
        QCOMPARE(d.sw.pending(), 6);
        d.sw.stop();
        QVERIFY(!d.sw.running());
        // Long enough for the delayed answers to have come due. If they still freed places after
        // the stop, the waiting copies would send requests and the count would pass four.
        QTest::qWait(400);
        QCOMPARE(details(), 4);
        QCOMPARE(d.sw.count(), 6);
        // Stopping keeps the rows and marks the unmeasured ones late, including the two whose
        // details were never asked for.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(d.sw.candidate(i)->state, State::Late);
    }
};

// No GUI is needed, but the application object is, since timers and sockets rely on its event
// loop. The .moc include below is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(SourceSwitchTest)
#include "test_source_switch.moc"
