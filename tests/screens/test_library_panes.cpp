// The favourites and history panes over the real store on disk.
#include "services/library/local_library.h"
#include "test_env.h"
#include "screens/home/local_library_panes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {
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
        QCOMPARE(favourites.entries().size(), 1);
        history.clear();
        QCOMPARE(history.message(), QStringLiteral("清空失败，请稍后重试"));
        QCOMPARE(history.entries().size(), 1);
    }
};

QTEST_GUILESS_MAIN(LibraryPanesTest)
#include "test_library_panes.moc"
