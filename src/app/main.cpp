#include "config/configuration.h"
#include "app/qmlsetup.h"
#include "client/httpsclient.h"
#include "settings/cipherkey.h"
#include "settings/register.h"

#include <QGuiApplication>
#include <QIcon>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QQmlApplicationEngine>
#include <QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    // Answered before any window system is touched, so that it works over SSH.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--version") == 0) {
            std::printf("orv-tools %s\n", ORV_VERSION);
            return 0;
        }
    }

    QGuiApplication app(argc, argv);

    // A machine without a working OpenGL driver still gets a window: Qt Quick
    // then draws with its software renderer instead of aborting.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        QOpenGLContext probe;
        if (!probe.create())
            QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    }

    const Configuration config = Configuration::load();
    QCoreApplication::setOrganizationName(QStringLiteral("DIVEZ-IV"));
    QCoreApplication::setOrganizationDomain(config.organisationDomain());
    QCoreApplication::setApplicationName(QStringLiteral("ORV-Tools " ORV_VERSION));
    config.report();

    const QIcon icon(QStringLiteral(":/ORV_VL.ico"));
    QGuiApplication::setWindowIcon(icon);

    // Both core objects outlive the engine, which is destroyed first.
    auto *client = new HttpsClient(config.clientOptions());
    auto *reg = new Register(CipherKey::resolve(config.cipherKeyState(), config.cipherKey(), Register::settingsFolder(),
                                                config.sourcePath()));

    QQmlApplicationEngine engine;
    QmlSetup::publish(engine, client, reg);
    QmlSetup::registerTypes();
    return QmlSetup::run(engine, QUrl(QStringLiteral("qrc:/main.qml")));
}
