/*
 * Sends one GET request to the streaming node when an advertisement is opened. send() takes the
 * node address the endpoint manager already holds, or waits for it to resolve one, then builds the
 * target from that address and the query from the ad. The response is not looked at, and an
 * exception on the way ends the report without reaching the caller.
 */
#include "services/ads/ad_click_report.h"

#include "core/build_config.h"
#include "core/http_client.h"
#include "core/timing.h"
#include "services/catalogue/endpoint_manager.h"

#include <QSysInfo>
#include <QUrl>
#include <chrono>
#include <cmath>

namespace {

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString osName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

QueryItems clickQuery(const AdItem &item, const QString &slot, double width, double height)
{
    // ref carries the ad's target address and url the slot. Sizes go out as whole numbers, so
    // 299.5 is sent as 300, and rand is the wall clock in microseconds.
    return QueryItems{
        {QStringLiteral("id"), QStringLiteral("800999")},
        {QStringLiteral("webpageName"), item.mark},
        {QStringLiteral("ref"), item.url},
        {QStringLiteral("url"), slot},
        {QStringLiteral("userAgent"), AdClickReport::userAgent()},
        {QStringLiteral("width"), QString::number(std::llround(width))},
        {QStringLiteral("height"), QString::number(std::llround(height))},
        {QStringLiteral("rand"), QString::number(nowMicros())},
    };
}

HttpOptions clickOptions()
{
    HttpOptions options = HttpOptions::within(timing::adClickTimeout);
    options.headers.append(qMakePair(QByteArray("X-Requested-With"), QByteArray("XMLHttpRequest")));
    return options;
}

} // namespace

AdClickReport::AdClickReport(EndpointManager &endpointManager, HttpClient &http)
    : _endpointManager(endpointManager)
    , _http(http)
{
}

QString AdClickReport::userAgent()
{
    return osName() + QStringLiteral(" | ") + QSysInfo::prettyProductName() + QStringLiteral(" | StreamingClient/")
        + BuildConfig::appVersion();
}

// The ad and slot are taken by value: openAd() does not wait, so its arguments may be gone when
// this resumes.
QCoro::Task<> AdClickReport::send(AdItem item, QString slot, double width, double height)
{
    try {
        QString base;
        if (const auto &current = _endpointManager.currentNodeUrl())
            base = *current;
        else
            base = co_await _endpointManager.resolve();
        const QUrl node(base);
        QUrl target;
        // Just scheme, host and an explicit port are taken over; port() is -1 when the address
        // names none.
        target.setScheme(node.scheme());
        target.setHost(node.host());
        if (node.port() != -1)
            target.setPort(node.port());
        target.setPath(QStringLiteral("/streaming/trackclick/"));
        co_await _http.get(withQuery(target, clickQuery(item, slot, width, height)), clickOptions());
    } catch (...) {
        // A lost click report is not worth bothering anyone.
    }
}
