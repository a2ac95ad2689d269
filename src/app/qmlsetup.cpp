#include "app/qmlsetup.h"

#include "app/applicationinfo.h"
#include "app/cnpjcheck.h"
#include "app/textexporter.h"
#include "client/httpsclient.h"
#include "decoder/answerexplainer.h"
#include "config/configuration.h"
#include "logview/fileio.h"
#include "logview/logmodel.h"
#include "logview/logpaths.h"
#include "selftest/selftestrunmodel.h"
#include "settings/register.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTranslator>
#include <qqml.h>

Q_LOGGING_CATEGORY(lcApp, "orv.app")

namespace QmlSetup {

void publish(QQmlEngine &engine, HttpsClient *client, Register *reg, const QString &configurationFile,
             LogPaths *logPaths)
{
    QQmlContext *root = engine.rootContext();
    root->setContextProperty(QStringLiteral("g_httpsClient"), client);
    root->setContextProperty(QStringLiteral("g_reg"), reg);
    // Stateless helpers: they live as long as the engine that shows them.
    root->setContextProperty(QStringLiteral("g_textExporter"), new TextExporter(&engine));
    root->setContextProperty(QStringLiteral("g_appInfo"), new ApplicationInfo(configurationFile, &engine));
    root->setContextProperty(QStringLiteral("g_cnpjCheck"), new CnpjCheck(&engine));
    // Answers explained with what the client knows: its port, servers and identity problems.
    auto *decoder = new AnswerExplainer(&engine);
    if (client && !client->identityPrepared()) {
        // The identity is read after the window's first frame, or by the first command,
        // before any answer is explained.
        decoder->setContext(DecoderContext::fromOptions(client->options(), QString()));
        QObject::connect(client, &HttpsClient::identityReady, decoder, [decoder, client] {
            DecoderContext context = decoder->context();
            context.identityProblem = client->identityProblem();
            decoder->setContext(context);
        });
    } else {
        decoder->setContext(DecoderContext::fromOptions(client ? client->options() : ClientOptions(),
                                                        client ? client->identityProblem() : QString()));
    }
    root->setContextProperty(QStringLiteral("g_decoder"), decoder);
    if (!logPaths) {
        const Configuration defaults;
        logPaths = new LogPaths(defaults.communicatorLog(), defaults.httpsServiceLog(), &engine);
    }
    root->setContextProperty(QStringLiteral("g_logPaths"), logPaths);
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

int installTranslations(QCoreApplication &app)
{
    // Debian's packaged translations of Qt itself (qttranslations5-l10n).
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    const QLocale portuguese(QLocale::Portuguese, QLocale::Brazil);
    int loaded = 0;
    for (const char *catalogue : {"qtbase", "qtdeclarative", "qtquickcontrols"}) {
        auto *translator = new QTranslator(&app);
        if (translator->load(portuguese, QLatin1String(catalogue), QStringLiteral("_"), folder)
            && QCoreApplication::installTranslator(translator)) {
            ++loaded;
        } else {
            qCWarning(lcApp) << "Qt's Portuguese texts" << catalogue << "not found in" << folder
                             << "(install qttranslations5-l10n); those stay in English";
            delete translator;
        }
    }
    return loaded;
}

int run(QQmlApplicationEngine &engine, const QUrl &mainWindow)
{
    engine.load(mainWindow);
    if (engine.rootObjects().isEmpty())
        return -1;
    return QGuiApplication::exec();
}

} // namespace QmlSetup
