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

/// Publishes the client and the store (g_httpsClient, g_reg), and beside them
/// what the pages use to show and keep answers (g_textExporter), the CNPJ
/// check of the settings dialog (g_cnpjCheck), the answer decoder
/// (g_decoder, with the client's configuration), the about dialog's facts
/// (g_appInfo: the version and configurationFile, the file that was read,
/// empty when none was found) and the log pages' paths (g_logPaths: logPaths,
/// or without it the configuration's default paths, owned by the engine).
void publish(QQmlEngine &engine, HttpsClient *client, Register *reg, const QString &configurationFile = QString(),
             LogPaths *logPaths = nullptr);
/// Registers the QML types of the core ("FileIO" 1.0, "OrvSelfTest" 1.0,
/// "LogView" 1.0); before any QML loads.
void registerTypes();
/// Qt's own texts (standard buttons, dialogs) in Brazilian Portuguese, like
/// the program's, whatever the machine's language. Once per application;
/// the number of catalogues loaded (a missing one is logged, not fatal).
int installTranslations(QCoreApplication &app);
/// Loads the main window and runs the event loop: the loop's result, or -1
/// without running it when the window made no object (the engine has logged why).
int run(QQmlApplicationEngine &engine, const QUrl &mainWindow);

} // namespace QmlSetup
