#include "app/qmlsetup.h"

#include "client/httpsclient.h"
#include "config/configuration.h"
#include "logview/fileio.h"
#include "logview/logmodel.h"
#include "logview/logpaths.h"
#include "selftest/selftestrunmodel.h"
#include "settings/register.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <qqml.h>

namespace QmlSetup {

void publish(QQmlEngine &engine, HttpsClient *client, Register *reg, LogPaths *logPaths)
{
    engine.rootContext()->setContextProperty(QStringLiteral("g_httpsClient"), client);
    engine.rootContext()->setContextProperty(QStringLiteral("g_reg"), reg);
    if (!logPaths) {
        const Configuration defaults;
        logPaths = new LogPaths(defaults.communicatorLog(), defaults.httpsServiceLog(), &engine);
    }
    engine.rootContext()->setContextProperty(QStringLiteral("g_logPaths"), logPaths);
}

void registerTypes()
{
    // Type registration is process-wide; harnesses may call this once per engine.
    static const bool registered = [] {
        qmlRegisterType<FileIO>("FileIO", 1, 0, "FileIO");
        qmlRegisterType<SelfTestRunModel>("OrvSelfTest", 1, 0, "SelfTestRun");
        qmlRegisterType<LogModel>("LogView", 1, 0, "LogModel");
        return true;
    }();
    Q_UNUSED(registered)
}

int run(QQmlApplicationEngine &engine, const QUrl &mainWindow)
{
    engine.load(mainWindow);
    if (engine.rootObjects().isEmpty())
        return -1;
    return QGuiApplication::exec();
}

} // namespace QmlSetup
