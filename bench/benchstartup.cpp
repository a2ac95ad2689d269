#include "benchcommon.h"

#include "app/program.h"
#include "app/qmlsetup.h"

#include <QElapsedTimer>
#include <QGuiApplication>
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

void reportFirstFrame(QQuickWindow *window)
{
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
    QTimer::singleShot(30000, window, [] {
        std::fputs("orv-bench startup: no frame within 30 s\n", stderr);
        ::_exit(1);
    });
}

} // namespace

// Whole-window time to the first frame: --app runs the program itself
// (runProgram, as main() does), --bare only what any Qt Quick Controls 1
// program needs, --bare2 the same for Qt Quick Controls 2.
int runStartupBench(int argc, char **argv, const QStringList &args)
{
    g_clock.start();
    const bool app = args.contains(QLatin1String("--app"));
    const bool bare1 = args.contains(QLatin1String("--bare"));
    const bool bare2 = args.contains(QLatin1String("--bare2"));
    g_phases = args.contains(QLatin1String("--phases"));
    if (int(app) + int(bare1) + int(bare2) != 1) {
        std::fputs("orv-bench startup: give one of --app, --bare, --bare2\n", stderr);
        return 2;
    }

    if (app) {
        ProgramHooks hooks;
        hooks.stepDone = phase;
        hooks.windowMade = reportFirstFrame;
        const int status = runProgram(argc, argv, hooks);
        std::fputs("orv-bench startup: the main window did not load\n", stderr);
        return status == 0 ? 1 : status;
    }

    QGuiApplication application(argc, argv);
    phase("application object");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        QOpenGLContext probe;
        if (!probe.create())
            QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
        phase("OpenGL probe");
    }
    QQmlApplicationEngine engine;
    phase("QML engine");
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &application, [](QObject *object, const QUrl &) {
        phase("main window loaded");
        if (auto *window = qobject_cast<QQuickWindow *>(object))
            reportFirstFrame(window);
    });
    const int status = QmlSetup::run(engine, QUrl(bare2 ? QStringLiteral("qrc:/bench/bare2.qml")
                                                        : QStringLiteral("qrc:/bench/bare.qml")));
    std::fputs("orv-bench startup: the main window did not load\n", stderr);
    return status == 0 ? 1 : status;
}
