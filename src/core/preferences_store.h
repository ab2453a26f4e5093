#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// The one key-value store of the client: typed values in a JSON file, written
// atomically before each write returns, so nothing the user chose is lost when
// the process ends. A value read with the wrong type reads as absent.
class PreferencesStore : public QObject
{
    Q_OBJECT
public:
    // Opens (or starts) the store kept in that file. A file that cannot be
    // read, or not as a JSON object, is renamed aside with a dated ".corrupt-"
    // suffix and the store starts empty; if it cannot be moved, the store
    // starts empty and refuses every write rather than replace it.
    explicit PreferencesStore(QString filePath, QObject *parent = nullptr);

    // <application data>/preferences.json
    static QString defaultFilePath();

    const QString &filePath() const { return _path; }

    std::optional<QString> getString(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;

    // Each write replaces the file before it returns. A failed write throws
    // StateError and leaves memory and file as they were (a full disk
    // included: the old file stays whole); the first failure since the last
    // write that went through is also announced by saveFailed. Every write
    // carries the whole store, so the next change tries all of it again.
    void setString(const QString &key, const QString &value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setBool(const QString &key, bool value);
    void setStringList(const QString &key, const QStringList &value);
    void remove(const QString &key);
    // Several values set and others removed in one write, which either all
    // reach the disk or none do. A null value in values removes its key too.
    void setMany(const QJsonObject &values, const QStringList &removed = {});

signals:
    // Each key whose value a write changed, once it is on the disk.
    void changed(const QString &key);
    // The first write that did not reach the disk since the last one that
    // did; diskFull when the disk had no room left for the file.
    void saveFailed(bool diskFull);

private:
    void put(const QString &key, const QJsonValue &value);
    void commit(QJsonObject next, const QStringList &keys);
    struct SaveFailure
    {
        bool diskFull;
        QString reason;
    };
    // Nothing when the file now holds the values.
    std::optional<SaveFailure> persist(const QJsonObject &values) const;

    QString _path;
    QJsonObject _values;
    bool _keepOut = false;
    bool _saveFailing = false;
};
