#include "app/program.h"

#include "app/qmlsetup.h"
#include "client/httpsclient.h"
#include "config/configuration.h"
#include "logview/logpaths.h"
#include "settings/cipherkey.h"
#include "settings/register.h"

#include <QApplication>
#include <QIcon>
#include <QOpenGLContext>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

namespace {

// What the first frame does not show waits for it: decoding the icon file's
// images and loading the TLS library with the client identity each take
// about as long as a bare window needs for its whole first frame.
void afterFirstFrame(QQuickWindow *window, HttpsClient *client)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [connection, client] {
        QObject::disconnect(*connection);
        // On the GUI thread, after the frame has been shown.
        QTimer::singleShot(0, client, [client] {
            QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/ORV_VL.ico")));
            client->prepareIdentity();
        });
    }, Qt::QueuedConnection);
}

} // namespace

int runProgram(int &argc, char **argv, const ProgramHooks &hooks)
{
    auto step = [&hooks](const char *name) {
        if (hooks.stepDone)
            hooks.stepDone(name);
    };

    // A QApplication, so that the save dialogs can fall back to the widgets one
    // where the desktop offers none of its own.
    QApplication app(argc, argv);
    step("application object");

    // A machine without a working OpenGL driver still gets a window: Qt Quick
    // then draws with its software renderer instead of aborting.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        QOpenGLContext probe;
        if (!probe.create())
            QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
        step("OpenGL probe");
    }

    const Configuration config = Configuration::load();
    QCoreApplication::setOrganizationName(QStringLiteral("DIVEZ-IV"));
    QCoreApplication::setOrganizationDomain(config.organisationDomain());
    QCoreApplication::setApplicationName(QStringLiteral("ORV-Tools " ORV_VERSION));
    config.report();
    QmlSetup::installTranslations(app);
    step("configuration, translations");

    // Both core objects outlive the engine, which is destroyed first.
    auto *client = new HttpsClient(config.clientOptions());
    step("command client");
    auto *reg = new Register(CipherKey::resolve(config.cipherKeyState(), config.cipherKey(), Register::settingsFolder(),
                                                config.sourcePath()));
    step("settings store");

    // Outlives the engine, like the two core objects.
    LogPaths logPaths(config.communicatorLog(), config.httpsServiceLog());
    QQmlApplicationEngine engine;
    QmlSetup::publish(engine, client, reg, config.sourcePath(), &logPaths);
    QmlSetup::registerTypes();
    step("QML engine");

    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, [&](QObject *object, const QUrl &) {
        auto *window = qobject_cast<QQuickWindow *>(object);
        if (!window)
            return;
        step("main window loaded");
        afterFirstFrame(window, client);
        if (hooks.windowMade)
            hooks.windowMade(window);
    });
    return QmlSetup::run(engine, QUrl(QStringLiteral("qrc:/main.qml")));
}
