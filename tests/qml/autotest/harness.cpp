#include "minihttpserver.h"
#include "sntpresponder.h"

#include "app/qmlsetup.h"
#include "client/httpsclient.h"
#include "settings/register.h"
#include "driversimulator.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QtQuickTest>

namespace {

// What the page writes with console.log, for the tests to read back.
QStringList g_pageMessages;
QtMessageHandler g_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && qstrcmp(context.category, "qml") == 0)
        g_pageMessages.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QString loopback(quint16 port)
{
    return QStringLiteral("127.0.0.1:") + QString::number(port);
}

} // namespace

/// The world around the page for the end-to-end run: the driver simulator and
/// loopback stand-ins for the four servers, which the real client is aimed at.
class TestRig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready CONSTANT)
    Q_PROPERTY(QString problem READ problem CONSTANT)

public:
    explicit TestRig(QObject *parent = nullptr)
        : QObject(parent)
    {
        // The web service presents a certificate that the system does not trust.
        m_webService.useTls(TestSupport::simulatorIdentity());
        m_integratorApi.setAnswer(200, "<html><body>API</body></html>");
        m_blobStorage.setAnswer(404, "BlobNotFound");

        if (!m_simulator.start(TestSupport::simulatorIdentity()))
            m_problem = QStringLiteral("driver simulator: ") + m_simulator.errorString();
        else if (!m_webService.listen(QHostAddress::LocalHost) || !m_integratorApi.listen(QHostAddress::LocalHost)
                 || !m_blobStorage.listen(QHostAddress::LocalHost) || !m_ntpServer.start())
            m_problem = QStringLiteral("a loopback stand-in could not listen");
    }

    /// Aimed at the stand-ins. No command may hold the run for its real limit
    /// of minutes; TesteFimAFim is answered only after its time-out (see
    /// delayDriverAnswer), while the next item, AtualizarSoftwareSAT, waits
    /// for an answer that never comes.
    ClientOptions clientOptions() const
    {
        ClientOptions options = TestSupport::clientOptions(m_simulator.port());
        for (auto it = options.timeLimits.begin(); it != options.timeLimits.end(); ++it) {
            if (!it.key().startsWith(QLatin1String("Service")))
                it.value() = 5000;
        }
        options.timeLimits.insert(QStringLiteral("TesteFimAFim"), 300);
        options.timeLimits.insert(QStringLiteral("AtualizarSoftwareSAT"), 3000);
        options.webService = loopback(m_webService.serverPort());
        options.ntpServer = loopback(m_ntpServer.port());
        options.integratorApi = loopback(m_integratorApi.serverPort());
        options.blobStorage = loopback(m_blobStorage.serverPort());
        return options;
    }

    bool ready() const { return m_problem.isEmpty(); }
    QString problem() const { return m_problem; }

    /// The driver answers code only after delayMs; a negative delay: never.
    Q_INVOKABLE void delayDriverAnswer(const QString &code, int delayMs)
    {
        SimulatedFault fault;
        fault.kind = delayMs < 0 ? SimulatedFault::NeverAnswer : SimulatedFault::None;
        fault.delayMs = qMax(delayMs, 0);
        m_simulator.setFault(code, fault);
    }

    Q_INVOKABLE QStringList driverCodesReceived() const
    {
        QStringList codes;
        const QList<ReceivedRequest> requests = m_simulator.received();
        for (const ReceivedRequest &request : requests)
            codes.append(request.json.value(QStringLiteral("Code")).toString());
        return codes;
    }

    /// How often each server stand-in was reached, by the probe code that reaches it.
    Q_INVOKABLE int probeHits(const QString &code) const
    {
        if (code == QLatin1String("ServiceDazirVL"))
            return m_webService.connections();
        if (code == QLatin1String("ServiceNTP"))
            return m_ntpServer.requests().size();
        if (code == QLatin1String("ServiceAPII"))
            return m_integratorApi.received().size();
        if (code == QLatin1String("ServiceBLOB"))
            return m_blobStorage.received().size();
        return -1;
    }

    /// A path in a folder of this run's own, removed at the end.
    Q_INVOKABLE QString tempPath(const QString &name) const { return m_files.filePath(name); }
    Q_INVOKABLE QString readFile(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    /// The file's permission bits as ls shows them for the owner, group, others ("rw-------").
    Q_INVOKABLE QString permissions(const QString &path) const
    {
        const QFileDevice::Permissions p = QFileInfo(path).permissions();
        const auto bit = [&](QFileDevice::Permission flag, char c) { return p & flag ? QLatin1Char(c) : QLatin1Char('-'); };
        return QString() + bit(QFileDevice::ReadUser, 'r') + bit(QFileDevice::WriteUser, 'w') + bit(QFileDevice::ExeUser, 'x')
               + bit(QFileDevice::ReadGroup, 'r') + bit(QFileDevice::WriteGroup, 'w') + bit(QFileDevice::ExeGroup, 'x')
               + bit(QFileDevice::ReadOther, 'r') + bit(QFileDevice::WriteOther, 'w') + bit(QFileDevice::ExeOther, 'x');
    }

    Q_INVOKABLE QStringList pageMessages() const { return g_pageMessages; }
    /// Starts the record afresh. The test logger installs its own message
    /// handler, which passes nothing on, at the start of every test case, so
    /// ours goes in front of it again here.
    Q_INVOKABLE void recordPageMessages()
    {
        g_pageMessages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
        if (previous != recordMessage)
            g_previousHandler = previous;
    }

private:
    DriverSimulator m_simulator;
    MiniHttpServer m_webService;
    MiniHttpServer m_integratorApi;
    MiniHttpServer m_blobStorage;
    SntpResponder m_ntpServer;
    QTemporaryDir m_files;
    QString m_problem;
};

class Setup : public QObject
{
    Q_OBJECT

public:
    Setup()
    {
        // Test machines have no OpenGL; the software renderer draws the same scene.
        QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    }

public slots:
    void applicationAvailable()
    {
        // The page never touches the settings; the store is published as main()
        // does, kept away from the user's own files all the same.
        QStandardPaths::setTestModeEnabled(true);
        m_rig = new TestRig;
        m_client = new HttpsClient(m_rig->clientOptions());
        m_register = new Register;
    }

    // Called once per test file, each with a fresh engine.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QmlSetup::publish(*engine, m_client, m_register);
        QmlSetup::registerTypes();
        engine->rootContext()->setContextProperty(QStringLiteral("g_testRig"), m_rig);
    }

    void cleanupTestCase()
    {
        delete m_register;
        m_register = nullptr;
        delete m_client;
        m_client = nullptr;
        delete m_rig;
        m_rig = nullptr;
    }

private:
    TestRig *m_rig = nullptr;
    HttpsClient *m_client = nullptr;
    Register *m_register = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_autotest, Setup)

#include "harness.moc"
