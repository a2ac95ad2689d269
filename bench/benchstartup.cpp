#include "benchcommon.h"

#include "config/configuration.h"
#include "app/qmlsetup.h"
#include "client/httpsclient.h"
#include "settings/cipherkey.h"
#include "settings/register.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QIcon>
#include <QOpenGLContext>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// Started before anything else of the sub-command, so close to main()'s start.
QElapsedTimer g_clock;
bool g_phases = false;

void phase(const char *name)
{
    if (g_phases)
        std::fprintf(stderr, "%8.2f ms  %s\n", g_clock.nsecsElapsed() / 1e6, name);
}

} // namespace

// The same steps, in the same order, as main() of orv-tools; --bare keeps only
// what any Qt Quick Controls 1 program needs.
int runStartupBench(int argc, char **argv, const QStringList &args)
{
    g_clock.start();
    const bool app = args.contains(QLatin1String("--app"));
    const bool bare = args.contains(QLatin1String("--bare"));
    g_phases = args.contains(QLatin1String("--phases"));
    if (app == bare) {
        std::fputs("orv-bench startup: give --app or --bare\n", stderr);
        return 2;
    }

    QGuiApplication application(argc, argv);
    phase("application object");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        QOpenGLContext probe;
        if (!probe.create())
            QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        phase("OpenGL probe");
    }

    HttpsClient *client = nullptr;
    Register *reg = nullptr;
    if (app) {
        const Configuration config = Configuration::load();
        QCoreApplication::setOrganizationName(QStringLiteral("DIVEZ-IV"));
        QCoreApplication::setOrganizationDomain(config.organisationDomain());
        QCoreApplication::setApplicationName(QStringLiteral("ORV-Tools 2.0.2"));
        config.report();
        phase("configuration");

        const QIcon icon(QStringLiteral(":/ORV_VL.ico"));
        QGuiApplication::setWindowIcon(icon);
        phase("window icon");

        client = new HttpsClient(config.clientOptions());
        phase("command client (identity, CA store)");
        reg = new Register(CipherKey::resolve(config.cipherKeyState(), config.cipherKey(),
                                              Register::settingsFolder(), config.sourcePath()));
        phase("settings store");
    }

    QQmlApplicationEngine engine;
    if (app) {
        QmlSetup::publish(engine, client, reg);
        QmlSetup::registerTypes();
    }
    phase("QML engine");

    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &application, [](QObject *object, const QUrl &) {
        phase("main window loaded");
        auto *window = qobject_cast<QQuickWindow *>(object);
        if (!window)
            return;
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
            phase("first frame");
            // CPU time of the whole process, from exec on: steadier than wall time on a busy machine.
            timespec cpu = {};
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            std::printf("first-frame ms=%.2f cpu_ms=%.2f\n", g_clock.nsecsElapsed() / 1e6,
                        cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6);
            std::fflush(stdout);
            std::fflush(stderr);
            // Tearing down is not start-up: leave at once, as a timed process should.
            ::_exit(0);
        });
    });
    QTimer::singleShot(30000, &application, [] {
        std::fputs("orv-bench startup: no frame within 30 s\n", stderr);
        ::_exit(1);
    });
    // The very function main() ends with: load the window, run the event loop.
    const int status = QmlSetup::run(engine, QUrl(app ? QStringLiteral("qrc:/main.qml")
                                                      : QStringLiteral("qrc:/bench/bare.qml")));
    std::fputs("orv-bench startup: the main window did not load\n", stderr);
    return status == 0 ? 1 : status;
}
