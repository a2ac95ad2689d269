#include "app/qmlsetup.h"
#include "client/httpsclient.h"
#include "settings/cipherkey.h"
#include "settings/register.h"
#include "testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QtQuickTest>

// What the end-to-end test needs to know of the simulator.
class DriverProbe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool listening READ listening CONSTANT)

public:
    DriverProbe(DriverSimulator *simulator, HttpsClient *client, QObject *parent = nullptr)
        : QObject(parent), m_simulator(simulator), m_client(client)
    {
    }

    /// The engine of the test file now running, on which setTimeLimit() publishes.
    void setEngine(QQmlEngine *engine) { m_engine = engine; }

    bool listening() const { return m_simulator->port() != 0; }
    Q_INVOKABLE QStringList receivedCodes() const
    {
        QStringList codes;
        const QList<ReceivedRequest> received = m_simulator->received();
        for (const ReceivedRequest &request : received)
            codes << request.json.value(QStringLiteral("Code")).toString();
        return codes;
    }
    Q_INVOKABLE QJsonObject lastRequest() const
    {
        const QList<ReceivedRequest> received = m_simulator->received();
        return received.isEmpty() ? QJsonObject() : received.last().json;
    }
    Q_INVOKABLE void clearReceived() { m_simulator->clearReceived(); }

    /// Plays a fault for one code; kind is a SimulatedFault::Kind name ("HttpStatus", "RawBody", ...).
    Q_INVOKABLE void setFault(const QString &code, const QString &kind, int status, const QString &body,
                              int delayMs)
    {
        static const QHash<QString, SimulatedFault::Kind> kinds{
            {QStringLiteral("None"), SimulatedFault::None},
            {QStringLiteral("HttpStatus"), SimulatedFault::HttpStatus},
            {QStringLiteral("RawBody"), SimulatedFault::RawBody},
            {QStringLiteral("CloseWithoutAnswer"), SimulatedFault::CloseWithoutAnswer},
            {QStringLiteral("NeverAnswer"), SimulatedFault::NeverAnswer},
            {QStringLiteral("CloseMidBody"), SimulatedFault::CloseMidBody}};
        SimulatedFault fault;
        fault.kind = kinds.value(kind, SimulatedFault::None);
        fault.httpStatus = status;
        // QML strings cannot hold a zero byte conveniently: "\\0" stands for one.
        fault.body = body.toUtf8().replace("\\0", QByteArray(1, '\0'));
        fault.delayMs = delayMs;
        m_simulator->setFault(code, fault);
    }
    Q_INVOKABLE void clearFaults() { m_simulator->clearFaults(); }
    /// Publishes as g_httpsClient a client whose limit for code is ms, the
    /// others as the harness's own client has them. One client per such
    /// setting, made when first asked for and kept to the end, so that a late
    /// answer still reaches the client that sent the request.
    Q_INVOKABLE void setTimeLimit(const QString &code, int ms)
    {
        HttpsClient *client = m_client;
        if (m_client->timeLimit(code) != ms) {
            const QString key = code + QLatin1Char('=') + QString::number(ms);
            client = m_limited.value(key);
            if (!client) {
                ClientOptions options = m_client->options();
                options.timeLimits.insert(code, ms);
                client = new HttpsClient(options, this);
                m_limited.insert(key, client);
            }
        }
        if (m_engine)
            m_engine->rootContext()->setContextProperty(QStringLiteral("g_httpsClient"), client);
    }

private:
    DriverSimulator *m_simulator;
    HttpsClient *m_client;
    QHash<QString, HttpsClient *> m_limited;
    QPointer<QQmlEngine> m_engine;
};

// Lets a test start from a store with nothing in it.
class SettingsProbe : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void clear()
    {
        QSettings settings(QStringLiteral("DIVEZ-IV"), QStringLiteral("ORV-TOOLS"));
        settings.clear();
        settings.sync();
    }
};

// What a page left outside the program: the clipboard and saved files.
class DeskProbe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString folder READ folder CONSTANT)
    Q_PROPERTY(QString configurationFile READ configurationFile CONSTANT)

public:
    using QObject::QObject;

    /// A temporary folder for files the tests save.
    QString folder() const { return m_folder.path(); }
    /// The configuration file the harness tells the about dialog of (it need not exist).
    QString configurationFile() const { return m_folder.path() + QStringLiteral("/orv-tools.ini"); }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void setClipboardText(const QString &text) { QGuiApplication::clipboard()->setText(text); }
    /// The file's bytes as UTF-8 text; null when it cannot be read.
    Q_INVOKABLE QString readFile(const QString &path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }
    Q_INVOKABLE bool exists(const QString &path) const { return QFile::exists(path); }

private:
    QTemporaryDir m_folder;
};

// Publishes the program's real objects on every test engine, as main() does.
// The client talks to a driver simulator on a port the system picks; the
// settings live in a temporary configuration folder.
class Setup : public QObject
{
    Q_OBJECT

public:
    Setup()
    {
        // Before the application exists, so that QSettings never sees the user's folder.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        // The offscreen platform offers no OpenGL; the software renderer draws the same scene.
        QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    }

public slots:
    void applicationAvailable()
    {
        // The identity main() gives; Qt's file dialog keeps its own settings under it.
        QCoreApplication::setOrganizationName(QStringLiteral("DIVEZ-IV"));
        QCoreApplication::setApplicationName(QStringLiteral("ORV-Tools " ORV_VERSION));
        m_simulator = new DriverSimulator;
        if (!m_simulator->start(TestSupport::simulatorIdentity()))
            qWarning("driver simulator did not start: %s", qPrintable(m_simulator->errorString()));
        m_client = new HttpsClient(TestSupport::clientOptions(m_simulator->port()));
        m_probe = new DriverProbe(m_simulator, m_client);
        m_reg = new Register(CipherKey::configured(0x2b7e1516));
        m_desk = new DeskProbe;
        QmlSetup::installTranslations(*QCoreApplication::instance());
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QmlSetup::publish(*engine, m_client, m_reg, m_desk->configurationFile());
        QmlSetup::registerTypes();
        engine->rootContext()->setContextProperty(QStringLiteral("g_testDriver"), m_probe);
        m_probe->setEngine(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("g_testSettings"), &m_settings);
        engine->rootContext()->setContextProperty(QStringLiteral("g_testDesk"), m_desk);
    }

    void cleanupTestCase()
    {
        delete m_desk;
        delete m_reg;
        delete m_probe;
        delete m_client;
        delete m_simulator;
    }

private:
    QTemporaryDir m_config;
    DriverSimulator *m_simulator = nullptr;
    HttpsClient *m_client = nullptr;
    DriverProbe *m_probe = nullptr;
    Register *m_reg = nullptr;
    DeskProbe *m_desk = nullptr;
    SettingsProbe m_settings;
};

// A QApplication, as the program has: the save dialogs fall back to the widgets one.
int main(int argc, char **argv)
{
    Setup setup;
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return quick_test_main_with_setup(argc, argv, "tst_qml_mainwindow", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "tst_mainwindow.moc"
