// Platform facilities: HTTP over loopback, the preferences file, lenient JSON
// reading and the build-time address lists.
#include "core/build_config.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "core/json_value.h"
#include "core/preferences_store.h"
#include "core/url_opener.h"
#include "core/web_address.h"
#include "endless_server.h"
#include "test_env.h"

#include <QFile>
#include <QTemporaryFile>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStringEncoder>

// The slots share no fields: whatever server, client or preferences file a slot needs is a local
// of its own. What they do share is the shortened time scale that initTestCase sets before they
// run. A slot ending in _data fills a table, and the slot of the same name then runs once for each
// row. Where the type or text of an error matters, failureOf hands back the exception for
// inspection; a plain sync lets it be thrown.
class CoreTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, ahead of the other slots. The timeout slot depends on it: unscaled,
    // its 8 s limit would outlast the 1 s answer and nothing would time out.
    void initTestCase() { shrinkTime(); }

    void decodesBodiesByDeclaredCharset_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        const QString chinese = QStringLiteral("澄舟 第1集");
        // GBK is not among QStringConverter's built-in encodings; Qt finds it by name through ICU,
        // so this row needs a Qt that has it.
        QStringEncoder gbk("GBK");
        QTest::newRow("gbk declared") << QByteArray("application/json; charset=GBK") << QByteArray(gbk.encode(chinese))
                                      << chinese;
        QTest::newRow("json without charset is utf-8")
            << QByteArray("application/json") << chinese.toUtf8() << chinese;
        // The default depends on the type. A lone E9 byte is é in Latin-1 but malformed as UTF-8,
        // so the row fails if the JSON default is applied here.
        QTest::newRow("other type without charset is latin-1")
            << QByteArray("text/plain") << QByteArray("caf\xe9") << QStringLiteral("café");
        // Both the parameter's odd case and the quotes must be seen through. If the charset were
        // missed, text/html would fall back to Latin-1 and each Chinese character would come out
        // as three wrong ones.
        QTest::newRow("quoted charset, odd case")
            << QByteArray("text/html; Charset=\"UTF-8\"") << chinese.toUtf8() << chinese;
        QTest::newRow("no content type at all") << QByteArray() << QByteArray("\xe9") << QStringLiteral("é");
    }
    void decodesBodiesByDeclaredCharset()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QCOMPARE(decodeBody(contentType, body), expected);
    }

    void malformedTextIsAFormatError()
    {
        // The bytes FF and FE occur nowhere in valid UTF-8. Decoding must throw here and not put
        // replacement characters into the text.
        QVERIFY_THROWS_EXCEPTION(FormatError, decodeBody("application/json", QByteArray("{\"a\":\"\xff\xfe\"}")));
        // The body is plain ASCII and would read the same under either default, so the error can
        // only come from the unknown charset name.
        QVERIFY_THROWS_EXCEPTION(FormatError, decodeBody("text/plain; charset=no-such-charset", "x"));
    }

    void getSendsQueryInOrderAndEncodesIt()
    {
        FakeServer server;
        server.on("/echo", FakeReply::raw("ok", "text/plain"));
        HttpClient http;
        // The keys are given as b, then a, so a sorted query would be noticed. The value holds a
        // plus, an ampersand and an equals sign, which would change the query's meaning if sent
        // raw.
        const QUrl url = withQuery(QUrl(server.url("/echo")), {{"b", "C++ 你好&x=1"}, {"a", "2"}});
        const HttpResponse response = sync(http.get(url));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.text(), QStringLiteral("ok"));
        const FakeRequest seen = server.requests().last();
        QCOMPARE(seen.query.queryItemValue("b", QUrl::FullyDecoded), QStringLiteral("C++ 你好&x=1"));
        // A space travels as a plus, so a real plus has to become %2B: "C++ 你" is sent as
        // C%2B%2B+%E4%BD%A0, the last three being the UTF-8 bytes of 你.
        QVERIFY(seen.rawQuery().startsWith("b=C%2B%2B+%E4%BD%A0"));
        QVERIFY(seen.rawQuery().endsWith("&a=2"));
    }

    void postFormKeepsFieldOrder()
    {
        FakeServer server;
        server.on("/form", FakeReply::raw("{}", "application/json"));
        HttpClient http;
        sync(http.postForm(QUrl(server.url("/form")), {{"z", "1 2"}, {"a", "中"}}));
        const FakeRequest seen = server.requests().last();
        QCOMPARE(seen.method, QByteArray("POST"));
        // The whole body is compared, which pins order, separators and encoding together: "1 2"
        // becomes 1+2 and 中 its three UTF-8 bytes.
        QCOMPARE(seen.body, QByteArray("z=1+2&a=%E4%B8%AD"));
        // Only the start is compared, since a charset parameter may follow the type.
        QVERIFY(seen.header("Content-Type").startsWith("application/x-www-form-urlencoded"));
    }

    void statusesAreAnswersNotFailures()
    {
        FakeServer server;
        server.on("/gone", FakeReply::raw("nope", "text/plain", 404));
        server.on("/boom", FakeReply::raw("{\"code\":0}", "application/json", 503));
        HttpClient http;
        QCOMPARE(sync(http.get(QUrl(server.url("/gone")))).status, 404);
        const HttpResponse boom = sync(http.get(QUrl(server.url("/boom"))));
        QCOMPARE(boom.status, 503);
        // The body must arrive untouched with an error status too, so that a caller can still read
        // what the server said.
        QCOMPARE(boom.body, QByteArray("{\"code\":0}"));
    }

    void timeoutRaisesTheTimeoutType()
    {
        FakeServer server;
        server.on("/slow", FakeReply::raw("late", "text/plain").after(1000));
        HttpClient http;
        // 8 s scaled by 0.02 = 160 ms, well before the 1 s answer.
        const auto error = failureOf(http.get(QUrl(server.url("/slow")), {timing::requestTimeout}));
        // This has to come first: rethrowing a null exception pointer is undefined behaviour. An
        // error of another type would not be caught below and would fail the test as well.
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const TimeoutError &timeout) {
            QVERIFY(timeout.text().toLower().contains("timeout"));
            // The error reports the limit as it was asked for, 8000 ms, and not the 160 ms that
            // were really waited.
            QCOMPARE(timeout.limitMs(), 8000);
        }
    }

    // A server cannot make the client hold more than the request allows:
    // an oversized declared length ends the request before the body, a body
    // without one is ended as it passes the limit.
    void oversizedAnswersEnd_data()
    {
        QTest::addColumn<qint64>("declared");
        // 1 GiB declared against a limit of 64 KiB; the other row's -1 stands for an answer
        // without a length.
        QTest::newRow("declared length over the limit") << qint64(1024LL * 1024 * 1024);
        QTest::newRow("endless body, no length") << qint64(-1);
    }
    void oversizedAnswersEnd()
    {
        QFETCH(qint64, declared);
        EndlessServer server(declared);
        HttpClient http;
        HttpOptions options;
        // 64 * 1024 is the 65536 named in the error text below.
        options.maxBytes = 64 * 1024;
        options.timeout = timing::Ms(1'000'000); // a sanitizer build under load still moves the bytes in time
        const auto error = failureOf(http.get(QUrl(server.url("/big")), options));
        QVERIFY(error);
        QVERIFY_THROWS_EXCEPTION(TooLargeError, std::rethrow_exception(error));
        // Both rows give the same text because it names the limit, not the amount declared or
        // received.
        QCOMPARE(failureText(error), QStringLiteral("ResponseTooLarge: answer exceeds 65536 bytes"));
        // The server's count includes what loopback buffers held unread.
        QVERIFY2(server.bytesSent() < 64 * 1024 * 1024, qPrintable(QString::number(server.bytesSent())));

        // An answer of exactly the limit is whole.
        FakeServer exact;
        // The limit is inclusive: 65536 bytes pass, and only what goes beyond them is an error.
        exact.on("/exact", FakeReply::raw(QByteArray(options.maxBytes, 'y'), "text/plain"));
        QCOMPARE(sync(http.get(QUrl(exact.url("/exact")), options)).body.size(), options.maxBytes);

        // Asked for a sample, the same endless answer gives its first bytes.
        HttpOptions sample = options;
        // With this flag the limit cuts the answer instead of failing it. The rest is copied from
        // the options above, so the same endless server now yields status 200 and exactly 65536
        // bytes.
        sample.firstBytesOnly = true;
        const HttpResponse first = sync(http.get(QUrl(server.url("/big")), sample));
        QCOMPARE(first.status, 200);
        QCOMPARE(first.body.size(), sample.maxBytes);
        // Where the answer is as long as the sample, the sample is the whole answer.
        QCOMPARE(sync(http.get(QUrl(exact.url("/exact")), sample)).body.size(), sample.maxBytes);
    }

    void refusedConnectionCarriesTransportText()
    {
        HttpClient http;
        // Nothing listens on this loopback port, so the connection is refused at once and no
        // timeout comes into play.
        const auto error = failureOf(http.get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(unusedPort()))));
        QVERIFY(error);
        QVERIFY_THROWS_EXCEPTION(TransportError, std::rethrow_exception(error));
        QVERIFY2(failureText(error).contains("refused", Qt::CaseInsensitive), qPrintable(failureText(error)));
    }

    // Read as a browser reads them: unencoded spaces, "|" and Chinese are
    // addresses; what is not on the web never is.
    void webAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded"); // "": refused
        QTest::newRow("plain") << "https://e.com/a?b=1" << "https://e.com/a?b=1";
        // Blanks around the address are trimmed, while the one inside it is kept and encoded as
        // %20.
        QTest::newRow("space") << " https://e.com/a b " << "https://e.com/a%20b";
        QTest::newRow("bar in the query") << "https://e.com/a?x=1|2" << "https://e.com/a?x=1%7C2";
        QTest::newRow("chinese path") << "http://e.com/广告" << "http://e.com/%E5%B9%BF%E5%91%8A";
        // An address without a scheme is refused; none is put in front of it.
        QTest::newRow("no scheme") << "e.com/a" << "";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("script") << "javascript:alert(1)" << "";
        // Three slashes leave the host empty, although scheme and path are there.
        QTest::newRow("no host") << "http:///a" << "";
        // A space can be encoded in a path, as above, but has no place in a host name.
        QTest::newRow("space in the host") << "http://e .com/a" << "";
    }
    void webAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        const std::optional<QUrl> url = web::parse(text);
        // A refused address gives a null QString here, which Qt compares equal to the empty text
        // in the table.
        QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), encoded);
        // And the opener opens exactly those.
        UrlOpener opener;
        QList<QUrl> opened;
        // The handler notes each address it is given, and its true counts that address as opened.
        opener.setHandler([&](const QUrl &u) {
            opened << u;
            return true;
        });
        QCOMPARE(opener.open(text), !encoded.isEmpty());
        // The count matters besides the result: a refused text must not reach the handler at all.
        QCOMPARE(opened.size(), encoded.isEmpty() ? 0 : 1);
    }

    void droppedConnectionIsATransportError()
    {
        FakeServer server;
        server.on("/drop", FakeReply::dropped());
        HttpClient http;
        // A connection that ends without an answer raises the same type as a refused one, whereas
        // a 404 or 503 raises nothing.
        QVERIFY_THROWS_EXCEPTION(TransportError, sync(http.get(QUrl(server.url("/drop")))));
    }

    void redirectsFollowOrStop()
    {
        FakeServer server;
        FakeReply redirect = FakeReply::raw("", "text/plain", 302);
        // The target is a bare path, so the client has to resolve it against the address it asked.
        redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/target")));
        server.on("/from", redirect);
        server.on("/target", FakeReply::raw("arrived", "text/plain"));
        HttpClient http;

        const HttpResponse followed = sync(http.get(QUrl(server.url("/from"))));
        QCOMPARE(followed.status, 200);
        QCOMPARE(followed.body, QByteArray("arrived"));
        // The response carries the address it finally came from, not the one first requested.
        QCOMPARE(followed.url.path(), QStringLiteral("/target"));

        HttpOptions manual;
        manual.followRedirects = false;
        const HttpResponse stopped = sync(http.get(QUrl(server.url("/from")), manual));
        QCOMPARE(stopped.status, 302);
        // With following switched off, the 302 itself is the answer. Its header was set as
        // "Location" and is found in lower case, because header names ignore case.
        QCOMPARE(stopped.header("location"), QByteArray("/target"));
    }

    void requestHeadersAreSent()
    {
        FakeServer server;
        server.on("/h", FakeReply::raw("", "text/plain"));
        HttpClient http;
        HttpOptions options;
        options.headers.append(qMakePair(QByteArray("X-Client"), QByteArray("chengzhou")));
        sync(http.get(QUrl(server.url("/h")), options));
        QCOMPARE(server.requests().last().header("x-client"), QByteArray("chengzhou"));
    }

    void preferencesKeepTypesAcrossRestart()
    {
        TempPrefs prefs;
        prefs->setString("s", "澄舟");
        // Too large for 32 bits but below 2^53, so the number stays exact even when JSON handling
        // passes it through a double.
        prefs->setInt("i", 1'700'000'000'123LL);
        prefs->setDouble("d", 0.5);
        prefs->setBool("b", false);
        prefs->setStringList("empty", {});
        prefs->setStringList("one", {"x"});

        // The checks below go through the reopened store, so they show what reached the file and
        // not what the first store held in memory.
        PreferencesStore &again = prefs.reopen();
        QCOMPARE(again.getString("s"), std::optional<QString>("澄舟"));
        QCOMPARE(again.getInt("i"), std::optional<qint64>(1'700'000'000'123LL));
        QCOMPARE(again.getDouble("d"), std::optional<double>(0.5));
        // A stored false has to stay apart from an absent value, and so does the empty list below.
        QCOMPARE(again.getBool("b"), std::optional<bool>(false));
        QCOMPARE(again.getStringList("empty"), std::optional<QStringList>(QStringList{}));
        QCOMPARE(again.getStringList("one"), std::optional<QStringList>(QStringList{"x"}));
        // A value of another type reads as absent, never as a converted value.
        QVERIFY(!again.getInt("s"));
        QVERIFY(!again.getString("b"));
        // 0.5 is not cut down to 0: a number with a fraction is no integer.
        QVERIFY(!again.getInt("d"));

        again.remove("s");
        QVERIFY(!prefs.reopen().contains("s"));

        // Whole numbers beyond the 64-bit range, as a hand-edited file may
        // hold them, read as absent.
        QFile file(prefs.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A 64-bit integer ends near 9.22e18 on either side, so -1e19 is too small. The edge value
        // is 2^63, one more than the maximum; as a double the maximum rounds to this very number,
        // so a plain "not greater than the maximum" test on doubles would let it in.
        file.write("{\"big\": 1e300, \"small\": -1e19, \"edge\": 9223372036854775808}");
        file.close();
        PreferencesStore &edited = prefs.reopen();
        QVERIFY(!edited.getInt("big"));
        QVERIFY(!edited.getInt("small"));
        QVERIFY(!edited.getInt("edge"));
    }

    void unreadablePreferencesAreKeptAsideAndStartEmpty()
    {
        TempPrefs prefs;
        QFile file(prefs.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The text breaks off inside a key, so it is no valid JSON and nothing of it is taken
        // over, not even the complete first entry.
        file.write("{\"streaming.theme.mode\": \"dark\", trunc");
        file.close();

        PreferencesStore &store = prefs.reopen();
        QVERIFY(store.keys().isEmpty());
        // The folder is listed afresh at each call. Folders are included because the last case
        // moves one aside under the same name pattern.
        const auto asides = [&] {
            return QDir(prefs.dir.path()).entryList({"preferences.json.corrupt-*"}, QDir::Files | QDir::Dirs);
        };
        QCOMPARE(asides().size(), 1);
        store.setString("k", "v");
        QCOMPARE(prefs.reopen().getString("k"), std::optional<QString>("v"));

        // A second damaged file does not overwrite the first copy.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Valid JSON, but an array where the store needs an object, so it counts as damaged too.
        file.write("[]");
        file.close();
        prefs.reopen();
        QCOMPARE(asides().size(), 2);

        // A file that cannot even be opened (here a folder in its place) is
        // moved aside too, and the next write does not touch it.
        QFile::remove(prefs.path());
        // mkdir fails if something is still at the path, so its success shows that the folder
        // really stands where the file belongs.
        QVERIFY(QDir().mkdir(prefs.path()));
        prefs.reopen().setString("k", "again");
        QCOMPARE(asides().size(), 3);
        QCOMPARE(prefs.reopen().getString("k"), std::optional<QString>("again"));
    }

    // The line about a damaged file is one line, whatever its folder's
    // name holds.
    void theLineAboutADamagedFileIsOneLine()
    {
#ifndef Q_OS_UNIX
        QSKIP("standard error is caught through its file descriptor here");
#else
        QTemporaryDir root;
        // The name holds a real line break and a real tab, and what follows the break looks like a
        // log line of its own.
        const QString folder = root.filePath(QStringLiteral("a\n[PLAY][ERROR] b\tc"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QStringLiteral("preferences.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{trunc");
        file.close();

        QTemporaryFile capture;
        QVERIFY(capture.open());
        // Whatever is still buffered has to go out first, or it would land in the capture and
        // spoil the count of lines.
        std::fflush(stderr);
        // The duplicate keeps the real standard error open, so that it can be put back afterwards.
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(capture.handle(), STDERR_FILENO);
        { PreferencesStore store(path); }
        // Flushed before the switch back; otherwise the line could still sit in the buffer and go
        // to the real standard error.
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        // A duplicated descriptor shares its file position, which the writing has left at the end.
        capture.seek(0);
        const QString said = QString::fromUtf8(capture.readAll());
        QCOMPARE(said.count(QLatin1Char('\n')), 1);
        // The break and the tab appear as a backslash with a letter, which is what keeps the
        // message on one line.
        QVERIFY2(said.startsWith(QLatin1String("preferences: unreadable file kept as "))
                     && said.contains(QLatin1String("a\\n[PLAY][ERROR] b\\tc")),
                 qPrintable(said));
#endif
    }

    // A write the disk refuses throws and changes nothing, memory included;
    // the first of a run of failures is also announced, once.
    void aRefusedWriteIsAnnouncedOnceAndTheNextOneTriesAgain()
    {
        TempPrefs prefs;
        // Something has to be saved beforehand, so that the refused removal below has an entry it
        // could wrongly lose.
        prefs->setString("kept", "before");
        QSignalSpy failed(&*prefs, &PreferencesStore::saveFailed);
        // A folder that is not empty where the file goes: the new file cannot
        // take its place, even for root.
        QVERIFY(QFile::remove(prefs.path()));
        QVERIFY(QDir().mkpath(prefs.path() + "/inside"));
        QVERIFY_THROWS_EXCEPTION(StateError, prefs->setString("a", "1"));
        QVERIFY_THROWS_EXCEPTION(StateError, prefs->setInt("b", 2));
        QVERIFY_THROWS_EXCEPTION(StateError, prefs->remove("kept"));
        // Three refused changes, setString, setInt and remove, make one run and give one signal.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toBool(), false);
        QVERIFY(!prefs->contains("a"));
        QCOMPARE(prefs->getString("kept"), std::optional<QString>("before"));
        // Only files are listed, so the folder at the store's path does not count. An empty result
        // means that the failed writes left no temporary file behind.
        QCOMPARE(QDir(prefs.dir.path()).entryList(QDir::Files), QStringList{});

        // The next change writes the whole store; a later failure is
        // announced again.
        QVERIFY(QDir(prefs.path()).removeRecursively());
        // Only "c" changes here, yet "kept" is found in the file below, because a write puts down
        // everything the store holds.
        prefs->setString("c", "3");
        QCOMPARE(prefs.reopen().getString("kept"), std::optional<QString>("before"));
        QCOMPARE(prefs->getString("c"), std::optional<QString>("3"));
        // A new spy is set up after reopen(), so that it watches the store now in use and counts
        // from zero.
        QSignalSpy failedAgain(&*prefs, &PreferencesStore::saveFailed);
        QVERIFY(QFile::remove(prefs.path()));
        QVERIFY(QDir().mkpath(prefs.path() + "/inside"));
        QVERIFY_THROWS_EXCEPTION(StateError, prefs->setString("d", "4"));
        QCOMPARE(failedAgain.count(), 1);
    }

    void jsonTextAndIntegerForms()
    {
        const QJsonObject o = QJsonDocument::fromJson(
            "{\"i\":12,\"f\":1.5,\"t\":true,\"s\":\"x\",\"n\":null,\"big\":1e300,\"neg\":-2.9,\"str\":\"3\"}").object();
        QCOMPARE(json::text(o, "i"), QStringLiteral("12"));
        QCOMPARE(json::text(o, "f"), QStringLiteral("1.5"));
        QCOMPARE(json::text(o, "t"), QStringLiteral("true"));
        // A null and an absent key are treated alike: both give the caller's default.
        QCOMPARE(json::text(o, "n", "d"), QStringLiteral("d"));
        QCOMPARE(json::text(o, "absent", "d"), QStringLiteral("d"));
        // The fraction is cut off towards zero: -2.9 gives -2, not -3.
        QCOMPARE(json::integer(o, "neg", 0), -2);
        // A number out of range is clamped to the type's maximum here, unlike in the preferences
        // store, where it reads as absent.
        QCOMPARE(json::integer(o, "big", 0), std::numeric_limits<qint64>::max());
        QCOMPARE(json::integer32(o, "big", 0), std::numeric_limits<int>::max());
        QCOMPARE(json::integer(o, "n", 7), 7);
        // The string "3" is not parsed as a number. A wrong type throws, and only null or absence
        // falls back to the default.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::integer(o, "str", 0));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, json::arrayOrEmpty(o, "s"));
        QCOMPARE(json::arrayOrEmpty(o, "n").size(), 0);
    }

    void completeArrayElementsStopAtDamage()
    {
        // The bracket and comma inside the string must not count as structure, or the first
        // element would seem to end early.
        QCOMPARE(json::completeArrayElements("[{\"a\":\"],\"},{\"b\":2}]").size(), 2);
        QCOMPARE(json::completeArrayElements("[{\"a\":1},{\"b\":2},{\"c\":").size(), 2);
        // The element after the damage is well formed but is not picked up: reading ends at the
        // first thing it cannot take.
        QCOMPARE(json::completeArrayElements("[{\"a\":1}, oops, {\"b\":2}]").size(), 1);
        QCOMPARE(json::completeArrayElements("{}").size(), 0);
        QCOMPARE(json::completeArrayElements("").size(), 0);
    }

    void addressListsAreFiltered()
    {
        // Entries are trimmed, and blanks, ftp, text without a scheme and an address without a
        // host are dropped. The repeated first address counts once, and the order of first
        // appearance is kept.
        const QStringList got = BuildConfig::splitAddressList(
            " https://a.example/api_list/ ,,ftp://b.example/,http://c.example, notaurl ,https://a.example/api_list/,https:///x");
        QCOMPARE(got, QStringList({"https://a.example/api_list/", "http://c.example"}));
        // The baked lists are what this build was configured with, whatever a
        // packager chose.
        QCOMPARE(BuildConfig::builtinApiLists(), BuildConfig::splitAddressList(QStringLiteral(CONFIGURED_API_LISTS)));
        QCOMPARE(BuildConfig::builtinDownloadUrls(),
                 BuildConfig::splitAddressList(QStringLiteral(CONFIGURED_DOWNLOAD_URLS)));
    }

    void errorTextForms()
    {
        // The prefix comes from the error's type. Other tests compare such texts whole, so a
        // change of wording here breaks them too.
        QCOMPARE(StateError("x").text(), QStringLiteral("Bad state: x"));
        QCOMPARE(FormatError("y").text(), QStringLiteral("FormatException: y"));
        QVERIFY(TimeoutError(8000).text().contains("timeout"));
        // An exception from outside the program's own types gives its bare message without a
        // prefix.
        QCOMPARE(errorText(std::make_exception_ptr(std::runtime_error("plain"))), QStringLiteral("plain"));
    }
};

// This main creates a QCoreApplication, which provides the event loop that networking needs
// without needing a display.
QTEST_GUILESS_MAIN(CoreTest)
#include "test_core.moc"
