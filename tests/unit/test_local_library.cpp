// Favourites and play history kept per source.
#include "services/library/local_library_service.h"
#include "test_env.h"

namespace {
VideoSummary video(const QString &id, const QString &source = "s1")
{
    VideoSummary v;
    v.id = id;
    v.source = source;
    v.pid = 2;
    v.name = "片" + id;
    v.image = "http://i/" + id + ".jpg";
    v.type = "电影";
    v.videoClass = "剧情";
    v.year = "2020";
    v.duration = "HD";
    return v;
}
} // namespace

class LocalLibraryTest : public QObject
{
    Q_OBJECT

private slots:
    void historyKeepsTwentyNewestFirstWithExactFormat()
    {
        TempPrefs prefs;
        ManualClock clock;
        LocalLibraryService::saveHistory(*prefs, 2'400'000, 0, 29'900, video("1"), clock.fn());
        QVERIFY(!prefs->contains(prefkeys::historyPrefix + "s1"));
        LocalLibraryService::saveHistory(*prefs, 2'400'000, 3, 30'000, video("1"), clock.fn());
        QCOMPARE(*prefs->getString(prefkeys::historyPrefix + "s1"),
                 QStringLiteral("[{\"video\":{\"id\":\"1\",\"source\":\"s1\",\"pid\":2,\"name\":\"片1\",\"image\":\"http://i/1.jpg\","
                                "\"type\":\"电影\",\"class\":\"剧情\",\"year\":\"2020\",\"duration\":\"HD\"},\"episode\":3,"
                                "\"position_ms\":30000,\"duration_ms\":2400000,\"updated_at\":1700000000000}]"));

        for (int i = 2; i <= 21; ++i)
            LocalLibraryService::saveHistory(*prefs, 0, 0, 60'000, video(QString::number(i)), clock.fn());
        QList<LocalHistoryEntry> list = LocalLibraryService::history(*prefs, "s1");
        QCOMPARE(list.size(), 20);
        QCOMPARE(list.first().video.id, QStringLiteral("21"));
        QCOMPARE(list.last().video.id, QStringLiteral("2")); // "1" was pushed out

        // Saving again moves the video to the front with the newer values, once.
        LocalLibraryService::saveHistory(*prefs, 100'000, 4, 90'000, video("10"), clock.fn());
        list = LocalLibraryService::history(*prefs, "s1");
        QCOMPARE(list.size(), 20);
        QCOMPARE(list.first().video.id, QStringLiteral("10"));
        QCOMPARE(list.first().episode, 4);
        int copies = 0;
        for (const auto &e : list)
            copies += e.video.id == "10";
        QCOMPARE(copies, 1);

        LocalLibraryService::removeHistory(*prefs, video("10"));
        QCOMPARE(LocalLibraryService::history(*prefs, "s1").size(), 19);
        QVERIFY(LocalLibraryService::history(*prefs, "other").isEmpty());
        QVERIFY(LocalLibraryService::history(*prefs, "").isEmpty());
        LocalLibraryService::clearHistory(*prefs, "s1");
        QVERIFY(!prefs->contains(prefkeys::historyPrefix + "s1"));
    }

    void favouritesToggleAndIdentity()
    {
        TempPrefs prefs;
        ManualClock clock;
        QVERIFY(LocalLibraryService::toggleFavorite(*prefs, video("7")));
        QVERIFY(LocalLibraryService::isFavorite(*prefs, video("7")));
        QVERIFY(!LocalLibraryService::isFavorite(*prefs, video("7", "s2"))); // same id, other source
        QVERIFY(!LocalLibraryService::toggleFavorite(*prefs, video("7")));
        QVERIFY(LocalLibraryService::favorites(*prefs, "s1").isEmpty());
        QCOMPARE(*prefs->getString(prefkeys::favoritesPrefix + "s1"), QStringLiteral("[]"));
        // What a favourite looks like on disk, key by key and in this order.
        LocalLibraryService::toggleFavorite(*prefs, video("1"), clock.fn());
        QCOMPARE(*prefs->getString(prefkeys::favoritesPrefix + "s1"),
                 QStringLiteral("[{\"video\":{\"id\":\"1\",\"source\":\"s1\",\"pid\":2,\"name\":\"片1\",\"image\":\"http://i/1.jpg\","
                                "\"type\":\"电影\",\"class\":\"剧情\",\"year\":\"2020\",\"duration\":\"HD\"},"
                                "\"updated_at\":1700000000000}]"));
        LocalLibraryService::toggleFavorite(*prefs, video("1"), clock.fn());

        for (int i = 0; i < 21; ++i)
            LocalLibraryService::toggleFavorite(*prefs, video(QString::number(i)));
        QCOMPARE(LocalLibraryService::favorites(*prefs, "s1").size(), 20);
        LocalLibraryService::removeFavorite(*prefs, video("20"));
        QCOMPARE(LocalLibraryService::favorites(*prefs, "s1").first().video.id, QStringLiteral("19"));
    }

    void unreadableTextReadsAsEmptyAndBadEntriesAreDropped()
    {
        TempPrefs prefs;
        prefs->setString(prefkeys::historyPrefix + "s1", "{not json");
        QVERIFY(LocalLibraryService::history(*prefs, "s1").isEmpty());
        LocalLibraryService::saveHistory(*prefs, 0, 0, 31'000, video("1"));
        QCOMPARE(LocalLibraryService::history(*prefs, "s1").size(), 1);

        prefs->setString(prefkeys::favoritesPrefix + "s1",
                         "[{\"video\":{\"id\":5,\"source\":\"s1\"}},7,{\"video\":{\"id\":\"6\"}},"
                         "{\"video\":{\"id\":\"8\",\"source\":\"s1\"},\"updated_at\":\"x\"},{\"video\":[1]},"
                         "{\"video\":{\"id\":\"9\",\"source\":\"s1\",\"pid\":\"2\"}},{\"video\":{\"id\":\"10\",\"source\":\"s1\"}}]");
        QStringList ids;
        for (const auto &e : LocalLibraryService::favorites(*prefs, "s1"))
            ids << e.video.id;
        QCOMPARE(ids, QStringList({"5", "10"}));
    }

    void subtitles_data()
    {
        QTest::addColumn<int>("episode");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("text");
        QTest::newRow("first episode, no duration") << 0 << qint64(65'000) << qint64(0) << "看到 1:05";
        QTest::newRow("fifth episode") << 4 << qint64(45 * 60'000 + 7'000) << qint64(3'723'000) << "第5集 · 看到 45:07 / 1:02:03";
        QTest::newRow("long minutes") << 1 << qint64(75 * 60'000) << qint64(0) << "第2集 · 看到 1:15:00";
    }
    void subtitles()
    {
        QFETCH(int, episode);
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(QString, text);
        LocalHistoryEntry e;
        e.episode = episode;
        e.positionMs = position;
        e.durationMs = duration;
        QCOMPARE(LocalLibraryService::historySubtitle(e), text);
    }
};

QTEST_GUILESS_MAIN(LocalLibraryTest)
#include "test_local_library.moc"
