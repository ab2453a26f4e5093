// 澄舟: start-up. The sources and a working node are looked for while the
// window is built; the home screen's start-up takes over what was found.
#include "app/client.h"
#include "app/single_instance.h"
#include "core/build_config.h"
#include "services/playback/log_file.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QIcon>

namespace {

// Warnings go to the log file. The client's own (its "chengzhou." categories)
// go there only: they are for the log a person can send, not for a terminal.
LogFile *warningLog = nullptr;
QtMessageHandler previousHandler = nullptr;

bool ownCategory(const char *category)
{
    return category && qstrncmp(category, "chengzhou.", 10) == 0;
}

void logMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (warningLog && type != QtDebugMsg) {
        warningLog->write(qFormatLogMessage(type, context, message));
        if (ownCategory(context.category))
            return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Chengzhou"));
    QCoreApplication::setApplicationName(QStringLiteral("chengzhou"));
    QCoreApplication::setApplicationVersion(BuildConfig::appVersion());
    {
        // The command line is read before there is a window system to
        // reach: --version and --help answer in a terminal without a display.
        QCoreApplication commandLine(argc, argv);
        QCommandLineParser parser;
        parser.setApplicationDescription(QStringLiteral("澄舟：浏览与观看影视片库的桌面客户端。"));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.process(commandLine);
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("澄舟"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/logo.png")));

    // A second start brings the running window to the front and ends.
    SingleInstance instance;
    if (!instance.claim())
        return 0;

    Client::prepareProcess();
    Client client;
    warningLog = &client.log();
    previousHandler = qInstallMessageHandler(logMessage);
    // The handler goes before the client and its log.
    struct Restore
    {
        ~Restore()
        {
            qInstallMessageHandler(previousHandler);
            warningLog = nullptr;
        }
    } restore;
    if (!client.show())
        return 1;
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, [&client] { client.bringToFront(); });
    return app.exec();
}
