#pragma once

#include "models/ad_item.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The advertisement cache on disk: under <application data>/ads one directory
// per token, holding current.json (the committed pack), images/ (downloaded
// images under hashed names) and staging/ (images still being written).
class AdPackStore
{
public:
    using Renamer = std::function<bool(const QString &from, const QString &to)>;

    struct Pack
    {
        QList<AdItem> items; // the enabled ones
        std::optional<qint64> fetchedAt;
    };

    AdPackStore();

    // The application-data directory; the platform's own when never set.
    void setDataDirectory(const QString &applicationData);
    // Tests fail renames on purpose with it.
    void setRenamer(Renamer renamer) { _rename = std::move(renamer); }

    QString rootDir();
    QString tokenDir(const QString &token);

    // The token's committed pack, or nullopt when nothing was committed for it
    // yet. Throws when the file cannot be read or is damaged.
    std::optional<Pack> load(const QString &token);
    // Replaces current.json, keeping the previous file as a backup until the
    // new one is in place and putting the backup back when that fails.
    void commit(const QString &token, const QString &packUrl, const QList<AdItem> &ads, qint64 fetchedAtMs);
    // Puts a downloaded image in place under its hashed name and returns its
    // path; a file already there is kept as it is.
    QString storeImage(const QString &token, const QString &pic, const QString &contentType, const QByteArray &bytes);
    // Deletes images no ad of the pack uses once they are old enough.
    void cleanupUnusedImages(const QString &token, const QList<AdItem> &ads, qint64 nowMs);
    // Removes every token's files and leaves an empty root.
    void clear();

    static QString imageExtension(const QString &contentType, const QString &address);
    static QString imageFileName(const QString &pic, const QString &extension);

private:
    QString _dataDir;
    std::optional<QString> _root;
    Renamer _rename;
};
