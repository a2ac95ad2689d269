#pragma once

#include <QString>

class HttpsClient;
class QCoreApplication;
class LogPaths;
class QQmlApplicationEngine;
class QQmlEngine;
class QUrl;
class Register;

/// The one place that makes the core visible to QML: the program's main()
/// and the Qt Quick test harness both call it, so tests see the real wiring.
namespace QmlSetup {

/// Publishes the client and the store as the context properties g_httpsClient
/// and g_reg, and makes for this engine the singletons of the module
/// "OrvTools" 1.0: TextExporter (copy and save answers), CnpjCheck (the
/// settings dialog's check), Decoder (answers explained with the client's
/// configuration), AppInfo (the version and configurationFile, the file that
/// was read, empty when none was found) and LogPaths (logPaths, or without it
/// the configuration's default paths, owned by the engine).
void publish(QQmlEngine &engine, HttpsClient *client, Register *reg, const QString &configurationFile = QString(),
             LogPaths *logPaths = nullptr);
/// Registers the module "OrvTools" 1.0 (the types FileIO, SelfTestRun and
/// LogModel, the singletons above and Theme) and "FileIO" 1.0 for the log
/// reader alone; before any QML loads.
void registerTypes();
/// Qt's own texts (standard buttons, dialogs) in Brazilian Portuguese, like
/// the program's, whatever the machine's language. Once per application;
/// the number of catalogues loaded (a missing one is logged, not fatal).
int installTranslations(QCoreApplication &app);
/// Loads the main window and runs the event loop: the loop's result, or -1
/// without running it when the window made no object (the engine has logged why).
int run(QQmlApplicationEngine &engine, const QUrl &mainWindow);

} // namespace QmlSetup
