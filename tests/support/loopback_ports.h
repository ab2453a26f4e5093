#pragma once

#include <QString>
#include <QTcpServer>
#include <QtGlobal>
#include <memory>
#include <vector>

// The player's failure texts name the address, and a status number anywhere
// in such a text decides the failure's code ("403" before "404"). A test
// server on port 40312 would turn a missing playlist into a forbidden one,
// once in a few dozen runs: test servers take no port whose digits hold a
// status the texts are read by.
inline bool portReadsAsStatus(quint16 port)
{
    const QString digits = QString::number(port);
    for (const char *status : {"403", "404", "429"}) {
        if (digits.contains(QLatin1String(status)))
            return true;
    }
    return false;
}

// Listens on loopback on a port the system picks, never one that reads as a
// status.
inline bool listenOnLoopback(QTcpServer &server)
{
    std::vector<std::unique_ptr<QTcpServer>> passedOver;
    while (server.listen(QHostAddress::LocalHost, 0)) {
        const quint16 port = server.serverPort();
        if (!portReadsAsStatus(port) || passedOver.size() >= 50)
            return true;
        // Held while the next port is taken, so that the system hands out
        // another.
        server.close();
        passedOver.push_back(std::make_unique<QTcpServer>());
        passedOver.back()->listen(QHostAddress::LocalHost, port);
    }
    return false;
}
