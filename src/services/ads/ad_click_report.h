#pragma once

#include "models/ad_item.h"

#include <QString>
#include <qcorotask.h>

class EndpointManager;
class HttpClient;

// Tells the catalogue node that an advertisement was opened, on the node the
// client currently uses. A report that cannot be sent is dropped quietly.
class AdClickReport
{
public:
    AdClickReport(EndpointManager &endpointManager, HttpClient &http);

    QCoro::Task<> send(AdItem item, QString slot, double width, double height);

    // "<os> | <product name> | StreamingClient/<version>", as the reports carry it.
    static QString userAgent();

private:
    EndpointManager &_endpointManager;
    HttpClient &_http;
};
