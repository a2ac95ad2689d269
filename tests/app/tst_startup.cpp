#include "app/qmlsetup.h"
#include "client/httpsclient.h"
#include "decoder/answerexplainer.h"
#include "settings/cipherkey.h"
#include "settings/register.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QtQml>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

// Start-up as main() runs it after the application object exists: the real
// objects published, the main window loaded, the event loop run.
class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowThatFailsToLoad_data();
    void windowThatFailsToLoad();
    void objectsSeenFromTheFirstEvaluation();
    void closingTheMainWindowEndsWithZero();
    void identityReadLaterReachesTheDecoder();

private:
    QUrl write(const QString &name, const QByteArray &qml);
    int runWindow(const QUrl &url);
    static bool anyWindowShown();

    QTemporaryDir m_dir;
    HttpsClient *m_client = nullptr;
    Register *m_reg = nullptr;
};

void tst_Startup::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Before the first QSettings, so that the store never sees the user's files.
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    m_client = new HttpsClient();
    m_reg = new Register(CipherKey::configured(0x1f2e3d4c));
}

void tst_Startup::cleanupTestCase()
{
    delete m_reg;
    delete m_client;
}

QUrl tst_Startup::write(const QString &name, const QByteArray &qml)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(qml) != qml.size())
        return QUrl();
    return QUrl::fromLocalFile(file.fileName());
}

int tst_Startup::runWindow(const QUrl &url)
{
    QQmlApplicationEngine engine;
    QmlSetup::publish(engine, m_client, m_reg);
    QmlSetup::registerTypes();
    return QmlSetup::run(engine, url);
}

bool tst_Startup::anyWindowShown()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [](QWindow *w) { return w->isVisible(); });
}

void tst_Startup::windowThatFailsToLoad_data()
{
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QString>("complaint");

    QTest::newRow("syntax error") << QByteArray("import QtQuick 2.5\nItem {\n") << QStringLiteral("Expected token");
    QTest::newRow("unknown type") << QByteArray("import QtQuick 2.5\nNoSuchWindow {}\n")
                                  << QStringLiteral("NoSuchWindow is not a type");
    QTest::newRow("missing file") << QByteArray() << QStringLiteral("No such file");
}

// Exit status -1, no window, and the engine's reason in the log.
void tst_Startup::windowThatFailsToLoad()
{
    QFETCH(QByteArray, qml);
    QFETCH(QString, complaint);

    const QUrl url = qml.isEmpty() ? QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("absent.qml")))
                                   : write(QStringLiteral("broken.qml"), qml);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(complaint)));
    QCOMPARE(runWindow(url), -1);
    QVERIFY(!anyWindowShown());
}

// Bindings evaluated while the window is created already see both objects.
void tst_Startup::objectsSeenFromTheFirstEvaluation()
{
    const QUrl url = write(QStringLiteral("probe.qml"), R"(
import QtQuick 2.5
import QtQuick.Window 2.2
Window {
    id: w
    visible: true
    property bool client: g_httpsClient !== null && typeof g_httpsClient.executeFunction === "function"
    property bool store: g_reg !== null && typeof g_reg.readActivationCode === "function"
    property int seen: -1
    Component.onCompleted: seen = (client ? 1 : 0) + (store ? 2 : 0)
    Timer { interval: 0; running: true; onTriggered: Qt.exit(10 + w.seen) }
}
)");
    QCOMPARE(runWindow(url), 13);
}

// The real main window loads without a QML complaint; closing it, the last
// window, ends the event loop with 0.
void tst_Startup::closingTheMainWindowEndsWithZero()
{
    QStringList complaints;
    static QStringList *sink = nullptr;
    sink = &complaints;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String("qrc:/")))
                sink->append(message);
        });

    QTimer::singleShot(0, [] {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible())
                window->close();
        }
    });
    const int status = runWindow(QUrl(QStringLiteral("qrc:/main.qml")));
    qInstallMessageHandler(previous);
    QCOMPARE(status, 0);
    QCOMPARE(complaints, QStringList());
}

QTEST_MAIN(tst_Startup)

// The window's start does not wait for the TLS library and the client key;
// when they are read, the decoder the pages use learns what was wrong.
void tst_Startup::identityReadLaterReachesTheDecoder()
{
    HttpsClient client;
    QQmlApplicationEngine engine;
    QmlSetup::publish(engine, &client, m_reg);
    QVERIFY(!client.identityPrepared());
    // The decoder the pages use is the module's singleton.
    auto *decoder = engine.singletonInstance<AnswerExplainer *>(qmlTypeId("OrvTools", 1, 0, "Decoder"));
    QVERIFY(decoder);
    QCOMPARE(decoder->context().identityProblem, QString());

    client.prepareIdentity();
    QVERIFY(client.identityPrepared());
    QCOMPARE(decoder->context().identityProblem, QStringLiteral("certificate-not-configured"));
    QCOMPARE(client.identityProblem(), QStringLiteral("certificate-not-configured"));
}

#include "tst_startup.moc"
