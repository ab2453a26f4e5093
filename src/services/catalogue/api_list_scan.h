#pragma once

#include "core/timing.h"
#include "models/source.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcorotask.h>

class HttpClient;
class PreferencesStore;

namespace prefkeys {
inline const QString scanFailureCount = QStringLiteral("streaming.apilist.failure_count.v1");
inline const QString scanNextRetryAt = QStringLiteral("streaming.apilist.next_retry_at.v1");
inline const QString scanLastSuccess = QStringLiteral("streaming.apilist.last_scan.v1");
inline const QString recoveryApiLists = QStringLiteral("streaming.recovery_api_lists.v1");
} // namespace prefkeys

// Reads the API-list documents and merges what they announce into sources;
// remembers when the last scan succeeded and how often scans failed in a row,
// so that unforced scans are spaced out.
class ApiListScan
{
public:
    struct Result
    {
        QList<MutableSource> sources; // first-seen order of ids, nodes unique by url
        // The last document that spoke another protocol version, when one did.
        std::optional<qint64> foreignApiVersion;
        std::optional<QString> foreignServerVersion;
    };

    ApiListScan(PreferencesStore &preferences, timing::Clock clock, QStringList builtinApiLists, HttpClient &http);

    // What one API-list document announces.
    struct Document
    {
        struct Entry
        {
            QString id;
            QString name;
            ApiNode node;
        };
        QList<Entry> entries; // in document order; only web nodes of accepted sources
        // Set when the document speaks another protocol version: it then
        // announces nothing.
        std::optional<qint64> foreignApiVersion;
        std::optional<QString> foreignServerVersion; // only when it named one
    };

    static bool isAcceptedGroup(const QString &group);

    // A document's text as the scan reads it; text that is not a well-formed
    // document of an accepted group announces nothing. Never throws.
    static Document readDocument(const QString &text);
    // The sources the documents announce, in first-seen order of ids with the
    // first non-blank name, each node once.
    static QList<MutableSource> merge(const QList<Document> &documents);

    // Recovery addresses first, then the built-in ones; normalised, without
    // blanks or repeats.
    QStringList effectiveApiLists() const;
    QStringList recoveryApiLists() const;
    void setRecoveryApiLists(const QStringList &normalized);

    // Whether an unforced scan may run at `now`: not before the retry moment a
    // failure set, nor within the minimum age of the last successful scan.
    bool scanDue(qint64 now) const;
    void recordFailure();
    void recordSuccess();

    // Fetches every document at once; a document that fails in any way adds
    // nothing. Never throws.
    QCoro::Task<Result> fetch(QStringList apiLists);
    // Whether the address serves a well-formed document of this protocol
    // version; its sources are not looked at.
    QCoro::Task<bool> servesDocument(QString url);

private:
    struct Documents;
    QCoro::Task<> _fetchOne(std::shared_ptr<Documents> documents, int index, QString url);

    PreferencesStore &_prefs;
    timing::Clock _clock;
    QStringList _builtinApiLists;
    HttpClient &_http;
};
