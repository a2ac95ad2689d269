#pragma once

class HttpsClient;
class QQmlApplicationEngine;
class QQmlEngine;
class QUrl;
class Register;

/// The one place that makes the core visible to QML: the program's main()
/// and the Qt Quick test harness both call it, so tests see the real wiring.
namespace QmlSetup {

void publish(QQmlEngine &engine, HttpsClient *client, Register *reg);
/// Registers the QML types of the core ("FileIO" 1.0, "OrvSelfTest" 1.0);
/// before any QML loads.
void registerTypes();
/// Loads the main window and runs the event loop: the loop's result, or -1
/// without running it when the window made no object (the engine has logged why).
int run(QQmlApplicationEngine &engine, const QUrl &mainWindow);

} // namespace QmlSetup
