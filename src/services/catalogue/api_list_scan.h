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

    static bool isAcceptedGroup(const QString &group);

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
