// 澄舟: start-up. The sources and a working node are looked for while the
// window is built; the home screen's start-up takes over what was found.
#include "app/client.h"

#include <QGuiApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Chengzhou"));
    QCoreApplication::setApplicationName(QStringLiteral("chengzhou"));
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("澄舟"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/logo.png")));
    Client::prepareProcess();

    Client client;
    if (!client.show())
        return 1;
    return app.exec();
}
