/*
 * Turns the text of a recovery code into a list of API-list addresses and back. parse() works in
 * stages, prefix, base64url, UTF-8 and JSON, version and type, then the list itself, and stops
 * with an exception at the first stage that fails. toText() builds the same JSON object and leaves
 * out the padding that parse() puts back.
 */
#include "services/catalogue/recovery_code.h"

#include "core/errors.h"
#include "core/json_value.h"
#include "core/web_address.h"
#include "services/catalogue/node_address.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <optional>

RecoveryCode RecoveryCode::parse(const QString &code)
{
    const QString trimmed = code.trimmed();
    if (!trimmed.startsWith(prefix))
        throw FormatError(QStringLiteral("恢复码前缀错误"));
    const QString payloadText = trimmed.mid(prefix.size()).trimmed();
    QByteArray payload = payloadText.toLatin1();
    // Restores the padding toText() omits: a payload of 10 characters gets two "=", one of 12 gets
    // none.
    while (payload.size() % 4 != 0)
        payload.append('=');

    // Qt's decoder skips characters outside the alphabet instead of failing,
    // so the alphabet is checked on the text as well.
    static const QRegularExpression outsideAlphabet(QStringLiteral("[^A-Za-z0-9_\\-=]"));
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    std::optional<QJsonObject> object;
    if (decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && !payloadText.contains(outsideAlphabet)) {
        // Stateless makes a sequence cut off at the end an error instead of something kept for a
        // next call. The decoding runs when the result becomes a QString, so hasError() has to be
        // asked after that.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString text = utf8.decode(decoded.decoded);
        if (!utf8.hasError())
            object = json::parseObject(text);
    }
    if (!object)
        throw FormatError(QStringLiteral("恢复码无法解码"));

    const auto version = json::optionalInteger(*object, QStringLiteral("v"));
    const QJsonValue v = object->value(QStringLiteral("v"));
    // The number itself is compared as well, so a fraction such as 1.5 is refused.
    if (!version || v.toDouble() != 1.0 || object->value(QStringLiteral("type")) != QStringLiteral("streaming_apilist"))
        throw FormatError(QStringLiteral("恢复码数据格式错误"));

    const QJsonValue list = object->value(QStringLiteral("api_list"));
    if (!list.isArray() || list.toArray().isEmpty())
        throw FormatError(QStringLiteral("恢复码没有 APIList"));

    QStringList addresses;
    for (const QJsonValue &item : list.toArray()) {
        const QString normalized = nodeaddress::normalizeDirectory(json::textOf(item));
        // Repeats are found after normalising, so two spellings of one address count once.
        // Unusable entries are dropped, and the code fails only when nothing is left.
        if (!normalized.isEmpty() && web::parse(normalized) && !addresses.contains(normalized))
            addresses << normalized;
    }
    if (addresses.isEmpty())
        throw FormatError(QStringLiteral("恢复码 URL 无效"));
    return RecoveryCode{addresses};
}

QString RecoveryCode::toText() const
{
    // The addresses are not checked here; an empty list still gives a code, but one that parse()
    // refuses.
    const QJsonObject payload{
        {QStringLiteral("v"), 1},
        {QStringLiteral("type"), QStringLiteral("streaming_apilist")},
        {QStringLiteral("api_list"), QJsonArray::fromStringList(apiLists)},
    };
    return prefix
        + QString::fromLatin1(QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
