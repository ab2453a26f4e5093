/*
 * Keeps all preferences in one in-memory JSON object that mirrors a file. Getters read that object
 * and check the type. Setters build a changed copy and pass it to commit(), which has persist()
 * write the whole copy to disk, and only then adopts it and emits changed(). A setter that would
 * change nothing stops before commit(), so it neither writes nor signals.
 */
#include "core/preferences_store.h"

#include "core/errors.h"
#include "core/log_line.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <cmath>
#include <cstdio>
#include <utility>

PreferencesStore::PreferencesStore(QString filePath, QObject *parent)
    : QObject(parent)
    , _path(std::move(filePath))
{
    QFile file(_path);
    // A missing file is an ordinary first start: the store is empty and still writable.
    if (!file.exists())
        return;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // Closed here so that the rename below does not meet a file this object still holds open.
        file.close();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            _values = doc.object();
            return;
        }
    }
    // Unreadable or damaged: what the user had must survive. Move it aside
    // under a dated name (never over an earlier copy) and start empty; when it
    // cannot be moved, no write may replace it either.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = _path + QStringLiteral(".corrupt-") + stamp;
    // A second damaged file within the same second gets .1 after the stamp, the next one .2, and
    // so on.
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = _path + QStringLiteral(".corrupt-%1.%2").arg(stamp).arg(n);
    // QFile::rename() fails rather than overwrite an existing target, so an earlier copy survives
    // even if it appears after the loop's check.
    if (QFile::rename(_path, aside)) {
        std::fprintf(stderr, "preferences: unreadable file kept as %s\n",
                     qPrintable(log_line::escapeControls(QDir::toNativeSeparators(aside))));
    } else {
        // From here on commit() throws before it touches the disk; reads go on working on the
        // empty store.
        _keepOut = true;
        std::fprintf(stderr, "preferences: unreadable file %s left in place; changes are not saved\n",
                     qPrintable(log_line::escapeControls(QDir::toNativeSeparators(_path))));
    }
}

QString PreferencesStore::defaultFilePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(dir).filePath(QStringLiteral("preferences.json"));
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    const QJsonValue v = _values.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const
{
    const QJsonValue v = _values.value(key);
    if (!v.isDouble())
        return std::nullopt;
    // JSON has one number type, so a fraction is the sign of a non-integer: 3.0 reads as 3, while
    // 2.5 reads as absent.
    const double d = v.toDouble();
    // Outside the 64-bit range (1e300 in a hand-edited file) the conversion
    // is undefined: such a value reads as absent.
    if (std::trunc(d) != d || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        return std::nullopt;
    // Returns the stored integer itself; d is only the default, as it may have been rounded beyond
    // 2^53.
    return v.toInteger(static_cast<qint64>(d));
}

std::optional<double> PreferencesStore::getDouble(const QString &key) const
{
    const QJsonValue v = _values.value(key);
    // Whole numbers have this type too, so a value written by setInt() can be read here.
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    const QJsonValue v = _values.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    const QJsonValue v = _values.value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &item : v.toArray()) {
        // One element of another type makes the entire list absent, so callers never get a
        // shortened list.
        if (!item.isString())
            return std::nullopt;
        out << item.toString();
    }
    return out;
}

bool PreferencesStore::contains(const QString &key) const
{
    return _values.contains(key);
}

QStringList PreferencesStore::keys() const
{
    return _values.keys();
}

void PreferencesStore::setString(const QString &key, const QString &value) { put(key, value); }
void PreferencesStore::setInt(const QString &key, qint64 value) { put(key, value); }
void PreferencesStore::setDouble(const QString &key, double value) { put(key, value); }
void PreferencesStore::setBool(const QString &key, bool value) { put(key, value); }

void PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    put(key, QJsonArray::fromStringList(value));
}

void PreferencesStore::remove(const QString &key)
{
    if (!_values.contains(key))
        return;
    QJsonObject next = _values;
    next.remove(key);
    commit(std::move(next), {key});
}

// Gathers every change in one copy and commits once. keys records just the entries that really
// differ, so changed() stays silent for values that were already set.
void PreferencesStore::setMany(const QJsonObject &values, const QStringList &removed)
{
    QJsonObject next = _values;
    QStringList keys;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().isNull() || it.value().isUndefined()) {
            if (next.contains(it.key())) {
                next.remove(it.key());
                keys << it.key();
            }
        } else if (next.value(it.key()) != it.value()) {
            next.insert(it.key(), it.value());
            keys << it.key();
        }
    }
    // Runs after the insertions, so a key given both in values and in removed ends up removed.
    for (const QString &key : removed) {
        if (next.contains(key)) {
            next.remove(key);
            keys << key;
        }
    }
    if (!keys.isEmpty())
        commit(std::move(next), keys);
}

void PreferencesStore::put(const QString &key, const QJsonValue &value)
{
    // An absent key gives Undefined, which differs from a string, number, boolean or list, so a
    // first write is not skipped.
    if (_values.value(key) == value)
        return;
    QJsonObject next = _values;
    next.insert(key, value);
    commit(std::move(next), {key});
}

// The order matters: disk, then memory, then signals. A failed write throws while _values still
// holds the old state, and a slot connected to changed() already reads the new value.
void PreferencesStore::commit(QJsonObject next, const QStringList &keys)
{
    if (_keepOut)
        throw StateError(QStringLiteral("Cannot write preferences: an unreadable file is kept in place"));
    if (const std::optional<SaveFailure> failure = persist(next)) {
        // Each caller says what it could not do; the window says once why.
        if (!std::exchange(_saveFailing, true))
            emit saveFailed(failure->diskFull);
        throw StateError(QStringLiteral("Cannot write preferences: ") + failure->reason);
    }
    _saveFailing = false;
    _values = std::move(next);
    for (const QString &key : keys)
        emit changed(key);
}

std::optional<PreferencesStore::SaveFailure> PreferencesStore::persist(const QJsonObject &values) const
{
    const QFileInfo info(_path);
    // The result is not needed: if the directory cannot be made, open() below fails and reports
    // it.
    QDir().mkpath(info.absolutePath());
    const QByteArray bytes = QJsonDocument(values).toJson(QJsonDocument::Indented);
    // QSaveFile writes to a temporary file and puts it in place of the old one in commit(), so
    // each earlier exit leaves the old file whole.
    QSaveFile file(_path);
    // Whether the disk had no room: asked of the disk, not read from the
    // system's error text, which comes in the user's language.
    const auto failed = [&](const QString &reason) {
        // Counts as full when less than the new file plus 64 KiB is free: for 10,000 bytes, below
        // 75,536. The isValid() test keeps an unknown volume from passing as a full one.
        const QStorageInfo disk(info.absolutePath());
        return SaveFailure{disk.isValid() && disk.bytesAvailable() < bytes.size() + qint64(64 * 1024), reason};
    };
    // Unbuffered, so that the write's count tells whether all of it reached
    // the disk: a full disk shows nowhere else, and commit() would then put a
    // truncated file in place of the good one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // Taken before cancelWriting(), which sets an error text of its own.
        const SaveFailure failure = failed(file.errorString());
        file.cancelWriting();
        return failure;
    }
    if (!file.commit())
        return failed(file.errorString());
    return std::nullopt;
}
