// Reading and writing the text of recovery codes; no network involved.
#include "core/errors.h"
#include "services/catalogue/recovery_code.h"
#include "test_env.h"

#include <QJsonDocument>

namespace {

// Builds recovery codes from JSON and checks what parsing makes of them. A code is the prefix
// STR1: followed by the JSON object in unpadded base64url; codeOf assembles it, and payload
// supplies an object that is valid apart from its list. The table test passes each code through
// outcome, which turns addresses or a failure into one string, so good and bad codes share a
// table. Two further tests cover a wrongly typed version and the way back from text.
QString base64url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString codeOf(const QJsonObject &payload)
{
    return QStringLiteral("STR1:") + base64url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
}

QJsonObject payload(const QJsonArray &lists)
{
    return QJsonObject{{"v", 1}, {"type", "streaming_apilist"}, {"api_list", lists}};
}

// The addresses joined by spaces, or the failure's text form.
QString outcome(const QString &code)
{
    try {
        return RecoveryCode::parse(code).apiLists.join(' ');
    } catch (const StreamingError &e) {
        return e.text();
    }
}

} // namespace

class RecoveryCodeTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");

        // Payloads whose length leaves 3 or 2 characters over a multiple of 4
        // without their padding; the decoder pads them back.
        const QByteArray json = QJsonDocument(payload({"a.example"})).toJson(QJsonDocument::Compact);
        QTest::newRow("padded") << "STR1:" + QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding))
                                << "https://a.example/api_list/";
        // The compact JSON is 59 bytes here, 19 groups of three and 2 left, so the last group has
        // 3 characters. The name in the next row is two letters longer: 61 bytes leave 1, which
        // takes 2 characters.
        QTest::newRow("unpadded, 3 over") << codeOf(payload({"a.example"})) << "https://a.example/api_list/";
        QTest::newRow("unpadded, 2 over") << codeOf(payload({"abc.example"})) << "https://abc.example/api_list/";
        QTest::newRow("blanks around code and payload")
            << " \n STR1:  " + codeOf(payload({"a.example"})).mid(5) + " \t" << "https://a.example/api_list/";
        // Entries are completed before they are compared: the bare host gains https and
        // /api_list/, so it equals the second entry and one of them goes. The doubled slash of the
        // third shrinks to one, and its http stays.
        QTest::newRow("same address twice, once without scheme")
            << codeOf(payload({"x.example", "https://x.example/api_list/", "http://y.example//"}))
            << "https://x.example/api_list/ http://y.example/api_list/";
        // Bad entries are skipped as long as one usable address remains; the last row of this
        // table has none left and fails.
        QTest::newRow("unusable addresses dropped")
            << codeOf(payload({"ftp://x.example/", "  ", "https://", "http://ok.example"}))
            << "http://ok.example/api_list/";

        QTest::newRow("lower-case prefix") << "str1:abc" << "FormatException: 恢复码前缀错误";
        QTest::newRow("no prefix") << codeOf(payload({"a.example"})).mid(5) << "FormatException: 恢复码前缀错误";
        // Plus and slash belong to the standard base64 alphabet; base64url has minus and
        // underscore in their place.
        QTest::newRow("not base64url") << "STR1:ab+/" << "FormatException: 恢复码无法解码";
        QTest::newRow("not utf-8") << "STR1:" + base64url("\xff\xfe{}") << "FormatException: 恢复码无法解码";
        QTest::newRow("json array") << "STR1:" + base64url("[1,2]") << "FormatException: 恢复码无法解码";
        QTest::newRow("not json") << "STR1:" + base64url("v=1") << "FormatException: 恢复码无法解码";
        QTest::newRow("v 2") << codeOf({{"v", 2}, {"type", "streaming_apilist"}, {"api_list", QJsonArray{"x"}}})
                             << "FormatException: 恢复码数据格式错误";
        QTest::newRow("v absent") << codeOf({{"type", "streaming_apilist"}, {"api_list", QJsonArray{"x"}}})
                                  << "FormatException: 恢复码数据格式错误";
        QTest::newRow("other type") << codeOf({{"v", 1}, {"type", "apilist"}, {"api_list", QJsonArray{"x"}}})
                                    << "FormatException: 恢复码数据格式错误";
        // An empty list and a value that is no array give the same message, distinct from that for
        // a list whose entries are all unusable.
        QTest::newRow("empty list") << codeOf(payload({})) << "FormatException: 恢复码没有 APIList";
        QTest::newRow("list not array") << codeOf({{"v", 1}, {"type", "streaming_apilist"}, {"api_list", "x"}})
                                        << "FormatException: 恢复码没有 APIList";
        QTest::newRow("no usable address") << codeOf(payload({"ftp://x.example/", "  ", "https://"}))
                                           << "FormatException: 恢复码 URL 无效";
    }
    void parse()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QCOMPARE(outcome(code), expected);
    }

    void aVersionThatIsNotANumberIsATypeError()
    {
        // The number 2 is a format failure in the table above, but the text "1" raises
        // JsonTypeError, although it spells the right version.
        const QString code = codeOf({{"v", "1"}, {"type", "streaming_apilist"}, {"api_list", QJsonArray{"x"}}});
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, RecoveryCode::parse(code));
    }

    void writtenCodesReadBack()
    {
        // Both addresses are already in the form parsing produces, with scheme and closing path. A
        // bare host would come back completed and the comparison below would fail.
        const QStringList lists{"https://a.example/api_list/", "http://127.0.0.1:18480/api_list/"};
        const QString text = RecoveryCode{lists}.toText();
        QVERIFY(text.startsWith("STR1:"));
        QVERIFY(!text.contains('='));
        QCOMPARE(RecoveryCode::parse(text).apiLists, lists);
    }
};

QTEST_GUILESS_MAIN(RecoveryCodeTest)
#include "test_recovery_code.moc"
