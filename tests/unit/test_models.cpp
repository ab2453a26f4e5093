// Shared records built from catalogue answers.
#include "core/errors.h"
#include "models/api_errors.h"
#include "models/filter_request.h"
#include "models/markup.h"
#include "models/video.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QtTest>

namespace {
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class ModelsTest : public QObject
{
    Q_OBJECT

private slots:
    void episodesFromPlayText_data()
    {
        QTest::addColumn<QString>("play");
        QTest::addColumn<QStringList>("expected"); // "name|url|line" per episode

        QTest::newRow("groups are appended in order, each a line")
            << QString("第1集$u1#第2集$u2$$$HD$u3") << QStringList{"第1集|u1|0", "第2集|u2|0", "HD|u3|1"};
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("no dollar and leading dollar skipped")
            << QString("第1集#$u#第2集$u2") << QStringList{"第2集|u2|0"};
        QTest::newRow("blanks trimmed around label, dollar and end")
            << QString("  第3集  $  http://x/a.m3u8  ") << QStringList{"第3集|http://x/a.m3u8|0"};
        QTest::newRow("later dollars stay in the address") << QString("a$b$c") << QStringList{"a|b$c|0"};
        QTest::newRow("empty address kept") << QString("a$") << QStringList{"a||0"};
        QTest::newRow("blank items leave no gap") << QString("a$1##  #b$2") << QStringList{"a|1|0", "b|2|0"};
        QTest::newRow("empty group") << QString("$$$a$1") << QStringList{"a|1|0"};
        QTest::newRow("a group with nothing playable is no line")
            << QString("a$1$$$ # x $$$b$2#c$3") << QStringList{"a|1|0", "b|2|1", "c|3|1"};
    }
    void episodesFromPlayText()
    {
        QFETCH(QString, play);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const Episode &e : parseEpisodes(play))
            got << e.name + "|" + e.url + "|" + QString::number(e.line);
        QCOMPARE(got, expected);
    }

    void summaryReadsLeniently()
    {
        const VideoSummary v = VideoSummary::fromJson(
            object("{\"id\":7,\"pid\":2.9,\"name\":\"片名\",\"class\":\"剧情,喜剧\",\"year\":2020,\"duration\":null}"),
            "srcA");
        QCOMPARE(v.id, QStringLiteral("7"));
        QCOMPARE(v.source, QStringLiteral("srcA"));
        QCOMPARE(v.pid, 2);
        QCOMPARE(v.videoClass, QStringLiteral("剧情,喜剧"));
        QCOMPARE(v.year, QStringLiteral("2020"));
        QCOMPARE(v.duration, QString());
        QCOMPARE(VideoSummary::fromJson(object("{\"source\":\"own\"}"), "srcA").source, QStringLiteral("own"));
        QCOMPARE(VideoSummary::fromJson(object("{}"), QString()).source, QString());
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, VideoSummary::fromJson(object("{\"pid\":\"3\"}"), ""));
    }

    // Views read a summary under the same keys as the stored form, "class"
    // included, and the stored form reads back unchanged.
    void summaryWritesTheKeysItIsReadFrom()
    {
        const QByteArray stored =
            "{\"id\":\"7\",\"source\":\"s\",\"pid\":2,\"name\":\"片名\",\"image\":\"http://i/1.jpg\","
            "\"type\":\"电影\",\"class\":\"剧情\",\"year\":\"2020\",\"duration\":\"90分钟\"}";
        const VideoSummary v = VideoSummary::fromJson(object(stored.constData()), QString());
        QCOMPARE(v.toJson(), stored);
        const QVariantMap map = v.toVariantMap();
        QCOMPARE(map.keys(), QStringList({"class", "duration", "id", "image", "name", "pid", "source", "type", "year"}));
        QCOMPARE(map.value("class").toString(), QStringLiteral("剧情"));
        QCOMPARE(map.value("pid").toLongLong(), 2);
    }

    void pageDefaultsAndFailures()
    {
        const VideoPage page = VideoPage::fromJson(object("{\"list\":[{},{},{},{},{}]}"), "s");
        QCOMPARE(page.list.size(), 5);
        QCOMPARE(page.total, 5);
        QCOMPARE(page.page, 1);
        QCOMPARE(page.pagecount, 0);

        const VideoPage full = VideoPage::fromJson(object("{\"page\":3.7,\"pagecount\":9,\"total\":200,\"limit\":24}"), "s");
        QCOMPARE(full.page, 3);
        QCOMPARE(full.total, 200);

        QVERIFY_THROWS_EXCEPTION(JsonTypeError, VideoPage::fromJson(object("{\"list\":[1]}"), "s"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, VideoPage::fromJson(object("{\"list\":{}}"), "s"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, VideoPage::fromJson(object("{\"limit\":\"24\"}"), "s"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, VideoPage::fromJson(object("{\"total\":true}"), "s"));
    }

    void detailRelatedAndEpisodes()
    {
        const VideoDetail d = VideoDetail::fromJson(
            object("{\"id\":1,\"name\":\"n\",\"area\":\"香港\",\"content\":\"c\",\"play\":\"第1集$u\",\"like\":[1,{\"id\":7}]}"),
            "s");
        QCOMPARE(d.video.id, QStringLiteral("1"));
        QCOMPARE(d.area, QStringLiteral("香港"));
        QCOMPARE(d.episodes.size(), 1);
        QCOMPARE(d.like.size(), 1);
        QCOMPARE(d.like.first().id, QStringLiteral("7"));
        QCOMPARE(d.like.first().source, QStringLiteral("s"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, VideoDetail::fromJson(object("{\"like\":\"x\"}"), "s"));
        QVERIFY(VideoDetail::fromJson(object("{}"), "s").episodes.isEmpty());
    }

    void categoryTypesAreChecked()
    {
        QCOMPARE(VideoCategory::fromJson(object("{\"id\":1,\"pid\":0,\"name\":\"电影\",\"slug\":\"m\"}")).name,
                 QStringLiteral("电影"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, VideoCategory::fromJson(object("{\"id\":\"1\",\"name\":\"x\"}")));
    }

    void serviceErrorTextForms()
    {
        const ApiVersionMismatchException mismatch(1, 2, std::nullopt);
        QCOMPARE(mismatch.text(), QStringLiteral("API 版本不兼容：当前客户端 API v1，服务器 API v2。请升级客户端。"));
        QVERIFY(!mismatch.serverVersion());
        QCOMPARE(ApiBusinessException("维护中").text(), QStringLiteral("维护中"));
    }

    // Synopses as catalogues write them: the text shows, the markup does not.
    void synopsisMarkupBecomesText_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "  一段故事。  " << "一段故事。";
        QTest::newRow("paragraphs") << "<p>第一段</p><p>第二段</p>" << "第一段\n第二段";
        QTest::newRow("breaks") << "一<br>二<BR/>三" << "一\n二\n三";
        QTest::newRow("image and style") << "好片<img src=\"http://10.0.0.1/x.png\"><span style=\"color:red\">红</span>"
                                         << "好片红";
        QTest::newRow("script") << "a<script>alert(1)</script>b" << "ab";
        QTest::newRow("entities") << "Tom &amp; Jerry &lt;3&gt; &#20013;&#x6587; &nbsp;x" << "Tom & Jerry <3> 中文  x";
        QTest::newRow("decoded once") << "&amp;lt;b&amp;gt;" << "&lt;b&gt;";
        QTest::newRow("unknown and broken references") << "&foo; &#0; &#xD800; & x" << "&foo; &#0; &#xD800; & x";
        QTest::newRow("a lone angle bracket") << "3 < 5 and 7 > 6" << "3 < 5 and 7 > 6";
        QTest::newRow("blank lines fold") << "<p>一</p>\n\n\n<p>二</p>" << "一\n\n二";
    }
    void synopsisMarkupBecomesText()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        QCOMPARE(markup::toPlainText(written), shown);
    }
    // A hostile answer of unclosed tags stays cheap.
    void hugeMarkupIsBounded()
    {
        QElapsedTimer clock;
        clock.start();
        const QString out = markup::toPlainText(QString("<script>").repeated(200'000));
        QVERIFY(out.size() <= 20'000);
        QVERIFY2(clock.elapsed() < 2'000, qPrintable(QString::number(clock.elapsed())));
    }

    void filterRequestNormalisation()
    {
        QVERIFY(FilterRequest({" area ", " 香港 "}).isValid());
        QCOMPARE(FilterRequest({" area ", " 香港 "}).normalized().value, QStringLiteral("香港"));
        QVERIFY(!FilterRequest({"genre", "x"}).isValid());
        QVERIFY(!FilterRequest({"year", "  "}).isValid());
    }
};

QTEST_GUILESS_MAIN(ModelsTest)
#include "test_models.moc"
