/*
 * Turns loosely typed JSON into text, integers, arrays and objects by one set of conversion rules.
 * The functions that take an object look the key up, get an Undefined value when it is missing,
 * and hand it to textOf() or integerOf() or test its type themselves. typeName() supplies the
 * wording of the type errors. completeArrayElements() works on raw bytes instead, to save the
 * intact start of an array whose end is cut off or damaged.
 */
#include "core/json_value.h"

#include "core/errors.h"

#include <QJsonDocument>
#include <QLocale>
#include <QVariant>
#include <cmath>
#include <limits>

namespace json {

const char *typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "bool";
    case QJsonValue::Double: return "number";
    case QJsonValue::String: return "string";
    case QJsonValue::Array: return "array";
    case QJsonValue::Object: return "object";
    case QJsonValue::Undefined: return "absent";
    }
    return "unknown";
}

// Integers held as such are printed from their 64-bit form, because a double has 53 bits of
// precision and 9007199254740993 would come out as 9007199254740992.
static QString numberText(const QJsonValue &value)
{
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
        return QString::number(variant.toLongLong());
    const double d = value.toDouble();
    // Whole doubles below 1e15 are exact in qint64, and printing them as integers avoids the
    // exponent form that 'g' can choose. Infinity and NaN must not reach the cast.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15)
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

QString textOf(const QJsonValue &value, const QString &fallback)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: return numberText(value);
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return fallback;
}

QString text(const QJsonObject &object, const QString &key, const QString &fallback)
{
    return textOf(object.value(key), fallback);
}

// The key serves only the error message. Null and absent are tested first, so they never count as
// a wrong type.
qint64 integerOf(const QJsonValue &value, const QString &key, qint64 fallback)
{
    if (value.isNull() || value.isUndefined())
        return fallback;
    if (!value.isDouble())
        throw JsonTypeError(QStringLiteral("\"%1\" must be a number, not %2").arg(key, QLatin1String(typeName(value))));
    // An integer held as such is returned directly; going through a double would round large ids
    // beyond 2^53.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
        return variant.toLongLong();
    // Truncation drops the fraction on either side of zero: 2.7 gives 2 and -2.7 gives -2.
    const double d = std::trunc(value.toDouble());
    // Just below 2^63 (about 9.223e18), so whatever passes both tests fits qint64 and the cast is
    // defined.
    constexpr double top = 9.2e18;
    // Written as a negated comparison so that NaN, which fails every comparison, is caught here
    // too and never reaches the cast.
    if (!(d < top))
        return std::numeric_limits<qint64>::max();
    if (!(d > -top))
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

qint64 integer(const QJsonObject &object, const QString &key, qint64 fallback)
{
    return integerOf(object.value(key), key, fallback);
}

int integer32(const QJsonObject &object, const QString &key, int fallback)
{
    // Read at 64 bits first, then clamped, so 3000000000 becomes 2147483647 instead of wrapping to
    // a negative number.
    const qint64 v = integer(object, key, fallback);
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    // The 0 is never returned as a default, since null and absent have already left; a wrong type
    // still throws inside integerOf().
    return integerOf(value, key, 0);
}

std::optional<qint64> integerIfNumber(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // Filtering by type first keeps integerOf() from reaching its throw.
    if (!value.isDouble())
        return std::nullopt;
    return integerOf(value, key, 0);
}

QJsonArray arrayOrEmpty(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isNull() || value.isUndefined())
        return {};
    if (!value.isArray())
        throw JsonTypeError(QStringLiteral("\"%1\" must be an array, not %2").arg(key, QLatin1String(typeName(value))));
    return value.toArray();
}

QJsonObject objectOrEmpty(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isNull() || value.isUndefined())
        return {};
    if (!value.isObject())
        throw JsonTypeError(QStringLiteral("\"%1\" must be an object, not %2").arg(key, QLatin1String(typeName(value))));
    return value.toObject();
}

QJsonObject requireObject(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // There is no separate test for a missing key: it is Undefined, so the error reads "not
    // absent".
    if (!value.isObject())
        throw JsonTypeError(QStringLiteral("\"%1\" must be an object, not %2").arg(key, QLatin1String(typeName(value))));
    return value.toObject();
}

std::optional<QJsonObject> parseObject(const QByteArray &utf8)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QJsonObject> parseObject(const QString &text)
{
    return parseObject(text.toUtf8());
}

} // namespace json

namespace json {

// Cuts the text into elements by tracking strings and bracket depth, then lets the real parser
// judge each piece. For [{"a":1},{"b": the first comma at depth 0 ends {"a":1}, which is kept; the
// second element runs into the end of the text and is dropped. Comparing single bytes works for
// UTF-8, whose multi-byte characters contain no ASCII bytes.
QJsonArray completeArrayElements(const QByteArray &utf8)
{
    QJsonArray out;
    qsizetype i = 0;
    const qsizetype n = utf8.size();
    auto skipBlanks = [&] {
        while (i < n && (utf8[i] == ' ' || utf8[i] == '\n' || utf8[i] == '\r' || utf8[i] == '\t'))
            ++i;
    };
    skipBlanks();
    if (i >= n || utf8[i] != '[')
        return out;
    ++i;
    while (true) {
        skipBlanks();
        if (i >= n || utf8[i] == ']')
            return out;
        // Find the end of this element: depth 0 and outside a string.
        const qsizetype start = i;
        int depth = 0;
        bool inString = false;
        for (; i < n; ++i) {
            const char c = utf8[i];
            if (inString) {
                // Skips the escaped character, so \" does not end the string. A backslash as the
                // last byte pushes i past n, which is why the check after the loop uses >= and not
                // ==.
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
                continue;
            }
            if (c == '"')
                inString = true;
            else if (c == '[' || c == '{')
                ++depth;
            else if (c == ']' || c == '}') {
                // A closing bracket at depth 0 belongs to the outer array. It is not consumed, so
                // the next round sees it and returns.
                if (depth == 0)
                    break;
                --depth;
            } else if (c == ',' && depth == 0)
                break;
        }
        // Even a piece that looks whole is dropped without a delimiter after it: in [1,23 the 23
        // might be the start of a longer number.
        if (i >= n)
            return out; // truncated inside this element
        // Parse the element on its own by wrapping it in an array.
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson("[" + utf8.mid(start, i - start) + "]", &error);
        // The depth count does not tell ] from }, so mismatched pairs are rejected here. The size
        // test stops at an empty element: [1,,2] gives just 1. It also ends the loop on a stray },
        // where i would otherwise never advance.
        if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
            return out;
        out.append(doc.array().at(0));
        if (utf8[i] == ',')
            ++i;
    }
}

} // namespace json
