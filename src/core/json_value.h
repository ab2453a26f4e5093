#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// Lenient JSON reading shared by every reader of service, library and pack
// data: missing keys take defaults, numbers are truncated where integers are
// expected, and a value of the wrong JSON type where a number, object or array
// is required fails the whole read with JsonTypeError.
namespace json {

// Text form: a string unchanged, a number or boolean in its literal text,
// null or absent as the default. Objects and arrays give their compact JSON.
QString textOf(const QJsonValue &value, const QString &fallback = {});
QString text(const QJsonObject &object, const QString &key, const QString &fallback = {});

// Integer form: a number truncated towards zero (clamped to the 64-bit range),
// null or absent as the default, anything else throws JsonTypeError.
qint64 integerOf(const QJsonValue &value, const QString &key, qint64 fallback);
qint64 integer(const QJsonObject &object, const QString &key, qint64 fallback);
// The same, clamped to the range of int for counters such as page numbers.
int integer32(const QJsonObject &object, const QString &key, int fallback);
// Present and a number? Absent or null gives nullopt, another type throws.
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key);
// For documents another program wrote, where a wrong type means "not given":
// a number's integer form, nothing for anything else; never throws.
std::optional<qint64> integerIfNumber(const QJsonObject &object, const QString &key);

// An array that may be absent or null (giving an empty array) but is otherwise
// required to be an array.
QJsonArray arrayOrEmpty(const QJsonObject &object, const QString &key);
// An object that may be absent or null (empty) but is otherwise required.
QJsonObject objectOrEmpty(const QJsonObject &object, const QString &key);
// An object that must be present.
QJsonObject requireObject(const QJsonObject &object, const QString &key);

// Parses text as JSON; nullopt unless it is an object.
std::optional<QJsonObject> parseObject(const QString &text);
std::optional<QJsonObject> parseObject(const QByteArray &utf8);

const char *typeName(const QJsonValue &value);

} // namespace json

namespace json {
// The complete top-level elements of a JSON array text, in order, up to the
// first point where the text stops being well-formed (a truncated or damaged
// tail). Each element is returned as parsed JSON. Text that does not start
// with "[" gives nothing.
QJsonArray completeArrayElements(const QByteArray &utf8);
} // namespace json
