// The text of HLS playlists without the network: tags in any letter case,
// plain decimals, URI attributes, addresses joined as QUrl joins them, and
// the directories segments live in.
#include "services/hls/playlist_addresses.h"
#include "services/hls/playlist_text.h"
#include "services/hls/segment_directories.h"
#include "test_env.h"

// Holds the quick readers of addresses, decimals and tags against the slower route through Qt. Qt
// Test runs each slot ending in _data first, then calls the slot of the same name without that
// ending once per row, which fetches its columns by name. In several tests the quick function may
// decline, but an answer it gives has to equal the full one. The joining and decimal tests also
// fix which inputs are answered, so a quick path that stops answering is noticed.
class PlaylistTextTest : public QObject
{
    Q_OBJECT

private slots:
    // Every URI attribute, quoted or not and in any tag, leaves as an absolute
    // web address, or the rewrite gives up; segments that are not on the web
    // with a host go.
    void uriAttributes_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("expected"); // empty: the rewrite gives up
        const QString b = "http://up.example/p/";
        QTest::newRow("unquoted key") << "#EXT-X-KEY:METHOD=AES-128,URI=k.bin,IV=0x1"
                                      << "#EXT-X-KEY:METHOD=AES-128,URI=\"" + b + "k.bin\",IV=0x1";
        QTest::newRow("unquoted file: key") << "#EXT-X-KEY:METHOD=AES-128,URI=file:///etc/passwd" << "";
        QTest::newRow("unbalanced quote") << "#EXT-X-MAP:URI=\"init.mp4,BYTERANGE=10@0" << "";
        QTest::newRow("media rendition") << "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x, y\",URI=\"audio/a.m3u8\""
                                         << "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x, y\",URI=\"" + b + "audio/a.m3u8\"";
        QTest::newRow("preload hint") << "#EXT-X-PRELOAD-HINT:TYPE=PART,uri=p.mp4"
                                      << "#EXT-X-PRELOAD-HINT:TYPE=PART,uri=\"" + b + "p.mp4\"";
        QTest::newRow("session key data:") << "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"data:;base64,AA==\""
                                           << "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"data:;base64,AA==\"";
        // Its own comma makes an unquoted data: address end nowhere certain.
        QTest::newRow("unquoted data: key") << "#EXT-X-KEY:METHOD=AES-128,URI=data:;base64,AA==" << "";
        QTest::newRow("part on file:") << "#EXT-X-PART:DURATION=1,URI=\"file:///tmp/x\"" << "";
        QTest::newRow("report without host") << "#EXT-X-RENDITION-REPORT:URI=\"http:/r.m3u8\"" << "";
        // Without the colon that opens an attribute list there is nothing to parse, yet the line
        // still holds URI=, so it throws instead of passing through.
        QTest::newRow("no attribute list") << "#EXT-X-KEYURI=\"file:///k\"" << "";
        // The attribute name only ends in URI. Its relative value stays x, which shows that whole
        // names are compared and not their endings.
        QTest::newRow("asset uri is not URI") << "#EXT-X-DATERANGE:ID=\"a\",X-ASSET-URI=\"x\""
                                              << "#EXT-X-DATERANGE:ID=\"a\",X-ASSET-URI=\"x\"";
    }

    void uriAttributes()
    {
        QFETCH(QString, tag);
        QFETCH(QString, expected);
        const QUrl base("http://up.example/p/index.m3u8");
        if (expected.isEmpty())
            QVERIFY_THROWS_EXCEPTION(hls::RewriteAbandoned, hls::rewriteUriAttributes(tag, base));
        else
            QCOMPARE(hls::rewriteUriAttributes(tag, base), expected);
    }

    void mediaDirectories_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "HTTP://Host.Example/v/a/s.ts?x=1" << "http://host.example/v/a";
        QTest::newRow("default port") << "https://h:443/v/s.ts" << "https://h/v";
        QTest::newRow("other port") << "http://h:8080/v/s.ts" << "http://h:8080/v";
        // The root keeps its slash, so a file there has a non-empty key and is not taken for an
        // address without a directory.
        QTest::newRow("root") << "http://h/s.ts" << "http://h/";
        QTest::newRow("no host") << "/v/a/s.ts" << "/v/a";
        QTest::newRow("empty path") << "http://h" << "";
        QTest::newRow("punycode host") << "http://xn--fsqu00a.example/v/s.ts" << "http://xn--fsqu00a.example/v";
        QTest::newRow("the same host in Unicode") << "http://例子.example/v/s.ts" << "http://xn--fsqu00a.example/v";
        QTest::newRow("short IPv4") << "http://127.1/v/s.ts" << "http://127.0.0.1/v";
        // One control character empties the whole key. The escape ends at s because that is no hex
        // digit; a file name starting with a to f would be swallowed by it.
        QTest::newRow("control character") << "http://h/v/\x01s.ts" << "";
        QTest::newRow("leading-zero port") << "http://h:080/v/s.ts" << "http://h/v";
    }

    void mediaDirectories()
    {
        QFETCH(QString, line);
        QFETCH(QString, key);
        // The public function is held against the table first. The quick scan is then compared
        // only where it answers, so declining is no failure here.
        QCOMPARE(hls::mediaDirectory(line), key);
        // The quick scan, where it answers, reads every address as the parse does.
        if (const auto fast = hls::detail::plainMediaDirectory(line))
            QCOMPARE(*fast, hls::detail::parsedMediaDirectory(line));
    }

    // Plain addresses are joined to the base as text; whatever the join
    // takes must come out as QUrl resolves and writes it, against any base.
    void addressesJoinAsQUrlResolvesThem_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("joined"); // against a web base
        // Joining as text works only where QUrl would change nothing. Many rows marked false need
        // its work: dot segments to remove, characters to encode, capitals or short IPv4 forms to
        // normalise. A colon counts by position: in a/b:c.ts it follows a slash and is plain, but
        // c:seg.ts reads as scheme c. Likewise ..x and ...ts are ordinary names, while a segment
        // of exactly one or two dots is not.
        const QList<std::pair<const char *, bool>> rows = {
            {"seg1.ts", true},
            {"sub/seg-1_a~b.ts", true},
            {"a/b:c.ts", true},
            {"seg's(1)!$&+,;=@*.ts", true},
            {".hidden.ts", true},
            {"..x/...ts", true},
            {"/ad/b1/x.ts", true},
            {"/", true},
            {"http://other.example/v/s.ts", true},
            {"https://other.example:8080/v/s.ts", true},
            {"https://other.example:443/v/s.ts", true},
            {"http://127.0.0.1:8080/s.ts", true},
            {"http://other.example/v/list.M3U8", true},
            {"./seg.ts", false},
            {"../ad/x.ts", false},
            {"a/../b.ts", false},
            {"a/./b.ts", false},
            {"a/..", false},
            {"..", false},
            {"/a/../b.ts", false},
            {"seg.ts?x=1", false},
            {"seg.ts#t", false},
            {"seg%20a.ts", false},
            {"seg 1.ts", false},
            {"片段.ts", false},
            {"c:seg.ts", false},
            {"//cdn.other.example/x.ts", false},
            {"http://Other.Example/v/s.ts", false},
            {"HTTP://other.example/v/s.ts", false},
            {"http://other.example", false},
            {"http://other.example/v/s.ts?x", false},
            {"http://127.1/s.ts", false},
            {"http://xn--fsqu00a.example/s.ts", false},
            {"http://u@h.example/s.ts", false},
            {"http://[::1]/s.ts", false},
            {"http://h.example:080/s.ts", false},
            {"http://h.example:99999/s.ts", false},
            {"http:/s.ts", false},
            {"http:///s.ts", false},
            {"ftp://h.example/s.ts", false},
        };
        for (const auto &[line, joined] : rows)
            QTest::newRow(line) << QString::fromUtf8(line) << joined;
    }

    void addressesJoinAsQUrlResolvesThem()
    {
        QFETCH(QString, line);
        QFETCH(bool, joined);
        // The bases bring their own quirks: capitals, dot segments, a query, user info, an escape,
        // no path, a Unicode host, a default port. Against the second, seg1.ts lands in /a/c/ with
        // token and fragment gone. The last is not on the web, so the quick join has no base to
        // work from.
        const QStringList bases = {
            "http://up.example/p/index.m3u8",
            "https://CDN.Example.com:8443/a/b/../c/./list.m3u8?token=1#frag",
            "http://user:pw@h.example/x%20y/i.m3u8",
            "http://h.example",
            "http://例子.example/v/i.m3u8",
            "https://h.example:443/v/i.m3u8",
            "file:///tmp/i.m3u8",
        };
        for (const QString &text : bases) {
            const QUrl base(text);
            const QUrl absolute = hls::absoluteAddress(line, base);
            const QString expected = absolute.toString(QUrl::FullyEncoded);
            const auto plain = hls::detail::plainBase(base);
            // A plain base exists exactly for web addresses, even with user info or no path, so a
            // declined line is down to the line and not the base.
            QCOMPARE(plain.has_value(), hls::isWebAddress(base));
            const auto fast = plain ? hls::detail::plainAbsoluteAddress(line, *plain) : std::nullopt;
            // Fails both when a line marked false is answered and when one marked true is
            // declined. The message gives the base, as the row name shows only the line.
            QVERIFY2(fast.has_value() == (joined && plain), qPrintable(text));
            if (fast)
                QCOMPARE(*fast, expected);
            const hls::AddressResolver::Address resolved = hls::AddressResolver(base).resolve(line);
            QCOMPARE(resolved.text, expected);
            QCOMPARE(resolved.web, hls::isWebAddress(absolute));
            QCOMPARE(resolved.playlist, hls::isPlaylistAddress(expected));
        }
    }

    // The join's idea of a plain character, held against QUrl for every
    // ASCII character and a few others, in each kind of address.
    void everyCharacterJoinsAsQUrlWritesIt()
    {
        const QUrl base("http://up.example/p/index.m3u8");
        const auto plain = hls::detail::plainBase(base);
        // Stops the test if the base has no plain form; the loop below dereferences plain without
        // asking again.
        QVERIFY(plain);
        QString characters;
        for (char16_t c = 0; c < 0x80; ++c)
            characters += QChar(c);
        characters += QStringLiteral("\u00a0\u00e9\u212a\u4e2d");
        for (const QChar c : characters) {
            // The b after the placeholder keeps the character inside the name: a percent sign
            // gives a%b.ts, an unfinished escape, a colon gives a:b.ts, which reads as a scheme,
            // and a slash makes two segments.
            for (const QString &shape : {QStringLiteral("a%1b.ts"), QStringLiteral("/a%1b.ts"),
                                         QStringLiteral("http://h.example/a%1b.ts")}) {
                const QString line = shape.arg(c);
                if (const auto fast = hls::detail::plainAbsoluteAddress(line, *plain))
                    QCOMPARE(*fast, hls::absoluteAddress(line, base).toString(QUrl::FullyEncoded));
            }
        }
    }

    // Segments whose address differs only in its plain file name share the
    // number of their directory; any other difference is read in full.
    void directoryNumbersFollowMediaDirectory()
    {
        // The order counts, since one object numbers the lines in turn: s7 with its capital host
        // and s8 with port 80 must get the number of s1. In v/a?x=/y/s5.ts the last slash lies in
        // the query; the path is /v/a, so the directory is /v and not a folder y.
        const QStringList lines = {
            "http://h/v/a/s1.ts", "http://h/v/a/s2.ts", "http://h/v/a/s:3.ts", "http://h/v/a/..",
            "http://h/v/a/s4.ts?x=/y/", "http://h/v/a?x=/y/s5.ts", "http://h/v/a?x=/y/s6.ts", "http://H/v/a/s7.ts",
            "http://h:80/v/a/s8.ts", "http://h:8080/v/a/s9.ts", "http://h/v/b/s1.ts", "http://h/v/b/s%zz.ts",
            "http://h/v/b/s1.ts", "http://h/v/b/s 2.ts", "http://h/v/a/s%41.ts",
            "/v/a/s1.ts", "/v/a/s2.ts", "v/a/s1.ts", "http://", "http://h", "http://h.example",
            "//h/x", "//h/y", "http://例子.example/v/s1.ts", "http://xn--fsqu00a.example/v/s2.ts",
            "http://h/v/\x01/s1.ts", "http://h/v/\x01/s2.ts", "http://h/v/a/s1.ts",
        };
        hls::DirectoryNumbers numbers;
        QMap<QString, int> numberOfDirectory;
        for (const QString &line : lines) {
            const QString directory = hls::mediaDirectory(line);
            const int number = numbers.numberOf(line);
            // An address without a directory gets -1 and stays out of the map, where it would
            // count as a number in use.
            if (directory.isEmpty()) {
                QCOMPARE(number, -1);
                continue;
            }
            const auto known = numberOfDirectory.constFind(directory);
            // A directory seen before keeps its number, and a new one gets a number no other
            // holds. Either check alone would let two directories merge or one split.
            if (known != numberOfDirectory.cend())
                QVERIFY2(number == *known, qPrintable(line));
            else
                QVERIFY2(!numberOfDirectory.values().contains(number), qPrintable(line));
            numberOfDirectory.insert(directory, number);
        }
    }

    // Durations are read without Qt's parser when they are plain decimals,
    // to the same double; anything else is left to it.
    void plainDecimalsReadAsQtReadsThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain");
        // A whole number of 15 digits, such as 123456789012345, is below 2^53 and so exact in a
        // double, as are the small powers of ten. That is why a single division can give the
        // correctly rounded value.
        for (const char *text : {"4", "4.0", "0.1", "0.3", "10.010", "6.006", "123456789012345", "0.00000000000001",
                                 "99999999.9999999"})
            QTest::newRow(text) << QString::fromLatin1(text) << true;
        // Declined does not mean invalid: Qt reads 1e3 and -1, but they are left to it, as are
        // leading zeros and a bare point at either end. The empty text needs a row name of its
        // own, and the Arabic digits need UTF-8.
        for (const char *text : {"", ".5", "5.", "04.0", "00", "-1", "+1", "1e3", "1.2.3", "1 ", "inf", "nan",
                                 "1234567890123456", "0.0000000000000001", "١٢"})
            QTest::newRow(*text ? text : "empty") << QString::fromUtf8(text) << false;
    }

    void plainDecimalsReadAsQtReadsThem()
    {
        QFETCH(QString, text);
        QFETCH(bool, plain);
        const std::optional<double> quick = hls::detail::plainDecimal(text);
        QCOMPARE(quick.has_value(), plain);
        if (quick) {
            bool ok = false;
            const double parsed = QStringView(text).toDouble(&ok);
            QVERIFY(ok);
            QCOMPARE(std::memcmp(&*quick, &parsed, sizeof parsed), 0); // the same bits, not nearly the same
        }
    }

    // Tags are compared in ASCII where they can be; the answer is Qt's,
    // which also folds other characters to ASCII letters.
    void tagsMatchInAnyLetterCase_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("key");
        QTest::newRow("as written") << "#EXT-X-KEY:METHOD=NONE" << true;
        QTest::newRow("lower case, spaces around") << "  #ext-x-key:METHOD=NONE \t" << true;
        // The Kelvin sign, U+212A, folds to k, so a purely ASCII comparison would miss this tag.
        QTest::newRow("Kelvin sign for K") << "#EXT-X-\u212aEY:METHOD=NONE" << true;
        QTest::newRow("short") << "#EXT-X-KEY" << false;
        QTest::newRow("another tag") << "#EXT-X-MAP:URI=\"a\"" << false;
        QTest::newRow("an address") << "http://h/#EXT-X-KEY:" << false;
        // A carriage return is 0x0D and a dash 0x2D. They differ only in bit 0x20, so folding case
        // by setting that bit on every character would match this line by mistake.
        QTest::newRow("carriage return for the dash") << "#EXT\rX-KEY:" << false;
    }

    void tagsMatchInAnyLetterCase()
    {
        QFETCH(QString, line);
        QFETCH(bool, key);
        QCOMPARE(hls::startsWithTag(line, "#EXT-X-KEY:"), key);
        QCOMPARE(QStringView(line).trimmed().startsWith(QLatin1String("#EXT-X-KEY:"), Qt::CaseInsensitive), key);
    }
};

QTEST_GUILESS_MAIN(PlaylistTextTest)
#include "test_playlist_text.moc"
