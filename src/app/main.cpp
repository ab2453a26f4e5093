// 澄舟: start-up. Nothing touches the network before the home screen starts
// its bootstrap.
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
