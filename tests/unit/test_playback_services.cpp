// Failure codes, the playback log and the playback preferences.
#include "core/errors.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/streaming_api.h"
#include "services/hls/hls_prepare_service.h"
#include "services/playback/playback_error_mapper.h"
#include "services/playback/log_file.h"
#include "services/playback/playback_log.h"
#include "services/playback/playback_preferences.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <limits>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/resource.h>

// The most a file of this process may grow to, as a disk that fills up:
// writes past it fail (and the signal that would end the process is
// ignored meanwhile).
struct FileSizeLimit
{
    rlimit before{};
    explicit FileSizeLimit(qint64 bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit limit = before;
        limit.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, SIG_DFL);
    }
};
#endif

class PlaybackServicesTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { shrinkTime(0.05); }

    // The log file: the playback log's lines as well as where the sink
    // sends them, secrets blanked, never more than three files of a limit.
    void theLogFileRotatesAndKeepsNoSecret()
    {
        QTemporaryDir dir;
        LogFile log(QDir(dir.path()).filePath("logs"), 200, 3);
        QStringList captured;
        PlaybackLog::setSink([&captured](const QString &line) { captured << line; });
        PlaybackLog::setCopy([&log](const QString &line) { log.write(line); });
        PlaybackLog::info("OPEN", "generation=1 episode=0 host=example.com");
        PlaybackLog::setCopy({});
        PlaybackLog::setSink({});
        QCOMPARE(captured.size(), 1);
        QFile first(log.filePath());
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(first.readAll()).trimmed(), captured.first());
        QCOMPARE(first.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        first.close();

        log.write("warning: http://bob:hunter2@cdn.example/x.m3u8 failed");
        for (int i = 0; i < 40; ++i)
            log.write(QStringLiteral("line %1 ").arg(i) + QString(30, 'x'));
        const QStringList files = QDir(log.directory()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files, QStringList({"chengzhou.1.log", "chengzhou.2.log", "chengzhou.log"}));
        QString all;
        for (const QString &name : files) {
            QFile f(QDir(log.directory()).filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.size() <= 200, qPrintable(name));
            all += QString::fromUtf8(f.readAll());
        }
        QVERIFY(all.contains("line 39 "));
        QVERIFY(!all.contains("hunter2"));
        QFile current(log.filePath());
        QVERIFY(current.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(current.readAll()).trimmed().endsWith(QString(30, 'x')));

        // A folder that cannot be made costs the log only.
        LogFile nowhere(QDir(log.filePath()).filePath("below-a-file"));
        nowhere.write("lost");
        QVERIFY(!QFileInfo::exists(nowhere.filePath()));
    }

    // What other programs print goes into a file people send: their forms
    // of secrets are blanked too, encoded or not; the playback log's own
    // forms as before.
    void theLogFileBlanksEverySecretForm_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("basic") << "request Authorization: Basic dXNlcjpwYXNz sent" << "request Authorization: Basic <redacted> sent";
        QTest::newRow("bearer") << "authorization=Bearer eyJ.abc.def" << "authorization=Bearer <redacted>";
        QTest::newRow("bearer encoded") << "h=Authorization%3A%20Bearer%20eyJabc%0Anext"
                                        << "h=Authorization: Bearer <redacted>";
        QTest::newRow("password") << "login password=hunter2 user=bob" << "login password=<redacted> user=bob";
        QTest::newRow("passwd and pwd") << "passwd: hunter2, pwd=x9" << "passwd: <redacted>, pwd=<redacted>";
        QTest::newRow("json password") << "{\"user\":\"bob\",\"password\":\"hun\\\"ter2\",\"x\":1}"
                                       << "{\"user\":\"bob\",\"password\":\"<redacted>\",\"x\":1}";
        QTest::newRow("sign") << "http://h/a.m3u8?sign=abc123&t=1 and sign=def" << "http://h/a.m3u8?sign=<redacted>&t=1 and sign=<redacted>";
        QTest::newRow("user info without scheme") << "proxy bob:hunter2@10.0.0.1:8080 down" << "proxy <redacted>@10.0.0.1:8080 down";
        QTest::newRow("cookie") << "Cookie: sid=abc; cz_pass=9" << "Cookie: <redacted>";
        QTest::newRow("set-cookie") << "got Set-Cookie: cz_pass=xyz; Path=/" << "got Set-Cookie: <redacted>";
        QTest::newRow("design is no sign") << "design=blue, time 12:30" << "design=blue, time 12:30";
        QTest::newRow("with scheme, as before") << "http://bob:pw@h/a?token=t" << "http://<redacted>@h/a?token=<redacted>";
    }
    void theLogFileBlanksEverySecretForm()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(LogFile::redact(in), out);
        QCOMPARE(LogFile::redact(out), out);
    }

    // A 5 MB line costs a few KB; a file that cannot be moved aside starts
    // again instead of growing; a disk that takes only part of a line keeps
    // no half line and takes the next one once it can.
    void theLogFileStaysBounded()
    {
        QTemporaryDir dir;
        LogFile log(QDir(dir.path()).filePath("logs"), 20'000, 3);
        log.write(QStringLiteral("huge ") + QString(5'000'000, QChar(0x6F84)));
        QFile file(log.filePath());
        QVERIFY(file.size() <= LogFile::kMaxLineBytes + 1);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString cut = QString::fromUtf8(file.readAll());
        file.close();
        QVERIFY2(cut.endsWith(QStringLiteral("(cut, 15000005 bytes)\n")) && !cut.contains(QChar::ReplacementCharacter),
                 qPrintable(cut.right(60)));

        // The first moved file's name is taken by a folder with something in it.
        QVERIFY(QDir().mkpath(QDir(log.directory()).filePath("chengzhou.1.log/inside")));
        QVERIFY(QDir().mkpath(QDir(log.directory()).filePath("chengzhou.2.log/inside")));
        for (int i = 0; i < 400; ++i)
            log.write(QStringLiteral("line %1 ").arg(i) + QString(100, 'x'));
        QVERIFY2(QFileInfo(log.filePath()).size() <= 20'000, qPrintable(QString::number(QFileInfo(log.filePath()).size())));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(file.readAll()).contains("line 399 "));
        file.close();

        // A disk that is full half-way through a line.
        LogFile full(QDir(dir.path()).filePath("full"), 1'000'000, 3);
        full.write("first");
        const qint64 size = QFileInfo(full.filePath()).size();
        {
            FileSizeLimit limit(size + 10);
            full.write("second line, longer than what is left");
            full.write("third line, longer than what is left too");
        }
        QCOMPARE(QFileInfo(full.filePath()).size(), size);
        full.write("fourth");
        QFile back(full.filePath());
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(back.readAll()), QStringLiteral("first\nfourth\n"));
    }

    void nativeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<int>("priority");
        QTest::newRow("reset with socket code") << "tcp: Connection reset by peer (0xffffd8ba)" << "P207" << true << 100;
        QTest::newRow("refused") << "Failed to open http://127.0.0.1:1/a.m3u8: Connection refused" << "P206" << true << 95;
        QTest::newRow("unreachable") << "Network is unreachable" << "P209" << true << 95;
        QTest::newRow("resolve") << "Failed to resolve hostname no-such.invalid" << "P201" << true << 100;
        QTest::newRow("certificate verify") << "TLS: certificate verify failed" << "P211" << false << 100;
        QTest::newRow("certificate other") << "SSL certificate problem" << "P210" << true << 95;
        QTest::newRow("handshake") << "handshake failure" << "P210" << true << 95;
        QTest::newRow("forbidden") << "HTTP error 403 Forbidden" << "P219" << false << 90;
        QTest::newRow("404 inside an address") << "Failed to open http://h/x404/a.m3u8" << "P220" << false << 90;
        QTest::newRow("429") << "HTTP error 429 Too Many Requests" << "P221" << true << 85;
        QTest::newRow("503 as a word") << "http: HTTP error 503 Service Unavailable" << "P222" << true << 85;
        QTest::newRow("5030 is no status") << "code 5030 timeout" << "P215" << true << 80;
        QTest::newRow("timeout after 5xx") << "timeout after 502" << "P222" << true << 85;
        QTest::newRow("segment failed") << "segment seg001.ts failed to open" << "P312" << true << 72;
        QTest::newRow("segment alone") << "segment list of a .m3u8" << "P301" << true << 65;
        QTest::newRow("failed to open playlist") << "Failed to open index.m3u8." << "P301" << true << 65;
        QTest::newRow("demuxer") << "Failed to recognize file format (demuxer)" << "P412" << false << 60;
        QTest::newRow("decoder") << "no decoder for this stream" << "P404" << false << 60;
        QTest::newRow("nothing") << "  something odd  " << "P901" << true << 10;
    }
    void nativeTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(bool, retryable);
        QFETCH(int, priority);
        const PlaybackFailure f = PlaybackErrorMapper::fromNative(text, 3, QStringLiteral("cdn.example"), "playback");
        QCOMPARE(f.code, code);
        QCOMPARE(f.retryable, retryable);
        QCOMPARE(f.priority, priority);
        QCOMPARE(f.stage, QStringLiteral("playback"));
        QCOMPARE(f.generation, 3);
        QCOMPARE(f.host, std::optional<QString>("cdn.example"));
        QCOMPARE(f.nativeMessage, text.trimmed());
    }

    // The words of third parties (a transport, a server) that the detail's
    // failures are still read by.
    void apiFailureTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("word timeout") << "socket timeout" << "P106";
        QTest::newRow("handshake") << "HandshakeException: bad" << "P107";
        QTest::newRow("anything else") << "Connection refused" << "P110";
    }
    void apiFailureTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        const PlaybackFailure f = PlaybackErrorMapper::fromApi(std::make_exception_ptr(TransportError(text)), 1);
        QCOMPARE(f.code, code);
        QCOMPARE(f.stage, QStringLiteral("detail"));
        QVERIFY(f.retryable);
        QVERIFY(!f.host);
        QCOMPARE(f.nativeMessage, text);
    }

    // The detail's failures as the endpoint manager and the catalogue client
    // raise them: the code follows what failed, whatever the words say.
    void apiFailuresFromTheirThrowSites()
    {
        const auto codeOf = [](auto &&task) {
            try {
                sync(std::move(task));
            } catch (...) {
                return PlaybackErrorMapper::fromApi(std::current_exception(), 1).code;
            }
            return QStringLiteral("no failure");
        };
        {
            // No API list at all, and lists that all fail.
            TempPrefs prefs;
            EndpointManager none(*prefs, timing::systemClock(), {});
            QCOMPARE(codeOf(StreamingApi(none).detail("1")), QStringLiteral("P101"));
            FakeServer broken;
            broken.on("/api_list/", FakeReply::raw("{}", "application/json", 500));
            EndpointManager failing(*prefs, timing::systemClock(), {broken.url("/api_list/")});
            QCOMPARE(codeOf(StreamingApi(failing).detail("1")), QStringLiteral("P101"));
        }
        {
            // A source whose nodes all fail, and a source the table does not
            // have (a record's own "source"): both are about the nodes.
            TempPrefs prefs;
            FakeServer list;
            const QString dead = QStringLiteral("http://127.0.0.1:%1/api/provide/").arg(unusedPort());
            list.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "One", dead)})));
            EndpointManager manager(*prefs, timing::systemClock(), {list.url("/api_list/")});
            QCOMPARE(codeOf(StreamingApi(manager).detail("1")), QStringLiteral("P105"));
            QCOMPARE(codeOf(StreamingApi(manager, QStringLiteral("youku")).detail("1")), QStringLiteral("P105"));
        }
        {
            // A node that answers its ping but not the detail in time.
            TempPrefs prefs;
            FakeServer node;
            node.on("/api/provide/", [](const FakeRequest &request) {
                if (request.query.queryItemValue("ac") == "ping")
                    return FakeReply::json(pingAnswer("s1"));
                return FakeReply::json({{"code", 1}}).after(5'000);
            });
            FakeServer list;
            list.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "One", nodeUrl(node))})));
            EndpointManager manager(*prefs, timing::systemClock(), {list.url("/api_list/")});
            QCOMPARE(codeOf(StreamingApi(manager).detail("1")), QStringLiteral("P106"));
        }
    }

    // An address the player could not open, asked by our own transport:
    // the code follows the status or the transport's own code.
    void openFailuresFromTheAddressCheck_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("retryable");
        QTest::newRow("refused") << 0 << "P206" << true;
        QTest::newRow("403") << 403 << "P219" << false;
        QTest::newRow("404") << 404 << "P220" << false;
        QTest::newRow("429") << 429 << "P221" << true;
        QTest::newRow("503") << 503 << "P222" << true;
        QTest::newRow("no answer") << -1 << "P215" << true;
        QTest::newRow("answers") << 200 << "no failure" << false;
    }
    void openFailuresFromTheAddressCheck()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(bool, retryable);
        FakeServer server;
        // Digits of other statuses in the address must not decide.
        const QString path = QStringLiteral("/v403/x404/i.m3u8");
        if (status > 0)
            server.on(path, FakeReply::raw("#EXTM3U\n", "application/vnd.apple.mpegurl", status));
        else if (status < 0)
            server.on(path, FakeReply::raw("#EXTM3U\n", "application/vnd.apple.mpegurl").after(5'000));
        const QString address =
            status == 0 ? QStringLiteral("http://127.0.0.1:%1%2").arg(QString::number(unusedPort()), path) : server.url(path);
        HlsPrepareService service;
        QString found = QStringLiteral("no failure");
        try {
            sync(service.check(address));
        } catch (...) {
            const PlaybackFailure f = PlaybackErrorMapper::openException(std::current_exception(), 2, "h");
            found = f.code;
            QCOMPARE(f.retryable, retryable);
            QCOMPARE(f.stage, QStringLiteral("media_open"));
        }
        QCOMPARE(found, code);
    }

    void fixedFailures()
    {
        const auto opened = PlaybackErrorMapper::openException(std::make_exception_ptr(StateError("weird")), 2, "h");
        QCOMPARE(opened.code, QStringLiteral("P007"));
        QCOMPARE(opened.priority, 40);
        QCOMPARE(opened.nativeMessage, QStringLiteral("Bad state: weird"));
        QCOMPARE(PlaybackErrorMapper::openException(std::make_exception_ptr(TransportError("Connection refused")), 2).code,
                 QStringLiteral("P206"));
        QCOMPARE(PlaybackErrorMapper::openException(std::make_exception_ptr(TransportError("x")), 2).stage,
                 QStringLiteral("media_open"));

        const auto slow = PlaybackErrorMapper::metadataTimeout(4, "h");
        QCOMPARE(slow.displayMessage(), QStringLiteral("视频加载较慢，请稍后再试（P502）"));
        QCOMPARE(PlaybackErrorMapper::invalidUrl(1).displayMessage(), QStringLiteral("播放地址无效，请稍后再试（P114）"));
        QCOMPARE(PlaybackErrorMapper::noEpisode(1).message, QStringLiteral("当前视频暂无可播放内容"));
        const auto save = PlaybackErrorMapper::progressError(std::make_exception_ptr(StateError("disk")), 1, true);
        QCOMPARE(save.code + save.stage, QStringLiteral("P702progress_save"));
        const auto load = PlaybackErrorMapper::progressError(std::make_exception_ptr(StateError("disk")), 1, false);
        QCOMPARE(load.code + load.stage, QStringLiteral("P701resume_load"));
    }

    void redaction_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("embed and token, sign kept")
            << " http://h/embed/abc123/index.m3u8?sign=s1&token=t2&x=1 "
            << "http://h/embed/<redacted>/index.m3u8?sign=s1&token=<redacted>&x=1";
        QTest::newRow("capital Token, expires, _token_ path")
            << "http://h/_token_xyz/a.ts?Token=A&expires=9#f" << "http://h/_token_<redacted>/a.ts?Token=<redacted>&expires=<redacted>#f";
        QTest::newRow("nothing to hide") << "http://h/a.m3u8?page=2" << "http://h/a.m3u8?page=2";
        QTest::newRow("names ending in a secret word")
            << "http://h/a?access_token=A1&X-Amz-Signature=S2&api_key=K3&size=4"
            << "http://h/a?access_token=<redacted>&X-Amz-Signature=<redacted>&api_key=<redacted>&size=4";
        QTest::newRow("path parameter and fragment") << "http://h/a.ts;token=T1#token=T2"
                                                     << "http://h/a.ts;token=<redacted>#token=<redacted>";
        QTest::newRow("doubled slash before the embed token") << "http://h/embed//X9/i.m3u8"
                                                              << "http://h/embed//<redacted>/i.m3u8";
        QTest::newRow("user info") << "http://user:pass@h/a.m3u8" << "http://<redacted>@h/a.m3u8";
        QTest::newRow("escaped inside another address")
            << "http://h/go?to=http%3A%2F%2Fu%2Fa%3Ftoken%3DT1%26x%3D1"
            << "http://h/go?to=http://u/a?token=<redacted>&x=1";
        QTest::newRow("escaped twice, with a line break in the secret")
            << "http://h/go?to=%252Fa%253Fkey%253DK%250Anext&x=1" << "http://h/go?to=/a?key=<redacted>&x=1";
        QTest::newRow("a forged line")
            << "failed\n[2026-01-01T00:00:00.000][PLAY][ERROR][P001] stage=detail"
            << "failed\\n[2026-01-01T00:00:00.000][PLAY][ERROR][P001] stage=detail";
        QTest::newRow("carriage return, tab and other controls")
            << "a\rb\tc\x1b[2Jd\u2028e" << "a\\rb\\tc\\u001b[2Jd\\u2028e";
        QTest::newRow("a space or a line break inside a token")
            << "http://h/a?token=ab cd\r\nef&x=1" << "http://h/a?token=<redacted>&x=1";
        QTest::newRow("a space inside user info") << "http://us er:pa ss@h/a" << "http://<redacted>@h/a";
        QTest::newRow("the other secret parameters, sign kept")
            << "http://h/a?wsSecret=1&txSecret=2&hdnts=3&hmac=4&password=5&session=6&X-Amz-Credential=7&Policy=8&sign=9"
            << "http://h/a?wsSecret=<redacted>&txSecret=<redacted>&hdnts=<redacted>&hmac=<redacted>&password=<redacted>"
               "&session=<redacted>&X-Amz-Credential=<redacted>&Policy=<redacted>&sign=9";
        QTest::newRow("inside the player's brackets")
            << "stream: loading failed ([stream] Failed to open http://h/a?token=T1.)"
            << "stream: loading failed ([stream] Failed to open http://h/a?token=<redacted>)";
    }
    void redaction()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(PlaybackLog::redact(in), out);
        // A second pass finds nothing more, and the result is one line.
        QCOMPARE(PlaybackLog::redact(out), out);
        QVERIFY(!out.contains(QLatin1Char('\n')) && !out.contains(QLatin1Char('\r')));
    }

    void logLines()
    {
        const QDateTime at(QDate(2025, 3, 1), QTime(20, 15, 7, 123), Qt::LocalTime);
        QCOMPARE(PlaybackLog::timestamp(at), QStringLiteral("2025-03-01T20:15:07.123"));
        QCOMPARE(PlaybackLog::timestamp(at, 456), QStringLiteral("2025-03-01T20:15:07.123456"));
        QCOMPARE(PlaybackLog::timestamp(at, 7), QStringLiteral("2025-03-01T20:15:07.123007"));

        QCOMPARE(PlaybackLog::infoLine("T", "OPEN", "url=http://h/embed/tok/x.m3u8"),
                 QStringLiteral("[T][PLAY][OPEN] url=http://h/embed/<redacted>/x.m3u8"));
        PlaybackFailure f = PlaybackErrorMapper::invalidUrl(5);
        f.nativeMessage = "bad http://h/a?key=k";
        QCOMPARE(PlaybackLog::failureLine("T", f, std::nullopt),
                 QStringLiteral("[T][PLAY][ERROR][P114] stage=media_url host=- generation=5 retryable=false "
                                "native=\"bad http://h/a?key=<redacted>\""));
        QCOMPARE(PlaybackLog::failureLine("T", PlaybackErrorMapper::metadataTimeout(2, "h"), f),
                 QStringLiteral("[T][PLAY][ERROR][P502] stage=metadata host=h generation=2 retryable=true secondary=P114 "
                                "native=\"metadata did not become ready within 20 seconds\""));

        QStringList lines;
        PlaybackLog::setSink([&](const QString &line) { lines << line; });
        PlaybackLog::info("READY", "ok");
        PlaybackLog::setSink({});
        QCOMPARE(lines.size(), 1);
        QVERIFY(QRegularExpression("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?\\]\\[PLAY\\]\\[READY\\] ok$")
                    .match(lines.first())
                    .hasMatch());
    }

    void progressRules()
    {
        TempPrefs prefs;
        QCOMPARE(PlaybackPreferences::progressKey("abc", "345", 12), QStringLiteral("streaming.progress.abc.345.12"));

        PlaybackPreferences::setProgress(*prefs, "s", "1", 0, 61'234, 2'400'000);
        QCOMPARE(PlaybackPreferences::progress(*prefs, "s", "1", 0), std::optional<qint64>(61'234));
        PlaybackPreferences::setProgress(*prefs, "s", "1", 0, 29'900, 2'400'000); // below the floor: untouched
        QCOMPARE(PlaybackPreferences::progress(*prefs, "s", "1", 0), std::optional<qint64>(61'234));
        PlaybackPreferences::setProgress(*prefs, "s", "1", 0, 2'279'999.9, 2'400'000);
        QCOMPARE(PlaybackPreferences::progress(*prefs, "s", "1", 0), std::optional<qint64>(2'279'999));
        PlaybackPreferences::setProgress(*prefs, "s", "1", 0, 2'280'000, 2'400'000); // exactly 95 %
        QVERIFY(!PlaybackPreferences::progress(*prefs, "s", "1", 0));
        PlaybackPreferences::setProgress(*prefs, "s", "1", 1, 45'000, 0); // no duration: never finished
        QCOMPARE(PlaybackPreferences::progress(*prefs, "s", "1", 1), std::optional<qint64>(45'000));
        // 95 % of 30 001 ms is 28 500.95, which rounds to 28 501; a half rounds away from zero.
        PlaybackPreferences::setProgress(*prefs, "s", "1", 2, 30'000, 31'590); // 30 010.5 → 30 011
        QCOMPARE(PlaybackPreferences::progress(*prefs, "s", "1", 2), std::optional<qint64>(30'000));
        PlaybackPreferences::setProgress(*prefs, "s", "1", 2, 30'011, 31'590);
        QVERIFY(!PlaybackPreferences::progress(*prefs, "s", "1", 2));

        // Values a player may report that are no positions: nothing is stored,
        // and a duration that is none counts as unknown.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        for (const double position : {nan, inf, -inf, 1e300}) {
            PlaybackPreferences::setProgress(*prefs, "s", "2", 0, position, 2'400'000);
            QVERIFY(!PlaybackPreferences::progress(*prefs, "s", "2", 0));
        }
        PlaybackPreferences::setProgress(*prefs, "s", "2", 0, 45'000, nan);
        QCOMPARE(PlaybackPreferences::progress(*prefs, "s", "2", 0), std::optional<qint64>(45'000));
        PlaybackPreferences::setProgress(*prefs, "s", "2", 1, 45'000, 1e300);
        QCOMPARE(PlaybackPreferences::progress(*prefs, "s", "2", 1), std::optional<qint64>(45'000));
    }

    // Points stored under the first release's names are kept: read once,
    // they move to the keys of the stored convention, on disk too.
    void skipPointsUnderTheirFirstNamesAreKept()
    {
        TempPrefs prefs;
        prefs->setInt("streaming.skip.opening.s1.42.v1", 90'000);
        prefs->setInt("streaming.skip.ending.s1.42.v1", 60'000);
        prefs->setInt("streaming.skip.ending.v1.s1.7", 30'000);
        PlaybackPreferences::SkipPoints points = PlaybackPreferences::skipPoints(prefs.reopen(), "s1", "42");
        QCOMPARE(points.openingEndMs, std::optional<qint64>(90'000));
        QCOMPARE(points.endingLengthMs, std::optional<qint64>(60'000));
        PreferencesStore &after = prefs.reopen();
        QCOMPARE(after.getInt("streaming.skip.opening.v1.s1.42"), std::optional<qint64>(90'000));
        QCOMPARE(after.getInt("streaming.skip.ending.v1.s1.42"), std::optional<qint64>(60'000));
        QVERIFY(!after.contains("streaming.skip.opening.s1.42.v1"));
        QVERIFY(!after.contains("streaming.skip.ending.s1.42.v1"));
        points = PlaybackPreferences::skipPoints(after, "s1", "7");
        QVERIFY(!points.openingEndMs);
        QCOMPARE(points.endingLengthMs, std::optional<qint64>(30'000));
        // Once moved, a cleared point stays cleared.
        PlaybackPreferences::setOpeningEnd(after, "s1", "42", std::nullopt);
        QVERIFY(!PlaybackPreferences::skipPoints(after, "s1", "42").openingEndMs);
    }

    void volumeIsClamped()
    {
        TempPrefs prefs;
        QVERIFY(!PlaybackPreferences::desktopVolume(*prefs));
        PlaybackPreferences::setDesktopVolume(*prefs, 1.7);
        QCOMPARE(PlaybackPreferences::desktopVolume(*prefs), std::optional<double>(1.0));
        PlaybackPreferences::setDesktopVolume(*prefs, -0.2);
        QCOMPARE(*prefs->getDouble(prefkeys::playbackVolume), 0.0);
        PlaybackPreferences::setDesktopVolume(*prefs, std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(*prefs->getDouble(prefkeys::playbackVolume), 0.0);
        prefs->setDouble(prefkeys::playbackVolume, 3.5); // written by someone else
        QCOMPARE(PlaybackPreferences::desktopVolume(prefs.reopen()), std::optional<double>(1.0));
    }
};

QTEST_GUILESS_MAIN(PlaybackServicesTest)
#include "test_playback_services.moc"
