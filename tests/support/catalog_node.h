#pragma once

#include "core/preferences_store.h"
#include "fake_server.h"
#include "test_env.h"

#include <QJsonDocument>
#include <QMap>

#include "services/catalogue/endpoint_manager.h"

// A catalogue node: answers pings for its source after pingDelayMs, and every
// other operation from the script (keyed by "ac"), or "{code:1}".
struct CatalogNode
{
    FakeServer server;
    int pingDelayMs = 0;
    QMap<QString, FakeReply> replies;

    explicit CatalogNode(const QString &sourceId, int pingDelay = 0)
        : pingDelayMs(pingDelay)
    {
        server.on("/api/provide/", [this, sourceId](const FakeRequest &request) {
            const QString ac = request.query.queryItemValue("ac");
            if (ac == "ping")
                return FakeReply::json(pingAnswer(sourceId)).after(pingDelayMs);
            return replies.value(ac, FakeReply::json({{"code", 1}}));
        });
    }
    QString url() const { return nodeUrl(server); }
    int operations() const
    {
        int n = 0;
        for (const auto &r : server.requests())
            n += r.query.queryItemValue("ac") != "ping" ? 1 : 0;
        return n;
    }
    QString lastQuery() const
    {
        for (auto it = server.requests().crbegin(); it != server.requests().crend(); ++it) {
            if (it->query.queryItemValue("ac") != "ping")
                return it->rawQuery();
        }
        return {};
    }
};

// Preferences with one source ("s1" unless named) whose nodes are the given ones, the first
// remembered as working, and a fresh scan so that nothing rescans.
inline void storeSource(PreferencesStore &prefs, const QList<CatalogNode *> &nodes, const QString &id = QStringLiteral("s1"))
{
    QJsonArray list;
    for (CatalogNode *n : nodes)
        list.append(QJsonObject{{"group", "pool"}, {"url", n->url()}});
    prefs.setString(prefkeys::sources,
                    QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{{"id", id}, {"name", "One"}, {"nodes", list}}})
                                          .toJson(QJsonDocument::Compact)));
    prefs.setString(prefkeys::selectedSource, id);
    prefs.setString(prefkeys::lastWorkingNodePrefix + id, nodes.first()->url());
    prefs.setInt(prefkeys::scanLastSuccess, timing::systemNowMs());
}

