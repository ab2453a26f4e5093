// Telling inserted advertising from the film, and removing it so that what
// stays plays: the dominant path, markers, runs between discontinuities, the
// advertising shapes of the demo service with their truth, keys and IVs kept.
#include "ad_lab.h"
#include "hls_fixtures.h"
#include "services/hls/ad_detection.h"
#include "services/hls/ad_segment_filter.h"
#include "services/hls/media_playlist.h"
#include "test_env.h"

// Feeds HLS playlists written as text to the advertising remover and checks the result by counting
// segments, looking for addresses or comparing the whole text. A slot ending in _data fills the
// table for the slot of the same name, which runs once per row, so column names and types must
// match its QFETCH lines. The playlist rows go through removeInsertedAds; the comparison of
// detectors calls cleanMediaPlaylist, where the detector can be chosen, and the last test calls
// tidyDiscontinuities directly. segments() writes 2-second segments, from which the shares of the
// duration follow.
class AdDetectionTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row names the addresses that must go and those that must stay.
    void dominantPathRemoval_data()
    {
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<int>("kept");
        // Discontinuity tags left in the output; where film joins film again after a removal, none
        // should remain.
        QTest::addColumn<int>("discontinuities");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("stays");
        const QString h = "http://h";
        QTest::newRow("40 and 6: the 6 go")
            << "#EXTM3U\n" + segments(h + "/v/a", 20) + "#EXT-X-DISCONTINUITY\n" + segments(h + "/ad/x", 6)
                   + "#EXT-X-DISCONTINUITY\n" + segments(h + "/v/a", 20, 20) + "#EXT-X-ENDLIST"
            << 40 << 0 << QStringList{h + "/ad/x/"} << QStringList{h + "/v/a/s0.ts", h + "/v/a/s39.ts"};
        // With 20 segments on each side neither directory dominates, so there is no telling which
        // one is the film.
        QTest::newRow("tie: nothing goes") << "#EXTM3U\n" + segments(h + "/v/a", 20) + segments(h + "/v/b", 20) << 40 << 0
                                           << QStringList{} << QStringList{h + "/v/a/s19.ts", h + "/v/b/s0.ts"};
        QTest::newRow("20, 15, 10: nothing goes")
            << "#EXTM3U\n" + segments(h + "/a", 20) + segments(h + "/b", 15) + segments(h + "/c", 10) << 45 << 0
            << QStringList{} << QStringList{h + "/a/s0.ts", h + "/b/s0.ts", h + "/c/s9.ts"};
        // Four tags go in and one stays: the leading and the trailing one separate nothing, and
        // the doubled one in the middle counts once.
        QTest::newRow("one directory: only tidying")
            << "#EXTM3U\n#EXT-X-DISCONTINUITY\n" + segments(h + "/v", 2) + "#EXT-X-DISCONTINUITY\n#EXT-X-DISCONTINUITY\n"
                   + segments(h + "/v", 2, 2) + "#EXT-X-DISCONTINUITY\n#EXT-X-ENDLIST"
            << 4 << 1 << QStringList{} << QStringList{h + "/v/s0.ts", h + "/v/s3.ts"};
        // The host and folder are the same, so only the port 8080 sets the last segment apart.
        QTest::newRow("port counts as another directory")
            << "#EXTM3U\n" + segments(h + "/v", 5) + "#EXT-X-DISCONTINUITY\n" + segments(h + ":8080/v", 1) << 5 << 0
            << QStringList{h + ":8080/"} << QStringList{h + "/v/s0.ts", h + "/v/s4.ts"};
        // Without an IV the sequence number serves as one, and here the numbering is set anew to 5
        // half-way. The playlist therefore has to come back with all 6 segments and both
        // discontinuities.
        QTest::newRow("key without IV under two media sequences: kept whole")
            << "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n" + segments(h + "/v", 3)
                   + "#EXT-X-DISCONTINUITY\n" + segments(h + "/ad", 1) + "#EXT-X-DISCONTINUITY\n#EXT-X-MEDIA-SEQUENCE:5\n"
                   + segments(h + "/v", 2, 3)
            << 6 << 2 << QStringList{} << QStringList{h + "/ad/s0.ts", h + "/v/s4.ts"};
        QTest::newRow("unreadable byte range: kept whole")
            << "#EXTM3U\n#EXT-X-BYTERANGE:x\n" + segments(h + "/v", 5) + "#EXT-X-DISCONTINUITY\n" + segments(h + "/ad", 1)
            << 6 << 1 << QStringList{} << QStringList{h + "/ad/s0.ts", h + "/v/s0.ts"};
        // The length is already the largest signed 64-bit number, so adding the offset of 50 would
        // overflow.
        QTest::newRow("byte range past any file: kept whole")
            << "#EXTM3U\n#EXT-X-BYTERANGE:9223372036854775807@50\n" + segments(h + "/v", 5) + "#EXT-X-DISCONTINUITY\n"
                   + segments(h + "/ad", 1)
            << 6 << 1 << QStringList{} << QStringList{h + "/ad/s0.ts", h + "/v/s0.ts"};
        // An explicit IV does not depend on the sequence number, so removing a segment leaves
        // decryption of the others unchanged.
        QTest::newRow("aes with IV: removed")
            << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x1\n" + segments(h + "/v", 5) + "#EXT-X-DISCONTINUITY\n"
                   + segments(h + "/ad", 1)
            << 5 << 0 << QStringList{h + "/ad/"} << QStringList{h + "/v/s0.ts", h + "/v/s4.ts"};
    }

    void dominantPathRemoval()
    {
        QFETCH(QString, playlist);
        QFETCH(int, kept);
        QFETCH(int, discontinuities);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, stays);
        // The capture has to exist before the call, as it collects log lines only during its
        // lifetime.
        LogCapture log;
        const QString out = hls::removeInsertedAds(playlist);
        QCOMPARE(out.count(".ts"), kept);
        // Equal counts of addresses and #EXTINF lines show that no segment lost its tag and no tag
        // lost its segment.
        QCOMPARE(out.count("#EXTINF"), kept);
        QCOMPARE(out.count("#EXT-X-DISCONTINUITY"), discontinuities);
        for (const QString &address : gone)
            QVERIFY2(!out.contains(address), qPrintable(address + " stayed"));
        for (const QString &address : stays)
            QVERIFY2(out.contains(address), qPrintable(address + " went"));
        // The row's name switches this check on: a playlist returned whole for safety must also
        // log a reason, so keep those words when renaming a row.
        if (QString(QTest::currentDataTag()).contains("kept whole"))
            QVERIFY(log.last().contains("ad-removal skipped reason="));
    }

    // Removing film is worse than keeping advertising: segments from another
    // directory go only when closed off and a small part of the episode.
    void filmIsNeverRemoved_data()
    {
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<QString>("mustStay");
        const QString h = "http://h";
        // The advertising has the majority here, 3 segments against 2, so a plain majority vote
        // would throw out the film.
        QTest::newRow("advertising before less film")
            << "#EXTM3U\n" + segments(h + "/ad", 3) + "#EXT-X-DISCONTINUITY\n" + segments(h + "/film", 2) << h + "/film/s1.ts";
        // No discontinuity or marker closes off the single segment, so its different folder alone
        // is not enough.
        QTest::newRow("one film segment in a subfolder")
            << "#EXTM3U\n" + segments(h + "/v", 6) + segments(h + "/v/sub", 1, 6) + segments(h + "/v", 3, 7)
            << h + "/v/sub/s6.ts";
        // The run under /x is closed on both sides but lasts 4 of 12 seconds, too large a share to
        // be taken for advertising.
        QTest::newRow("closed run, but a third of the duration")
            << "#EXTM3U\n" + segments(h + "/v", 3) + "#EXT-X-DISCONTINUITY\n" + segments(h + "/x", 2)
                   + "#EXT-X-DISCONTINUITY\n" + segments(h + "/v", 1, 3)
            << h + "/x/s0.ts";
        // The three addresses after the tag have no #EXTINF and are not segments; counted as such,
        // they would outnumber the film's two.
        QTest::newRow("wrapped tag lines outvote nothing")
            << "#EXTM3U\n#EXT-X-DATERANGE:ID=\"a\",\nhttp://t/x/1\nhttp://t/x/2\nhttp://t/x/3\n" + segments(h + "/v", 2)
            << h + "/v/s1.ts";
    }

    void filmIsNeverRemoved()
    {
        QFETCH(QString, playlist);
        QFETCH(QString, mustStay);
        const QString out = hls::removeInsertedAds(playlist);
        QVERIFY2(out.contains(mustStay), qPrintable(out));
        // The count must equal the input's, so these rows also fail when some segment other than
        // mustStay is removed.
        QCOMPARE(out.count("#EXTINF"), playlist.count("#EXTINF"));
    }

    void advertisingMarkersCloseARun()
    {
        // There is no discontinuity in this playlist: the cue tags alone bound the run, and its
        // two segments fill the 4 seconds that CUE-OUT states.
        const QString h = "http://h";
        const QString out = hls::removeInsertedAds("#EXTM3U\n" + segments(h + "/v", 6) + "#EXT-X-CUE-OUT:4\n"
                                                   + segments(h + "/ad", 2) + "#EXT-X-CUE-IN\n" + segments(h + "/v", 2, 6));
        QCOMPARE(out.count("#EXTINF"), 8);
        QVERIFY(!out.contains("/ad/"));
    }

    // The advertising shapes the demo service serves. The detector takes
    // every second of advertising and no second of film; the dominant-path
    // rule alone misses the breaks that share the film's folder and cuts
    // film that moved to another server.
    void detectorOverTheAdvertisingShapes()
    {
        const QUrl base("https://cdn-m.example/vod/31/index.m3u8");
        // Cleans one case with the given detector and scores the result against the case's known
        // advertising; the cleaned text comes along for the failure messages.
        auto score = [&](const AdLabCase &c, hls::AdDetector detector) {
            const std::optional<QString> cleaned = hls::cleanMediaPlaylist(c.playlist, base, detector);
            return std::make_pair(scoreAdRemoval(c.playlist, cleaned.value_or(QString()), base, c.advertising, c.seconds),
                                  cleaned.value_or(QString()));
        };
        QMap<QString, AdLabScore> old;
        for (const AdLabCase &c : adLabCases()) {
            const auto [s, cleaned] = score(c, hls::AdDetector::Runs);
            // Guards the checks below: if no film were recognised in the case, zero seconds of
            // film removed would prove nothing.
            QVERIFY2(s.filmSeconds > 0, qPrintable(c.id));
            QVERIFY2(s.filmRemoved == 0, qPrintable(c.id + ":\n" + cleaned));
            QVERIFY2(s.advertisingRemoved == s.advertisingSeconds, qPrintable(c.id + ":\n" + cleaned));
            // The break markers must go with the advertising they announced.
            QVERIFY2(!cleaned.contains("CUE-") && !cleaned.contains("SCTE35-OUT"), qPrintable(c.id + ":\n" + cleaned));
            old.insert(c.id, score(c, hls::AdDetector::DominantPath).first);
        }
        // These figures pin how the two detectors differ: DominantPath loses 360 seconds of film
        // in one case, takes no advertising in two, and does as well as Runs only in the last one
        // checked here.
        QCOMPARE(old["two-cdns"].filmRemoved, 360.0);
        QCOMPARE(old["same-directory-other-stem"].advertisingRemoved, 0.0);
        QCOMPARE(old["same-stem-number-jump"].advertisingRemoved, 0.0);
        QCOMPARE(old["other-directory"].advertisingRemoved, old["other-directory"].advertisingSeconds);
    }

    // What the run rule leaves: film is kept whenever the shape is unsure.
    void runsThatStay_data()
    {
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<int>("kept");
        const QString v = "http://h/v/";
        // Writes count segments numbered from the given start; at the default 5 seconds each, 3
        // segments make a 15-second run.
        auto run = [](const QString &pattern, int from, int count, const QString &duration = "5.0") {
            QString out;
            for (int i = from; i < from + count; ++i)
                out += "#EXTINF:" + duration + ",\n" + pattern.arg(i) + "\n";
            return out;
        };
        const QString d = "#EXT-X-DISCONTINUITY\n";
        // The film goes on from 29 to 30 across the run, so the three x segments fill no gap in it
        // and 60 of 63 stay.
        QTest::newRow("another stem, taken out")
            << "#EXTM3U\n" + run(v + "s%1.ts", 0, 30) + d + run(v + "x%1.ts", 0, 3) + d + run(v + "s%1.ts", 30, 30) << 60;
        // The film resumes at 33, which leaves room for exactly three segments, so the x run may
        // belong to it and stays.
        QTest::newRow("another stem, but the film's numbering skips it")
            << "#EXTM3U\n" + run(v + "s%1.ts", 0, 30) + d + run(v + "x%1.ts", 0, 3) + d + run(v + "s%1.ts", 33, 30) << 63;
        // No film follows the run, so its numbering cannot show whether the run was inserted.
        QTest::newRow("another stem after the film's end")
            << "#EXTM3U\n" + run(v + "s%1.ts", 0, 30) + d + run(v + "x%1.ts", 0, 3) << 33;
        // 13 segments of 5 seconds make 65, just over the minute.
        QTest::newRow("another stem longer than a minute")
            << "#EXTM3U\n" + run(v + "s%1.ts", 0, 30) + d + run(v + "x%1.ts", 0, 13) + d + run(v + "s%1.ts", 30, 30) << 73;
        // The same shape as the first row, but without readable durations the length of the run
        // cannot be judged.
        QTest::newRow("durations that do not read")
            << "#EXTM3U\n" + run(v + "s%1.ts", 0, 30, "n") + d + run(v + "x%1.ts", 0, 3, "n") + d
                   + run(v + "s%1.ts", 30, 30, "n")
            << 63;
        // The numbers run on from 9 to 10 across the change of folder, which marks the first ten
        // segments as film.
        QTest::newRow("the film's numbering leads out of a first folder")
            << "#EXTM3U\n" + run("http://h/a/s%1.ts", 0, 10) + d + run(v + "s%1.ts", 10, 40) << 50;
        // With neither a stated length nor a CUE-IN, the end of the break is unknown and nothing
        // is taken.
        QTest::newRow("a break that never ends")
            << "#EXTM3U\n" + run(v + "s%1.ts", 0, 30) + "#EXT-X-CUE-OUT\n" + run("http://h/ad/a%1.ts", 0, 3) << 33;
        // The 10 seconds cover segments 30 and 31, so 32 stays: 30 + 1 = 31. The marker decides
        // here, although folder and numbering are the film's.
        QTest::newRow("a break ended by its stated length")
            << "#EXTM3U\n" + run(v + "s%1.ts", 0, 30) + "#EXT-X-CUE-OUT:10\n" + run(v + "s%1.ts", 30, 3) << 31;
    }

    void runsThatStay()
    {
        QFETCH(QString, playlist);
        QFETCH(int, kept);
        const QString out = hls::removeInsertedAds(playlist);
        QCOMPARE(out.count("#EXTINF"), kept);
    }

    void theDiscontinuitySequenceStays()
    {
        const QString h = "http://h";
        const QString head = "#EXTM3U\n#EXT-X-DISCONTINUITY-SEQUENCE:3\n";
        const QStringList playlists{
            head + segments(h + "/v", 5) + "#EXT-X-DISCONTINUITY\n" + segments(h + "/ad/x", 1) + "#EXT-X-DISCONTINUITY\n"
                + segments(h + "/v", 2, 5) + "#EXT-X-ENDLIST",   // advertising removed
            head + segments(h + "/v", 4) + "#EXT-X-ENDLIST", // nothing to remove, only tidying
        };
        for (const QString &playlist : playlists) {
            const QString out = hls::removeInsertedAds(playlist);
            // The sequence number counts discontinuities before the playlist's first segment, so
            // removing later ones must leave it at 3.
            QVERIFY2(out.startsWith(head), qPrintable(out));
            // The line break in the pattern keeps the DISCONTINUITY-SEQUENCE tag out of the count.
            QCOMPARE(out.count("#EXT-X-DISCONTINUITY\n"), 0);
        }
    }

    // What the player derives from the removed segments stays as the original
    // gave it to every kept one: the IV from its sequence number, the key and
    // map a removed segment introduced, where its sub-range starts.
    void removalKeepsSegmentsDecryptable_data()
    {
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<QString>("expected");
        const QString k1 = "#EXT-X-KEY:METHOD=AES-128,URI=\"http://h/k1\"";
        const QString k2 = "#EXT-X-KEY:METHOD=AES-128,URI=\"http://h/k2\"";
        // Writes the number as a full 128-bit IV of 32 hex digits, so 10 ends in 0a.
        auto iv = [](int n) { return QStringLiteral(",IV=0x%1").arg(n, 32, 16, QLatin1Char('0')); };
        auto seg = [](const QString &path) { return "#EXTINF:2,\nhttp://h" + path + "\n"; };
        const QString ad = "#EXT-X-DISCONTINUITY\n" + seg("/ad/a0.ts") + "#EXT-X-DISCONTINUITY\n";

        // From 7 on, the segments are s0 = 7, s1 = 8, the advertising = 9, s2 = 10 and s3 = 11.
        // After the removal s2 would count as 9, so it and s3 each get a key line with their old
        // number as IV; s0 and s1 need none.
        QTest::newRow("key without IV, advertising in the middle")
            << "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n" + k1 + "\n" + seg("/v/s0.ts") + seg("/v/s1.ts") + ad + seg("/v/s2.ts")
                   + seg("/v/s3.ts") + "#EXT-X-ENDLIST"
            << "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n" + k1 + "\n" + seg("/v/s0.ts") + seg("/v/s1.ts") + k1 + iv(10) + "\n"
                   + seg("/v/s2.ts") + k1 + iv(11) + "\n" + seg("/v/s3.ts") + "#EXT-X-ENDLIST";
        // The new key arrives with the removed segment 2 but also covers 3 and 4, so it has to
        // move to the film. The output has no final line break, hence trimmed().
        QTest::newRow("key rotation just before the advertising")
            << "#EXTM3U\n" + k1 + "\n" + seg("/v/s0.ts") + seg("/v/s1.ts") + "#EXT-X-DISCONTINUITY\n" + k2 + "\n"
                   + seg("/ad/a0.ts") + "#EXT-X-DISCONTINUITY\n" + seg("/v/s2.ts") + seg("/v/s3.ts")
            << "#EXTM3U\n" + k1 + "\n" + seg("/v/s0.ts") + seg("/v/s1.ts") + k2 + iv(3) + "\n" + seg("/v/s2.ts") + k2
                   + iv(4) + "\n" + seg("/v/s3.ts").trimmed();
        // A stated IV holds until the next key tag, so one carried-over line serves both s2 and
        // s3.
        QTest::newRow("key rotation with its own IV just before the advertising")
            << "#EXTM3U\n" + k1 + ",IV=0x1\n" + seg("/v/s0.ts") + seg("/v/s1.ts") + "#EXT-X-DISCONTINUITY\n" + k2
                   + ",IV=0x2\n" + seg("/ad/a0.ts") + "#EXT-X-DISCONTINUITY\n" + seg("/v/s2.ts") + seg("/v/s3.ts")
            << "#EXTM3U\n" + k1 + ",IV=0x1\n" + seg("/v/s0.ts") + seg("/v/s1.ts") + k2 + ",IV=0x2\n" + seg("/v/s2.ts")
                   + seg("/v/s3.ts").trimmed();
        // The map is kept as it was, while the key line is replaced by one per segment: the
        // pre-roll was number 0, so the film starts at 1.
        QTest::newRow("one-segment pre-roll carrying the only key and map")
            << "#EXTM3U\n#EXT-X-MAP:URI=\"http://h/init.mp4\"\n" + k1 + "\n" + seg("/ad/a0.m4s") + "#EXT-X-DISCONTINUITY\n"
                   + seg("/v/s0.m4s") + seg("/v/s1.m4s") + seg("/v/s2.m4s") + "#EXT-X-ENDLIST"
            << "#EXTM3U\n#EXT-X-MAP:URI=\"http://h/init.mp4\"\n" + k1 + iv(1) + "\n" + seg("/v/s0.m4s") + k1 + iv(2) + "\n"
                   + seg("/v/s1.m4s") + k1 + iv(3) + "\n" + seg("/v/s2.m4s") + "#EXT-X-ENDLIST";
        // Players continue an offset-less range from the previous segment's,
        // whatever its address: here from the removed one's.
        QTest::newRow("byte range without offset after a removed sub-range")
            << "#EXTM3U\n#EXT-X-BYTERANGE:100@0\n" + seg("/v/main.ts") + "#EXT-X-BYTERANGE:100\n" + seg("/v/main.ts")
                   + "#EXT-X-DISCONTINUITY\n#EXT-X-BYTERANGE:50@0\n" + seg("/ad/ad.ts") + "#EXT-X-DISCONTINUITY\n"
                   + "#EXT-X-BYTERANGE:100\n" + seg("/v/main.ts")
                   + "#EXT-X-BYTERANGE:100\n" + seg("/v/main.ts") + "#EXT-X-ENDLIST"
            << "#EXTM3U\n#EXT-X-BYTERANGE:100@0\n" + seg("/v/main.ts") + "#EXT-X-BYTERANGE:100\n" + seg("/v/main.ts")
                   + "#EXT-X-BYTERANGE:100@50\n" + seg("/v/main.ts") + "#EXT-X-BYTERANGE:100\n" + seg("/v/main.ts")
                   + "#EXT-X-ENDLIST";
    }

    void removalKeepsSegmentsDecryptable()
    {
        QFETCH(QString, playlist);
        QFETCH(QString, expected);
        LogCapture log;
        // The whole text is compared because the place of each key, map and range tag matters: it
        // applies to what follows it.
        QCOMPARE(hls::removeInsertedAds(playlist), expected);
        QVERIFY2(log.lines.filter("ad-removal skipped").isEmpty(), qPrintable(log.last()));
    }

    void discontinuityCleanup()
    {
        // The blank line goes too, and the date tag keeps its place between the remaining
        // discontinuity and its segment.
        QCOMPARE(hls::tidyDiscontinuities(
                     {"#EXTM3U", "#EXT-X-DISCONTINUITY", "#EXTINF:2,", "a.ts", " ", "#EXT-X-DISCONTINUITY", "#EXT-X-DISCONTINUITY",
                      "#EXT-X-PROGRAM-DATE-TIME:x", "#EXTINF:2,", "b.ts", "#EXT-X-DISCONTINUITY", "#EXT-X-ENDLIST"}),
                 QStringLiteral("#EXTM3U\n#EXTINF:2,\na.ts\n#EXT-X-DISCONTINUITY\n#EXT-X-PROGRAM-DATE-TIME:x\n#EXTINF:2,\nb.ts\n#EXT-X-ENDLIST"));
    }
};

// Runs without a GUI application, as the tests handle only text; the moc include below is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(AdDetectionTest)
#include "test_ad_detection.moc"
