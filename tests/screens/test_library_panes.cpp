// The favourites and history panes over the real store on disk.
#include "services/library/local_library.h"
#include "test_env.h"
#include "screens/home/continue_watching.h"
#include "screens/home/local_library_panes.h"
#include "services/playback/playback_preferences.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {
// Drives the favourites pane, the history pane and the continue-watching row through a
// LocalLibrary that writes to temporary preferences. Each test gives the view its source id before
// the library, changes the library or the view, and reads the entries straight back without
// running the event loop. The views hold pointers to the library and the preferences, so these are
// declared first and outlive them. Videos belong to source "s1" unless another is named.
VideoSummary video(const QString &id, const QString &source = QStringLiteral("s1"))
{
    VideoSummary v;
    v.id = id;
    v.source = source;
    v.name = QStringLiteral("片") + id;
    return v;
}
} // namespace

class LibraryPanesTest : public QObject
{
    Q_OBJECT

private slots:
    void paneFollowsChangesOfItsSource()
    {
        TempPrefs prefs;
        LocalLibrary library(*prefs);
        LibraryPaneState pane;
        pane.setSourceId(QStringLiteral("s1"));
        pane.setLibrary(&library);
        QCOMPARE(pane.entries().size(), 0);

        // Attached after the pane is wired up, so signals from the setup are not in the counts
        // below.
        QSignalSpy entries(&pane, &LibraryPaneState::entriesChanged);
        library.toggleFavorite(video("1"));
        QCOMPARE(pane.entries().size(), 1);
        QCOMPARE(entries.count(), 1);
        // Another source's change leaves this pane alone.
        library.toggleFavorite(video("2", QStringLiteral("s2")));
        QCOMPARE(entries.count(), 1);

        pane.remove(0);
        QCOMPARE(pane.entries().size(), 0);
        QCOMPARE(pane.message(), QString());
    }

    // "继续观看": what has a place kept, newest first, ten at most, with the
    // episode's name and length kept beside the place (or the history's).
    void continueWatchingShowsUnfinishedEpisodes()
    {
        TempPrefs prefs;
        LocalLibrary library(*prefs);
        ContinueWatching row;
        row.setSourceId(QStringLiteral("s1"));
        row.setPreferences(&*prefs);
        row.setLibrary(&library);
        QVERIFY(row.entries().isEmpty());
        // Stores the place in the preferences and the visit in the library with the same figures.
        // The two calls order them differently: saveHistory takes the duration first, then the
        // episode and the position.
        const auto watch = [&](const QString &id, int episode, qint64 position, qint64 duration) {
            PlaybackPreferences::setProgress(*prefs, "s1", id, episode, double(position), double(duration));
            library.saveHistory(duration, episode, position, video(id));
        };
        watch("1", 2, 60'000, 240'000);
        PlaybackPreferences::setProgressName(*prefs, "s1", "1", 2, QStringLiteral("第三话"));
        watch("2", 0, 120'000, 0);       // no length known
        watch("3", 0, 235'000, 240'000); // watched to its end
        watch("4", 1, 10'000, 240'000);  // too early to keep a place
        watch("5", 0, 50'000, 100'000);
        // Watching "1" again moves it to the front, and the name stored after its first visit
        // survives.
        watch("1", 2, 120'000, 240'000); // again: newest
        library.saveHistory(0, 0, 0, video("6", QStringLiteral("s2")));
        QStringList ids, names;
        QList<double> progress;
        for (const QVariant &entry : row.entries()) {
            const QVariantMap m = entry.toMap();
            ids << m.value("video").value<VideoSummary>().id;
            names << m.value("episodeName").toString();
            progress << m.value("progress").toDouble();
        }
        // "3" and "4" have no place kept and "6" belongs to another source.
        QCOMPARE(ids, QStringList({"1", "5", "2"}));
        // Without a stored name the episode index plus one is used: index 0 reads 第1集.
        QCOMPARE(names, QStringList({"第三话", "第1集", "第1集"}));
        // 120 of 240 seconds and 50 of 100 both give 0.5; an unknown length gives -1 instead of a
        // division by zero.
        QCOMPARE(progress, QList<double>({0.5, 0.5, -1.0}));
        // A place watched to its end takes its name and length with it.
        watch("1", 2, 239'000, 240'000);
        QVERIFY(!prefs->getString(PlaybackPreferences::progressNameKey("s1", "1", 2)));
        QVERIFY(!prefs->getInt(PlaybackPreferences::progressDurationKey("s1", "1", 2)));
        QCOMPARE(row.entries().size(), 2);

        for (int i = 10; i < 25; ++i)
            watch(QString::number(i), 0, 60'000, 120'000);
        // The loop adds 15 episodes to the two still unfinished, 17 candidates in all, so the
        // limit has to cut the list.
        QCOMPARE(row.entries().size(), ContinueWatching::kMaxEntries);
        QCOMPARE(row.entries().first().toMap().value("video").value<VideoSummary>().id, QStringLiteral("24"));
    }

    void aStoreThatCannotBeWrittenShowsInThePane()
    {
        TempPrefs prefs;
        LocalLibrary library(*prefs);
        library.toggleFavorite(video("1"));
        library.saveHistory(60'000, 0, 40'000, video("1"));
        LibraryPaneState favourites;
        favourites.setSourceId(QStringLiteral("s1"));
        favourites.setLibrary(&library);
        LibraryPaneState history;
        // The same class serves both panes; without this call it shows favourites.
        history.setHistory(true);
        history.setSourceId(QStringLiteral("s1"));
        history.setLibrary(&library);
        QCOMPARE(favourites.entries().size(), 1);
        QCOMPARE(history.entries().size(), 1);

        // A folder where the file was: every write fails.
        QVERIFY(QFile::remove(prefs.path()));
        QVERIFY(QDir().mkdir(prefs.path()));
        favourites.remove(0);
        QCOMPARE(favourites.message(), QStringLiteral("删除失败，请稍后重试"));
        // The entry stays because the store still holds it: a failed removal must not look like a
        // successful one.
        QCOMPARE(favourites.entries().size(), 1);
        history.clear();
        QCOMPARE(history.message(), QStringLiteral("清空失败，请稍后重试"));
        QCOMPARE(history.entries().size(), 1);
    }
};

QTEST_GUILESS_MAIN(LibraryPanesTest)
#include "test_library_panes.moc"
