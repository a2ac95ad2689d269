#pragma once

class HttpsClient;
class LogPaths;
class QQmlApplicationEngine;
class QQmlEngine;
class QUrl;
class Register;

/// The one place that makes the core visible to QML: the program's main()
/// and the Qt Quick test harness both call it, so tests see the real wiring.
namespace QmlSetup {

/// Also publishes logPaths as g_logPaths; without it, the configuration's
/// default paths (owned by the engine).
void publish(QQmlEngine &engine, HttpsClient *client, Register *reg, LogPaths *logPaths = nullptr);
/// Registers the QML types of the core ("FileIO" 1.0, "OrvSelfTest" 1.0,
/// "LogView" 1.0); before any QML loads.
void registerTypes();
/// Loads the main window and runs the event loop: the loop's result, or -1
/// without running it when the window made no object (the engine has logged why).
int run(QQmlApplicationEngine &engine, const QUrl &mainWindow);

} // namespace QmlSetup
