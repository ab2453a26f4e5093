// 澄舟: start-up. The sources and a working node are looked for while the
// window is built; the home screen's start-up takes over what was found.
#include "app/client.h"
#include "app/error_output.h"
#include "app/quit_signals.h"
#include "app/single_instance.h"
#include "core/build_config.h"
#include "services/playback/log_file.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QIcon>
#include <QTextStream>

#include <optional>

#include <cstdio>

namespace {

// The client's own messages go to its log file, not to a terminal; until
// the log is there they go where Qt puts them, which the error output
// holds for the log.
LogFile *warningLog = nullptr;
QtMessageHandler previousHandler = nullptr;

void logMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!warningLog) {
        // Before the log: the error output holds it, except a fatal message
        // (no display to reach), which the process will not live to pass on.
        if (type == QtFatalMsg)
            ErrorOutput::writeFatal(qFormatLogMessage(type, context, message).toUtf8() + '\n');
        else if (type != QtDebugMsg)
            ErrorOutput::hold(qFormatLogMessage(type, context, message));
        return;
    }
    if (type == QtDebugMsg)
        return;
    const QString line = qFormatLogMessage(type, context, message);
    warningLog->write(line);
    // The process is about to abort: the one message a terminal still gets.
    if (type == QtFatalMsg)
        ErrorOutput::writeToTerminal(line.toUtf8() + '\n');
}

// The command line in the interface's language: Qt's own help and error
// texts are English.
struct CommandLine
{
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助，然后退出。")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("显示版本号，然后退出。")};

    QString helpText() const
    {
        QString text;
        QTextStream out(&text);
        out << "用法：" << QCoreApplication::applicationName() << " [选项]\n"
            << "澄舟：浏览与观看影视片库的桌面客户端。\n\n"
            << "选项：\n";
        for (const QCommandLineOption *option : {&help, &version}) {
            QStringList names;
            for (const QString &name : option->names())
                names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
            out << "  " << names.join(QStringLiteral(", ")).leftJustified(18) << option->description() << '\n';
        }
        return text;
    }

    // Answers --help, --version and a mistyped option; empty when the
    // program is to start.
    std::optional<int> answer(const QStringList &arguments) const
    {
        QCommandLineParser parser;
        parser.addOption(help);
        parser.addOption(version);
        if (!parser.parse(arguments)) {
            QStringList unknown;
            for (const QString &name : parser.unknownOptionNames())
                unknown << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
            const QString what = unknown.isEmpty() ? parser.errorText()
                                                   : QStringLiteral("未知选项：%1").arg(unknown.join(QStringLiteral("、")));
            std::fprintf(stderr, "%s\n用 --help 查看可用的选项。\n", what.toLocal8Bit().constData());
            return 1;
        }
        if (parser.isSet(help)) {
            std::fputs(helpText().toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (parser.isSet(version)) {
            std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                        qPrintable(QCoreApplication::applicationVersion()));
            return 0;
        }
        return std::nullopt;
    }
};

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
        if (const std::optional<int> status = CommandLine().answer(commandLine.arguments()))
            return *status;
    }
    // From here on, what any library prints goes to the log file.
    ErrorOutput errors;
    previousHandler = qInstallMessageHandler(logMessage);
    QGuiApplication app(argc, argv);
    // Logout ends the program as closing its window does, from the first
    // moment: a signal before the loop runs ends it once it does.
    quitOnSessionEnd(app);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("澄舟"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/logo.png")));

    // A second start brings the running window to the front and ends.
    SingleInstance instance;
    if (!instance.claim())
        return 0;

    Client::prepareProcess();
    Client client;
    warningLog = &client.log();
    LogFile &log = client.log();
    errors.setSink([&log](const QString &line) { log.write(line); });
    // The handler and the error output let go of the log before the client
    // and its log go.
    struct Restore
    {
        ErrorOutput &errors;
        ~Restore()
        {
            errors.setSink({});
            qInstallMessageHandler(previousHandler);
            warningLog = nullptr;
        }
    } restore{errors};
    if (!client.show())
        return 1;
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, [&client] { client.bringToFront(); });
    return app.exec();
}
