/*
 * Joins the C++ objects to a QML engine and runs the main window. publish stores the objects on
 * one engine, as context properties or as dynamic properties of the engine itself; registerTypes
 * declares the QML types once per process, and its singleton providers look the stored objects up
 * in whichever engine asks. Both must therefore have run before run loads QML that uses them.
 */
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
#include <QUrl>
#include <QVariant>
#include <qqml.h>

Q_LOGGING_CATEGORY(lcApp, "orv.app")

namespace {

const char *const moduleUri = "OrvTools";

// Each engine has its own objects (the tests make one engine per file), kept
// as properties of the engine and handed out by the singleton providers.
QByteArray singletonKey(const char *name)
{
    // The prefix keeps these keys apart from the engine's other properties: "AppInfo" becomes
    // "orv.singleton.AppInfo".
    return QByteArray("orv.singleton.") + name;
}

void setSingleton(QQmlEngine &engine, const char *name, QObject *object)
{
    // The property holds a bare pointer and owns nothing, so the object must live as long as QML
    // can ask for it.
    engine.setProperty(singletonKey(name).constData(), QVariant::fromValue(object));
}

// The name is a template argument because registration takes a callback without user data: each
// name gets its own function. It must equal the name given to setSingleton, or the lookup yields
// null.
template<const char *Name>
QObject *provideSingleton(QQmlEngine *engine, QJSEngine *)
{
    auto *object = engine->property(singletonKey(Name).constData()).value<QObject *>();
    // Without CppOwnership the engine would delete the object it is handed, which would be fatal
    // for a LogPaths on the caller's stack.
    if (!object)
        qCWarning(lcApp) << "QML asked for" << Name << "before QmlSetup::publish made it";
    else
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

// Names with linkage, for the template argument.
extern const char textExporterName[] = "TextExporter";
extern const char appInfoName[] = "AppInfo";
extern const char cnpjCheckName[] = "CnpjCheck";
extern const char decoderName[] = "Decoder";
extern const char logPathsName[] = "LogPaths";

} // namespace

namespace QmlSetup {

void publish(QQmlEngine &engine, HttpsClient *client, Register *reg, const QString &configurationFile,
             LogPaths *logPaths)
{
    QQmlContext *root = engine.rootContext();
    // Context properties take no ownership: client and reg stay the caller's and must outlive the
    // engine's use of them.
    root->setContextProperty(QStringLiteral("g_httpsClient"), client);
    root->setContextProperty(QStringLiteral("g_reg"), reg);
    // Helpers: they live as long as the engine that shows them.
    setSingleton(engine, "TextExporter", new TextExporter(&engine));
    setSingleton(engine, "AppInfo", new ApplicationInfo(configurationFile, &engine));
    setSingleton(engine, "CnpjCheck", new CnpjCheck(&engine));
    // Answers explained with what the client knows: its port, servers and identity problems.
    auto *decoder = new AnswerExplainer(&engine);
    if (client && !client->identityPrepared()) {
        // The identity is read after the window's first frame, or by the first command,
        // before any answer is explained.
        decoder->setContext(DecoderContext::fromOptions(client->options(), QString()));
        // With decoder as the receiver, the connection ends when the engine deletes it, even if
        // the client lives on. Only identityProblem changes; the rest of the context is kept.
        QObject::connect(client, &HttpsClient::identityReady, decoder, [decoder, client] {
            DecoderContext context = decoder->context();
            context.identityProblem = client->identityProblem();
            decoder->setContext(context);
        });
    } else {
        decoder->setContext(DecoderContext::fromOptions(client ? client->options() : ClientOptions(),
                                                        client ? client->identityProblem() : QString()));
    }
    setSingleton(engine, "Decoder", decoder);
    // A caller without paths gets those of a default Configuration, in an object owned by the
    // engine.
    if (!logPaths) {
        const Configuration defaults;
        logPaths = new LogPaths(defaults.communicatorLog(), defaults.httpsServiceLog(), &engine);
    }
    setSingleton(engine, "LogPaths", logPaths);
}

void registerTypes()
{
    // Type registration is process-wide; harnesses may call this once per engine.
    static const bool registered = [] {
        // FileIO is registered under two modules, so QML importing either one finds it.
        qmlRegisterType<FileIO>("FileIO", 1, 0, "FileIO");
        qmlRegisterType<FileIO>(moduleUri, 1, 0, "FileIO");
        qmlRegisterType<SelfTestRunModel>(moduleUri, 1, 0, "SelfTestRun");
        qmlRegisterType<LogModel>(moduleUri, 1, 0, "LogModel");
        qmlRegisterSingletonType<TextExporter>(moduleUri, 1, 0, textExporterName, provideSingleton<textExporterName>);
        qmlRegisterSingletonType<ApplicationInfo>(moduleUri, 1, 0, appInfoName, provideSingleton<appInfoName>);
        qmlRegisterSingletonType<CnpjCheck>(moduleUri, 1, 0, cnpjCheckName, provideSingleton<cnpjCheckName>);
        qmlRegisterSingletonType<AnswerExplainer>(moduleUri, 1, 0, decoderName, provideSingleton<decoderName>);
        qmlRegisterSingletonType<LogPaths>(moduleUri, 1, 0, logPathsName, provideSingleton<logPathsName>);
        // Theme needs no provider: each engine creates its own from the QML file.
        qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Theme.qml")), moduleUri, 1, 0, "Theme");
        return true;
    }();
    Q_UNUSED(registered)
}

int installTranslations(QCoreApplication &app)
{
    // Debian's packaged translations of Qt itself (qttranslations5-l10n).
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    const QLocale portuguese(QLocale::Portuguese, QLocale::Brazil);
    int loaded = 0;
    for (const char *catalogue : {"qtbase", "qtdeclarative", "qtquickcontrols2"}) {
        auto *translator = new QTranslator(&app);
        // load tries the full locale before the bare language, so qtbase_pt_BR comes before
        // qtbase_pt. A missing catalogue is not fatal: it only lowers the returned count, 3 at
        // best.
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
    // A qrc or local file loads synchronously, so an empty list here means that the window failed,
    // and the event loop is never entered.
    if (engine.rootObjects().isEmpty())
        return -1;
    return QGuiApplication::exec();
}

} // namespace QmlSetup
