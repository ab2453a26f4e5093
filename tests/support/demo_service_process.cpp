/*
 * Runs the demo service as a child process on neighbouring loopback ports and steers it over HTTP.
 * start() picks the base port, names the record and access log after it and reads the output until
 * the service is ready. The addresses are computed from that port, so they are of use only after
 * start(): API lists and control requests go to the base port, nodes to the next, media to the one
 * after. The destructor ends the process and removes both files.
 */
#include "demo_service_process.h"

#include "loopback_ports.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#ifndef DEMO_SERVICE_BINARY
#error "DEMO_SERVICE_BINARY must name the demo service executable"
#endif

namespace {

// Binding is the test; the probe gives the port up again when it goes out of scope, so the service
// can take it.
bool portFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// A base port whose three neighbours are free too.
quint16 freeBasePort()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Bases run from 20000 to 59999, so base + 3 still fits in a quint16. Base 21400 is passed
        // over because 21403 holds "403".
        const quint16 base = quint16(20000 + QRandomGenerator::global()->bounded(40000));
        if (portReadsAsStatus(base) || portReadsAsStatus(base + 1) || portReadsAsStatus(base + 2)
            || portReadsAsStatus(base + 3))
            continue;
        if (portFree(base) && portFree(base + 1) && portFree(base + 2) && portFree(base + 3))
            return base;
    }
    // 0 means no block was found; start() turns it into an error.
    return 0;
}

} // namespace

DemoServiceProcess::DemoServiceProcess(QStringList extraArguments, Episodes episodes)
    : _extra(std::move(extraArguments))
    , _short(episodes == Episodes::Short)
{
}

DemoServiceProcess::~DemoServiceProcess()
{
    // Skipped after a successful terminate(); it also ends a service that start() gave up on.
    if (_process.state() != QProcess::NotRunning) {
        _process.kill();
        _process.waitForFinished(5000);
    }
    if (!_record.isEmpty())
        QFile::remove(_record);
    if (!_access.isEmpty())
        QFile::remove(_access);
}

QStringList DemoServiceProcess::accessLog() const
{
    QFile file(_access);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool DemoServiceProcess::start(QString *error)
{
    _port = freeBasePort();
    if (_port == 0) {
        *error = QStringLiteral("no free ports");
        return false;
    }
    _record = QDir::temp().filePath(QStringLiteral("demo-record-%1.jsonl").arg(_port));
    // A file left by an earlier run on the same port would mix old entries into this one.
    QFile::remove(_record);
    _access = QDir::temp().filePath(QStringLiteral("demo-access-%1.log").arg(_port));
    QFile::remove(_access);
    QStringList args{"--port", QString::number(_port), "--media-dir", QStringLiteral(DEMO_MEDIA_DIR), "--record",
                     _record, "--slow-ms", "250", "--access-log", _access};
    if (_short)
        args << QStringLiteral("--short-episodes");
    args << _extra;
    // Keeps stderr out of the search for "ready" and available for the error text.
    _process.setProcessChannelMode(QProcess::SeparateChannels);
    _process.start(QStringLiteral(DEMO_SERVICE_BINARY), args);
    if (!_process.waitForStarted(10'000)) {
        *error = _process.errorString();
        return false;
    }
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // Output is collected, so a "ready" split over two reads is still found.
    while (!out.contains("ready") && timer.elapsed() < 180'000) {
        // A second of silence is normal while media is generated; only silence from a process that
        // has ended stops the wait.
        if (!_process.waitForReadyRead(1000) && _process.state() == QProcess::NotRunning)
            break;
        out += _process.readAllStandardOutput();
    }
    if (!out.contains("ready")) {
        *error = QStringLiteral("demo service did not start: %1 %2")
                     .arg(QString::fromUtf8(out), QString::fromUtf8(_process.readAllStandardError()));
        return false;
    }
    return true;
}

// A service that dies of the signal instead of exiting by itself also gives -1.
int DemoServiceProcess::terminate()
{
    ::kill(static_cast<pid_t>(_process.processId()), SIGTERM);
    if (!_process.waitForFinished(5000))
        return -1;
    return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
}

QStringList DemoServiceProcess::apiLists() const
{
    QStringList out;
    // One port on ten loopback hosts, so a single process passes for ten API-list hosts.
    for (int k = 1; k <= 10; ++k)
        out << QStringLiteral("http://127.0.0.%1:%2/api_list/").arg(k).arg(_port);
    return out;
}

QString DemoServiceProcess::nodeUrl(int host) const
{
    // With base port 30000, host 2 gives port 30001 on the loopback address ending in 2.
    return QStringLiteral("http://127.0.0.%1:%2/api/provide/").arg(host).arg(_port + 1);
}

QString DemoServiceProcess::mediaOrigin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port + 2);
}

bool DemoServiceProcess::stopListener(const QString &hostPort)
{
    return control("/_control/stop?listener=" + hostPort);
}

bool DemoServiceProcess::addFault(const QString &faultText)
{
    // Encoded so that an & or # in the fault text cannot cut the query short.
    return control("/_control/fault?add=" + QString::fromLatin1(QUrl::toPercentEncoding(faultText)));
}

bool DemoServiceProcess::clearFaults()
{
    return control("/_control/fault?clear");
}

bool DemoServiceProcess::control(const QString &pathAndQuery)
{
    QNetworkAccessManager network;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(pathAndQuery));
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    QSignalSpy done(reply, &QNetworkReply::finished);
    // Runs the event loop for up to 5 seconds. Without an answer the status attribute is invalid
    // and reads as 0, so the result is false.
    done.wait(5000);
    const bool ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    reply->deleteLater();
    return ok;
}
