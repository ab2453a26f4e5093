// Two computers (two preference folders) keeping one library through a real
// WebDAV server (rclone), with the server's faults: gone, killed while it
// writes, a wrong password, a document it holds that is not ours to read.
#include "core/preferences_store.h"
#include "services/library/local_library.h"
#include "services/playback/playback_preferences.h"
#include "services/sync/library_sync.h"
#include "services/sync/sync_document.h"
#include "services/sync/sync_service.h"
#include "services/sync/webdav_folder.h"
#include "stall_meter.h"
#include "test_env.h"
#include "webdav_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kSource = QStringLiteral("demo");
// A source id as a catalogue may write it: it must still name one file in
// the program's folder.
const QString kOddSource = QStringLiteral("../上级/源 1");

VideoSummary video(const QString &id, const QString &source = kSource)
{
    VideoSummary v;
    v.id = id;
    v.source = source;
    v.pid = 1;
    v.name = QStringLiteral("片") + id;
    v.image = QStringLiteral("http://127.0.0.1/") + id + QStringLiteral(".jpg");
    v.year = QStringLiteral("2024");
    return v;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class Computer
{
public:
    // folder: where its preferences live, when they must outlive it.
    explicit Computer(const ManualClock &clock, const QString &folder = {})
        : prefs((folder.isEmpty() ? dir.path() : folder) + QStringLiteral("/preferences.json"))
        , library(prefs, clock.fn())
        , sync(prefs, &library, nullptr, [] { return QStringList{kSource, kOddSource}; }, clock.fn())
    {
        sync.start();
    }

    // One sync begun now, after any that is running; its result.
    bool syncOnce()
    {
        QSignalSpy finished(&sync, &SyncService::finished);
        while (sync.busy()) {
            if (!finished.wait(20'000))
                return false;
        }
        finished.clear();
        sync.syncNow();
        if (!sync.busy())
            return false;
        if (!finished.wait(20'000))
            return false;
        return finished.last().first().toBool();
    }

    bool save(const QUrl &url, const QString &password = QStringLiteral("secret"))
    {
        QSignalSpy finished(&sync, &SyncService::finished);
        if (!sync.save(url.toString(), QStringLiteral("alice"), password).isEmpty())
            return false;
        while (finished.isEmpty() || sync.busy()) {
            if (!finished.wait(20'000))
                return false;
        }
        return finished.last().first().toBool();
    }

    QStringList favourites(const QString &source = kSource) const
    {
        QStringList ids;
        for (const LocalFavoriteEntry &e : library.favorites(source))
            ids << e.video.id;
        return ids;
    }

    QTemporaryDir dir;
    PreferencesStore prefs;
    LocalLibrary library;
    SyncService sync;
};

} // namespace

class LibrarySyncTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _serverDir;
    std::unique_ptr<WebDavServer> _server;
    ManualClock _clock;

    std::optional<sync_document::Document> serverDocument(const QString &source = kSource) const
    {
        QString why;
        return sync_document::fromJson(readFile(_server->filePath(LibrarySync::documentName(source))), source, &why);
    }

private slots:
    void initTestCase()
    {
        // The quiet time after a change, the retries and the round become
        // milliseconds; the requests keep limits long enough for a busy machine.
        timing::setTimeScale(0.01);
    }

    void init()
    {
        _serverDir = std::make_unique<QTemporaryDir>();
        _server = std::make_unique<WebDavServer>(_serverDir->path(), QStringLiteral("alice"), QStringLiteral("secret"));
        QVERIFY(_server->start());
    }

    void cleanup()
    {
        _server.reset();
        _serverDir.reset();
    }

    // Each computer's changes reach the other, entry by entry: favourites,
    // history, an episode's place with its length and name, skip points, on
    // every source, an odd source id included.
    void twoComputersKeepEachOthersChanges()
    {
        Computer a(_clock), b(_clock);
        a.library.toggleFavorite(video("1"));
        a.library.toggleFavorite(video("7", kOddSource));
        PlaybackPreferences::setProgress(a.prefs, kSource, "1", 2, 120'000, 2'400'000);
        PlaybackPreferences::setProgressName(a.prefs, kSource, "1", 2, "第3集");
        PlaybackPreferences::setOpeningEnd(a.prefs, kSource, "1", 90'000);
        _clock.advanceMinutes(1);
        b.library.toggleFavorite(video("2"));
        b.library.saveHistory(2'000'000, 0, 300'000, video("2"));

        QVERIFY(a.save(_server->url()));
        QSignalSpy bChanged(&b.library, &LocalLibrary::changed);
        QVERIFY(b.save(_server->url()));
        QVERIFY(a.syncOnce());

        for (Computer *c : {&a, &b}) {
            QCOMPARE(c->favourites(), QStringList({"2", "1"}));
            QCOMPARE(c->favourites(kOddSource), QStringList({"7"}));
            QCOMPARE(c->library.history(kSource).size(), 1);
            QCOMPARE(c->library.history(kSource).first().positionMs, 300'000);
            QCOMPARE(PlaybackPreferences::progress(c->prefs, kSource, "1", 2), std::optional<qint64>(120'000));
            QCOMPARE(PlaybackPreferences::progressDuration(c->prefs, kSource, "1", 2), std::optional<qint64>(2'400'000));
            QCOMPARE(PlaybackPreferences::progressName(c->prefs, kSource, "1", 2), QStringLiteral("第3集"));
            QCOMPARE(PlaybackPreferences::skipPoints(c->prefs, kSource, "1").openingEndMs, std::optional<qint64>(90'000));
            QVERIFY(c->sync.status().startsWith(QStringLiteral("上次同步：今天 ")));
            QVERIFY(!c->sync.failing());
        }
        // The panes of the source follow without being told by anyone else.
        QVERIFY(bChanged.contains(QVariantList{kSource}));
        // One document per source, in the program's folder, readable as ours.
        QVERIFY(serverDocument());
        QVERIFY(serverDocument(kOddSource));
        QVERIFY(!QFileInfo::exists(_serverDir->path() + "/上级"));
        QCOMPARE(QDir(_serverDir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({"chengzhou"}));
    }

    // A removal wins over the unchanged entry of a computer that has not
    // heard of it, and stays removed however the two sync afterwards.
    void aRemovalIsNotBroughtBack()
    {
        Computer a(_clock), b(_clock);
        a.library.toggleFavorite(video("1"));
        _clock.advanceMinutes(1);
        a.library.toggleFavorite(video("2"));
        PlaybackPreferences::setProgress(a.prefs, kSource, "1", 0, 60'000, 1'000'000);
        QVERIFY(a.save(_server->url()));
        QVERIFY(b.save(_server->url()));
        QCOMPARE(b.favourites(), QStringList({"2", "1"}));

        _clock.advanceMinutes(1);
        a.library.removeFavorite(video("1"));
        PlaybackPreferences::setProgress(a.prefs, kSource, "1", 0, 990'000, 1'000'000); // finished: forgotten
        QVERIFY(a.syncOnce());
        QVERIFY(b.syncOnce());
        QVERIFY(a.syncOnce());
        for (Computer *c : {&a, &b}) {
            QCOMPARE(c->favourites(), QStringList({"2"}));
            QCOMPARE(PlaybackPreferences::progress(c->prefs, kSource, "1", 0), std::nullopt);
        }
        const auto document = serverDocument();
        QVERIFY(document);
        QVERIFY(std::any_of(document->favorites.cbegin(), document->favorites.cend(),
                            [](const sync_document::Entry &e) { return e.key == "1" && e.removed; }));
    }

    // Both computers write at the same moment: neither change is lost.
    void simultaneousSyncsLoseNothing()
    {
        Computer a(_clock), b(_clock);
        QVERIFY(a.save(_server->url()));
        QVERIFY(b.save(_server->url()));
        a.library.toggleFavorite(video("3"));
        b.library.toggleFavorite(video("4"));
        QSignalSpy aDone(&a.sync, &SyncService::finished), bDone(&b.sync, &SyncService::finished);
        a.sync.syncNow();
        b.sync.syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(!aDone.isEmpty() && !bDone.isEmpty() && !a.sync.busy() && !b.sync.busy(), 20'000);
        QVERIFY(a.syncOnce());
        QVERIFY(b.syncOnce());
        QVERIFY(a.syncOnce());
        const QStringList both = a.favourites();
        QCOMPARE(QSet<QString>(both.cbegin(), both.cend()), QSet<QString>({"3", "4"}));
        QCOMPARE(a.favourites(), b.favourites());
    }

    // A change made while the server is away keeps its place and goes up
    // by itself once the server is back; the failure said so meanwhile.
    void aChangeMadeOfflineGoesUpWhenTheServerIsBack()
    {
        Computer a(_clock), b(_clock);
        QVERIFY(a.save(_server->url()));
        _server->kill();
        a.library.toggleFavorite(video("5"));
        QVERIFY(!a.syncOnce());
        QVERIFY(a.sync.failing());
        QVERIFY2(a.sync.status().startsWith(QStringLiteral("连不上同步服务器")), qPrintable(a.sync.status()));

        QVERIFY(_server->start());
        QSignalSpy finished(&a.sync, &SyncService::finished);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && finished.last().first().toBool(), 20'000);
        QVERIFY(!a.sync.failing());
        QVERIFY(b.save(_server->url()));
        QCOMPARE(b.favourites(), QStringList({"5"}));
    }

    // A refused password is said in plain words and nothing more is sent,
    // changes and "立即同步" included, until the settings change; so it is
    // while sync is off.
    void aWrongPasswordSaysSoAndSendsNothingMore()
    {
        CountingProxy proxy(_server->port());
        Computer a(_clock);
        QVERIFY(!a.save(proxy.url(), QStringLiteral("wrong")));
        QVERIFY2(a.sync.status().contains(QStringLiteral("用户名或密码")), qPrintable(a.sync.status()));
        QVERIFY(!proxy.requests().isEmpty());

        proxy.clear();
        a.library.toggleFavorite(video("6"));
        a.sync.syncNow();
        QTest::qWait(200); // forty times the quiet time after a change
        QCOMPARE(proxy.requests(), QList<QByteArray>());
        QVERIFY(!a.sync.busy());

        QVERIFY(a.save(proxy.url(), QStringLiteral("secret")));
        QVERIFY(!proxy.requests().isEmpty());
        QCOMPARE(serverDocument()->favorites.first().key, QStringLiteral("6"));

        a.sync.setEnabled(false);
        QCOMPARE(a.sync.status(), QStringLiteral("同步已关闭"));
        proxy.clear();
        a.library.toggleFavorite(video("8"));
        a.sync.syncNow();
        QTest::qWait(200);
        QCOMPARE(proxy.requests(), QList<QByteArray>());
        QVERIFY(a.prefs.getBool(prefkeys::syncEnabled) == false);
        // The password was never written to the preferences file.
        QVERIFY(!readFile(a.prefs.filePath()).contains("secret"));
    }

    // The server dies half-way through receiving the document: what it
    // holds afterwards is the old document, whole; the next sync completes.
    void aServerKilledWhileWritingKeepsTheOldDocument()
    {
        CountingProxy proxy(_server->port());
        Computer a(_clock);
        a.library.toggleFavorite(video("1"));
        QVERIFY(a.save(proxy.url()));
        const QString path = _server->filePath(LibrarySync::documentName(kSource));
        const QByteArray old = readFile(path);
        QVERIFY(serverDocument());

        bool cut = false;
        proxy.cutOff = [&cut](const QByteArray &line) { return !cut && line.startsWith("PUT "); };
        proxy.cut = [this, &cut] {
            cut = true;
            _server->kill();
        };
        _clock.advanceMinutes(1);
        a.library.toggleFavorite(video("2"));
        QVERIFY(!a.syncOnce());
        QVERIFY(cut);
        QCOMPARE(readFile(path), old);

        QVERIFY(_server->start());
        QVERIFY(a.syncOnce());
        QCOMPARE(serverDocument()->favorites.first().key, QStringLiteral("2"));
    }

    // A document the program cannot read is moved aside whole, never
    // written over; one of a later format is left alone, and said so.
    void aDocumentItCannotReadIsKeptAside()
    {
        const QString name = LibrarySync::documentName(kSource);
        QVERIFY(writeFile(_server->filePath(name), "{\"favorites\": [tru"));
        Computer a(_clock);
        a.library.toggleFavorite(video("1"));
        QVERIFY(a.save(_server->url()));
        const QStringList aside = QDir(_server->filePath(QString())).entryList({"demo.damaged-*.json"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(_server->filePath(aside.first())), QByteArray("{\"favorites\": [tru"));
        QCOMPARE(serverDocument()->favorites.first().key, QStringLiteral("1"));

        const QByteArray later = R"({"format":"chengzhou-library","version":2,"source":"demo","favorites":[]})";
        QVERIFY(_server->put(name, later));
        QVERIFY(!a.syncOnce());
        QVERIFY2(a.sync.status().contains(QStringLiteral("升级")), qPrintable(a.sync.status()));
        QCOMPARE(readFile(_server->filePath(name)), later);
        QCOMPARE(a.favourites(), QStringList({"1"}));
    }

    // Entries of another computer's document that can become nothing here
    // (no video id, another source's video, history with no episode nor
    // place, a place of no episode) take no place within the lists' limits:
    // twenty newer ones each leave every local entry where it is, and the
    // next sync's removals take nothing from anyone.
    void entriesThatAreNoVideosTakeNoPlace()
    {
        Computer a(_clock);
        for (int i = 1; i <= 5; ++i) {
            a.library.toggleFavorite(video(QString::number(i)));
            _clock.advanceMinutes(1);
        }
        for (int i = 1; i <= 3; ++i) {
            a.library.saveHistory(2'000'000, 0, 300'000, video(QString::number(i)));
            _clock.advanceMinutes(1);
        }
        _clock.advanceMinutes(10);
        const auto videoJson = [](const QString &id, const QString &source) {
            return QJsonDocument::fromJson(video(id, source).toJson()).object();
        };
        QJsonArray favorites, history, places;
        for (int i = 0; i < 20; ++i) {
            const qint64 at = *_clock.now + i;
            QJsonObject nameless = videoJson(QString(), kSource);
            favorites.append(QJsonObject{{"key", QStringLiteral("f%1").arg(i)}, {"changed_at", at},
                                         {"value", QJsonObject{{"video", nameless}}}});
            const QString other = QString::number(100 + i);
            history.append(QJsonObject{{"key", other}, {"changed_at", at},
                                       {"value", QJsonObject{{"video", videoJson(other, "elsewhere")}, {"episode", 0}}}});
            const QString placeless = QString::number(200 + i);
            history.append(QJsonObject{{"key", placeless}, {"changed_at", at},
                                       {"value", QJsonObject{{"video", videoJson(placeless, kSource)}}}});
            places.append(QJsonObject{{"key", QStringLiteral("第%1集").arg(i)}, {"changed_at", at},
                                      {"value", QJsonObject{{"position_ms", 60'000}}}});
        }
        const QJsonObject document{{"format", "chengzhou-library"}, {"version", 1}, {"source", kSource},
                                   {"favorites", favorites}, {"history", history}, {"places", places}};
        QVERIFY(writeFile(_server->filePath(LibrarySync::documentName(kSource)), QJsonDocument(document).toJson()));
        QVERIFY(a.save(_server->url()));
        QVERIFY(a.syncOnce());
        QCOMPARE(a.favourites(), QStringList({"5", "4", "3", "2", "1"}));
        QCOMPARE(a.library.history(kSource).size(), 3);
        Computer b(_clock);
        QVERIFY(b.save(_server->url()));
        QCOMPARE(b.favourites(), QStringList({"5", "4", "3", "2", "1"}));
        QCOMPARE(b.library.history(kSource).size(), 3);
    }

    // Places have a bound per source, the most recently changed kept: a
    // document of 50,000 (4 MB) is merged without holding the window, and
    // the preferences keep no more than the bound.
    void placesAreBounded()
    {
        QJsonArray places;
        for (int i = 0; i < 50'000; ++i)
            places.append(QJsonObject{{"key", QStringLiteral("%1:v%2").arg(i % 40).arg(i / 40)},
                                      {"changed_at", *_clock.now - 50'000 + i},
                                      {"value", QJsonObject{{"position_ms", 60'000 + i}}}});
        const QJsonObject document{{"format", "chengzhou-library"}, {"version", 1}, {"source", kSource}, {"places", places}};
        const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Compact);
        QVERIFY(bytes.size() < 4'000'000);
        QVERIFY(writeFile(_server->filePath(LibrarySync::documentName(kSource)), bytes));
        Computer a(_clock);
        StallMeter stalls;
        QVERIFY(a.save(_server->url()));
        const qint64 longest = stalls.longestMs();
        int kept = 0;
        for (int i = 0; i < 50'000; ++i)
            kept += PlaybackPreferences::progress(a.prefs, kSource, QStringLiteral("v%1").arg(i / 40), i % 40).has_value();
        QCOMPARE(kept, sync_document::kPlaceLimit);
        // The newest stay.
        QCOMPARE(PlaybackPreferences::progress(a.prefs, kSource, QStringLiteral("v%1").arg(49'999 / 40), 49'999 % 40),
                 std::optional<qint64>(60'000 + 49'999));
        QCOMPARE(serverDocument()->places.size(), sync_document::kPlaceLimit);
        QVERIFY2(QFileInfo(a.prefs.filePath()).size() < 400'000, qPrintable(QString::number(QFileInfo(a.prefs.filePath()).size())));
        qInfo("longest stall while merging: %lld ms", longest);
        QVERIFY2(longest < StallMeter::kBoundMs, qPrintable(QStringLiteral("%1 ms").arg(longest)));

        // A document past what is read is named as such, not as a server away.
        QVERIFY(_server->put(LibrarySync::documentName(kSource), QByteArray(4 * 1024 * 1024 + 10, ' ')));
        QVERIFY2(!a.syncOnce(), qPrintable(a.sync.status()));
        QVERIFY2(a.sync.status().contains(QStringLiteral("太大")), qPrintable(a.sync.status()));
    }

    // A server that gives no ETags: read, merged, written with the check
    // around the move, and said once in the log; nothing is lost either way.
    void aServerWithoutEtagsStillKeepsBothChanges()
    {
        CountingProxy proxy(_server->port());
        proxy.stripEtags = true;
        Computer a(_clock), b(_clock);
        a.library.toggleFavorite(video("1"));
        QVERIFY(a.save(proxy.url()));
        _clock.advanceMinutes(1);
        b.library.toggleFavorite(video("2"));
        QVERIFY(b.save(_server->url()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("gives no ETag"));
        QVERIFY(a.syncOnce());
        QCOMPARE(a.favourites(), QStringList({"2", "1"}));
        QCOMPARE(b.favourites(), QStringList({"2", "1"}));
        QVERIFY(std::none_of(proxy.requests().cbegin(), proxy.requests().cend(),
                             [](const QByteArray &line) { return line.startsWith("PUT /chengzhou/demo.json "); }));
    }

    // A change goes up by itself a moment later, without anyone asking; a
    // change made while a sync runs is sent by the next one.
    void aChangeIsSentByItself()
    {
        Computer a(_clock);
        // The account typed into the address alone: kept apart, the address
        // without it.
        QUrl withAccount = _server->url();
        withAccount.setUserInfo("alice:secret");
        QSignalSpy finished(&a.sync, &SyncService::finished);
        QCOMPARE(a.sync.save(withAccount.toString(), "", ""), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && !a.sync.busy(), 20'000);
        QVERIFY2(finished.last().first().toBool(), qPrintable(a.sync.status()));
        QCOMPARE(a.sync.address(), _server->url().toString());
        QCOMPARE(a.sync.user(), QStringLiteral("alice"));
        QVERIFY(!readFile(a.prefs.filePath()).contains("secret"));

        finished.clear();
        a.library.toggleFavorite(video("9"));
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && !a.sync.busy(), 20'000);
        QCOMPARE(serverDocument()->favorites.first().key, QStringLiteral("9"));

        finished.clear();
        a.sync.syncNow();
        QVERIFY(a.sync.busy());
        _clock.advanceMinutes(1);
        a.library.toggleFavorite(video("10"));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 2 && !a.sync.busy(), 20'000);
        QCOMPARE(serverDocument()->favorites.first().key, QStringLiteral("10"));
    }

    // Closing while a sync waits on a server that never answers: the sync
    // is dropped at once and nothing it left behind runs on what is gone.
    void closingDuringASyncDropsIt()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = silent.nextPendingConnection())
                held << socket;
        });
        QTemporaryDir kept;
        auto a = std::make_unique<Computer>(_clock, kept.path());
        a->library.toggleFavorite(video("1"));
        QVERIFY(a->sync.save(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()), "alice", "secret").isEmpty());
        QVERIFY(a->sync.busy());
        QTRY_VERIFY(!held.isEmpty());
        const QString prefsPath = a->prefs.filePath();
        a.reset();
        QTest::qWait(50); // the dropped requests end from the event loop
        PreferencesStore reopened(prefsPath);
        QCOMPARE(LocalLibraryService::favorites(reopened, kSource).size(), 1);
    }

    // Plain http to a host outside this computer and its network warns that
    // the password crosses readable; the log never gets the user info.
    void anAddressSaysWhenThePasswordTravelsInTheClear()
    {
        struct Case
        {
            const char *address;
            bool warns;
        };
        const Case cases[] = {{"http://dav.example.com/remote.php/dav", true},
                              {"http://8.8.8.8:8080/", true},
                              {"https://dav.example.com/", false},
                              {"http://127.0.0.1:8080/", false},
                              {"http://localhost/", false},
                              {"http://192.168.1.20/dav", false},
                              {"http://10.1.2.3/", false},
                              {"http://nas.local/", false},
                              {"http://nas/", false},
                              {"http://[fd00::1]/", false},
                              {"http://[2001:4860::8888]/", true},
                              {"http://[::1]:8080/", false}};
        for (const Case &c : cases)
            QVERIFY2(WebDavFolder::sendsPasswordInClear(QUrl(c.address)) == c.warns, c.address);
        Computer a(_clock);
        QVERIFY(!a.sync.addressWarning("http://dav.example.com/").isEmpty());
        QVERIFY(a.sync.addressWarning("https://dav.example.com/").isEmpty());
        QCOMPARE(WebDavFolder::forLog(QUrl("https://alice:secret@dav.example.com/dav?x=1")),
                 QStringLiteral("https://dav.example.com/dav"));
        QVERIFY(!a.sync.save("ftp://dav.example.com/", "alice", "secret").isEmpty());
        QVERIFY(!a.sync.enabled());
    }
};

QTEST_GUILESS_MAIN(LibrarySyncTest)
#include "test_library_sync.moc"
