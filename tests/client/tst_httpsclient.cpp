/*
 * Runs HttpsClient against a DriverSimulator on this machine and checks both ends: the results the
 * client reports and the requests the simulator received. init() starts a new simulator for each
 * test and cleanup() deletes it, so requests, faults and handshake counts do not carry over. A
 * test sets its faults first, then makes a client for the simulator's port, ties a Recorder to it
 * before sending, and waits for a number of results. The time-out tests depend on the order of
 * results as well as on their content.
 */
#include "client/httpsclient.h"
#include "driversimulator.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QtTest>

namespace {

// Results as the pages see them, with the session each one names.
struct Result
{
    // True for a result from completed(), false for one from error().
    bool completed = false;
    QJsonObject object;
    int session = 0;
};

// Collects the results of both signals in one list, in order of arrival. The handlers keep the
// recorder's address, so it must stay in place while the client can still emit. It has to be made
// before executeFunction() is called, or early results could be missed.
class Recorder
{
public:
    explicit Recorder(HttpsClient &client)
    {
        QObject::connect(&client, &HttpsClient::completed, &client, [this, &client](const QJsonObject &o) {
            // The session is asked for while the signal is being delivered, so that it belongs to
            // this result and not to a later one.
            results.append(Result{true, o, client.resultSession()});
        });
        QObject::connect(&client, &HttpsClient::error, &client, [this, &client](const QJsonObject &o) {
            results.append(Result{false, o, client.resultSession()});
        });
    }
    // count is the total since the recorder was made, not the number of new results. Events are
    // processed while waiting; false means that ms ran out first. It returns as soon as count is
    // reached, so it does not show that nothing more will come.
    bool waitFor(int count, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return results.size() >= count; }, ms);
    }
    QList<Result> results;
};

// Global because a Qt message handler is a plain function and cannot carry an object along.
QStringList g_log;

// While installed it takes the place of Qt's own output, so messages are kept here and not
// printed.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log.append(message);
}

// The smallest command a test can send; the client adds NumSessao by itself.
QJsonObject request(const char *code)
{
    return QJsonObject{{QStringLiteral("Code"), QLatin1String(code)}};
}

// Port 0 lets the system choose a free port. Once the server is closed nothing listens there,
// which is what connectionRefused() needs.
quint16 unusedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort(); // closed again when s goes
}

} // namespace

class tst_HttpsClient : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase() runs once; init() and cleanup() run around each test function, and around
    // each row of catalogue().
    void initTestCase();
    void init();
    void cleanup();

    void catalogue_data();
    void catalogue();
    void limitsFromOptions();
    void sessionNumbers();
    void requestOnTheWire();
    void secretsStayOutOfTheLog();
    void connectionRefused();
    void untrustedClientCertificate();
    void wrongPassphrase();
    void timeout();
    void lateReplyDoesNotStopNewerTimer();
    void uncataloguedCodeTimesOutAtOnce();
    void twoCommandsWithoutWaiting();

private:
    // Owned by this class from init() to cleanup(), null in between.
    DriverSimulator *m_sim = nullptr;
};

void tst_HttpsClient::initTestCase()
{
    // Turns on the debug output too. secretsStayOutOfTheLog() needs it: messages that are filtered
    // out would not reach the handler.
    QLoggingCategory::setFilterRules(QStringLiteral("orv.*=true"));
}

void tst_HttpsClient::init()
{
    // The start comes before g_log is cleared, so a test begins with an empty log.
    m_sim = new DriverSimulator;
    QVERIFY2(m_sim->start(TestSupport::simulatorIdentity()), qPrintable(m_sim->errorString()));
    g_log.clear();
}

void tst_HttpsClient::cleanup()
{
    // Needed for a check that fails inside secretsStayOutOfTheLog(): it returns at once and skips
    // the reset at the end of that test, which would leave captureLog() installed for the tests
    // behind it.
    qInstallMessageHandler(nullptr);
    delete m_sim;
    m_sim = nullptr;
}

// Limits come from one member per row; shared members give equal limits.
void tst_HttpsClient::catalogue_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("limit");
    const QList<QPair<const char *, int>> rows = {
        {"AtivarSAT", 300000}, {"ComunicarCertificadoICPBRASIL", 300000}, {"EnviarDadosVenda", 10000},
        {"CancelarUltimaVenda", 5000}, {"ConsultarSAT", 4000}, {"TesteFimAFim", 300000},
        {"ConsultarStatusOperacional", 20000}, {"ConsultarStatusOperacionalORV", 20000},
        {"ConsultarNumeroSessao", 20000}, {"ConfigurarInterfaceDeRede", 20000},
        {"ConfigurarInterfaceDeRedeORV", 20000}, {"AssociarAssinatura", 900000},
        {"AtualizarSoftwareSAT", 1800000}, {"ExtrairLogs", 20000}, {"BloquearSAT", 300000},
        {"DesbloquearSAT", 300000}, {"TrocarCodigoDeAtivacao", 20000}, {"EnviarStatusAC", 5000},
        {"ServiceDazirVL", 5000}, {"ServiceNTP", 5000}, {"ServiceAPII", 5000}, {"ServiceBLOB", 5000},
        {"ServiceLocal", 5000},
        // unknown and case variants are not in the table
        {"consultarSAT", 0}, {"CONSULTARSAT", 0}, {"Bogus", 0}, {"", 0}};
    // The empty code gets a row name that can be seen in the output.
    for (const auto &r : rows)
        QTest::newRow(r.first[0] ? r.first : "empty") << QString::fromLatin1(r.first) << r.second;
}

void tst_HttpsClient::catalogue()
{
    QFETCH(QString, code);
    QFETCH(int, limit);
    HttpsClient client;
    QCOMPARE(client.timeLimit(code), limit);
}

// The options' table is the catalogue: a code given there takes its limit,
// the others keep theirs, and a code taken out has none.
void tst_HttpsClient::limitsFromOptions()
{
    // Default options already hold the whole table, which is why remove() has something to take
    // out and AtivarSAT keeps its 300000.
    ClientOptions options;
    options.timeLimits.insert(QStringLiteral("ConsultarSAT"), 123);
    options.timeLimits.insert(QStringLiteral("Novo"), 7);
    options.timeLimits.remove(QStringLiteral("ExtrairLogs"));
    HttpsClient client(options);
    QCOMPARE(client.timeLimit(QStringLiteral("ConsultarSAT")), 123);
    QCOMPARE(client.timeLimit(QStringLiteral("Novo")), 7);
    QCOMPARE(client.timeLimit(QStringLiteral("ExtrairLogs")), 0);
    QCOMPARE(client.timeLimit(QStringLiteral("AtivarSAT")), 300000);
}

// NumSessao starts at 2, rises by one per call, and replaces the page's own.
void tst_HttpsClient::sessionNumbers()
{
    HttpsClient client(TestSupport::clientOptions(m_sim->port()));
    Recorder rec(client);

    // The number is returned by the call itself, before the result is there, so a caller can match
    // the two.
    QCOMPARE(client.executeFunction(request("ConsultarSAT")), 2);
    QVERIFY(rec.waitFor(1));
    QJsonObject withOwn = request("ConsultarSAT");
    // The 99 must not reach the driver: the request goes out with 3, the next number of this
    // client.
    withOwn.insert(QStringLiteral("NumSessao"), 99);
    QCOMPARE(client.executeFunction(withOwn), 3);
    QVERIFY(rec.waitFor(2));

    const QList<ReceivedRequest> got = m_sim->received();
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(0).json.value(QStringLiteral("NumSessao")).toInt(), 2);
    QCOMPARE(got.at(1).json.value(QStringLiteral("NumSessao")).toInt(), 3);
    QCOMPARE(rec.results.at(0).session, 2);
    QCOMPARE(rec.results.at(1).session, 3);
    QVERIFY(rec.results.at(0).completed);
}

// POST to "/", JSON content type, indented body with keys in ascending order.
void tst_HttpsClient::requestOnTheWire()
{
    HttpsClient client(TestSupport::clientOptions(m_sim->port()));
    Recorder rec(client);
    // Code is given first but expected second: the names part at the fourth letter, and "A" sorts
    // before "e".
    client.executeFunction(QJsonObject{{QStringLiteral("Code"), QStringLiteral("ExtrairLogs")},
                                       {QStringLiteral("CodAtivacao"), QStringLiteral("12345678")}});
    QVERIFY(rec.waitFor(1));

    // value(0) gives an empty request if none came, so the comparisons fail where at(0) would
    // abort the program.
    const ReceivedRequest r = m_sim->received().value(0);
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.target, QByteArray("/"));
    QCOMPARE(r.header("content-type"), QByteArray("application/json"));
    QCOMPARE(r.body, QByteArray("{\n"
                                "    \"CodAtivacao\": \"12345678\",\n"
                                "    \"Code\": \"ExtrairLogs\",\n"
                                "    \"NumSessao\": 2\n"
                                "}\n"));
}

void tst_HttpsClient::secretsStayOutOfTheLog()
{
    const QString activationCode = QStringLiteral("s3cr3t-activation");
    // Both paths are logged: a command that succeeds and carries the activation code, then one
    // that fails on its passphrase. Each client lives in its own block, so what it logs while
    // being destroyed is captured as well.
    qInstallMessageHandler(captureLog);
    {
        HttpsClient client(TestSupport::clientOptions(m_sim->port()));
        Recorder rec(client);
        client.executeFunction(QJsonObject{{QStringLiteral("Code"), QStringLiteral("ConsultarStatusOperacionalORV")},
                                           {QStringLiteral("CodAtivacao"), activationCode}});
        QVERIFY(rec.waitFor(1));
        QVERIFY(rec.results.first().completed);
    }
    {
        ClientOptions wrong = TestSupport::clientOptions(m_sim->port());
        wrong.identity.passphrase = "87654321";
        HttpsClient client(wrong);
        Recorder rec(client);
        client.executeFunction(request("ConsultarSAT"));
        QVERIFY(rec.waitFor(1));
    }
    qInstallMessageHandler(nullptr);

    const QString all = g_log.join(QLatin1Char('\n'));
    // These two show that the capture worked; with an empty log the checks for absent secrets
    // would pass without proving anything.
    QVERIFY(all.contains(QLatin1String("Enviando Comando...")));
    QVERIFY(all.contains(QLatin1String("Starting server...")));
    QVERIFY(!all.contains(activationCode));
    QVERIFY(!all.contains(QString::fromLatin1(TestSupport::passphrase())));
    QVERIFY(!all.contains(QLatin1String("87654321")));
}

void tst_HttpsClient::connectionRefused()
{
    HttpsClient client(TestSupport::clientOptions(unusedPort()));
    Recorder rec(client);
    client.executeFunction(request("ConsultarSAT"));
    QVERIFY(rec.waitFor(1));
    const QJsonObject r = rec.results.first().object;
    QVERIFY(!rec.results.first().completed);
    // 1 is Qt's ConnectionRefusedError. The message text can differ between systems, so it just
    // has to be there.
    QCOMPARE(r.value(QStringLiteral("code")).toInt(), 1);
    QCOMPARE(r.value(QStringLiteral("payload")).toString(), QString());
    QVERIFY(!r.value(QStringLiteral("msgCode")).toString().isEmpty());
}

// The driver refuses a certificate it does not trust: an error, never a success.
void tst_HttpsClient::untrustedClientCertificate()
{
    ClientOptions rogue = TestSupport::clientOptions(m_sim->port());
    rogue.identity = TestSupport::rogueClientIdentity();
    HttpsClient client(rogue);
    Recorder rec(client);
    client.executeFunction(request("ConsultarSAT"));
    QVERIFY(rec.waitFor(1));
    QVERIFY(!rec.results.first().completed);
    // The refusal must come before any request is read, so the simulator has seen a failed
    // handshake and no command.
    QVERIFY(m_sim->received().isEmpty());
    QVERIFY(m_sim->handshakeFailures() >= 1);

    // the next command, with the right identity, works
    HttpsClient good(TestSupport::clientOptions(m_sim->port()));
    // The first client is still alive here; its refused handshake must not keep the simulator from
    // serving another one.
    Recorder ok(good);
    good.executeFunction(request("ConsultarSAT"));
    QVERIFY(ok.waitFor(1));
    QVERIFY(ok.results.first().completed);
}

// An identity that cannot be unlocked still ends in a reported error, not in silence, and no
// command reaches the driver.
void tst_HttpsClient::wrongPassphrase()
{
    ClientOptions wrong = TestSupport::clientOptions(m_sim->port());
    wrong.identity.passphrase = "00000000";
    HttpsClient client(wrong);
    Recorder rec(client);
    client.executeFunction(request("ConsultarSAT"));
    QVERIFY(rec.waitFor(1));
    QVERIFY(!rec.results.first().completed);
    QVERIFY(m_sim->received().isEmpty());
}

void tst_HttpsClient::timeout()
{
    SimulatedFault never;
    never.kind = SimulatedFault::NeverAnswer;
    m_sim->setFault(QStringLiteral("ConsultarSAT"), never);

    // 200 ms takes the place of the 4000 in the catalogue, so the test need not wait that long.
    HttpsClient client(TestSupport::clientOptions(m_sim->port(), {{QStringLiteral("ConsultarSAT"), 200}}));
    Recorder rec(client);
    client.executeFunction(request("ConsultarSAT"));
    QVERIFY(rec.waitFor(1));
    QCOMPARE(rec.results.first().completed, false);
    QCOMPARE(rec.results.first().session, 2);
    // The simulator sends nothing, so this object is made by the client itself. The exact text
    // pins its three keys and the number type of code.
    QCOMPARE(QJsonDocument(rec.results.first().object).toJson(QJsonDocument::Compact),
             QByteArray(R"({"code":408,"msgCode":"Timeout","payload":""})"));
}

// A reply after its time-out is still reported, under its own session, and it
// must not stop the timer of the request sent since.
void tst_HttpsClient::lateReplyDoesNotStopNewerTimer()
{
    // Wide margins: the late answer must land well inside the newer request's
    // limit even on a slow, sanitized build.
    SimulatedFault slow;
    // Roughly: the first request times out at 100 ms and the second is sent then, due at about
    // 2600. The late answer lands at about 1200, which leaves some 1400 ms on the newer timer.
    slow.delayMs = 1200;
    m_sim->setFault(QStringLiteral("ConsultarSAT"), slow);
    SimulatedFault never;
    never.kind = SimulatedFault::NeverAnswer;
    m_sim->setFault(QStringLiteral("EnviarStatusAC"), never);

    HttpsClient client(TestSupport::clientOptions(
        m_sim->port(), {{QStringLiteral("ConsultarSAT"), 100}, {QStringLiteral("EnviarStatusAC"), 2500}}));
    Recorder rec(client);

    client.executeFunction(request("ConsultarSAT"));
    QVERIFY(rec.waitFor(1));
    QCOMPARE(rec.results.at(0).object.value(QStringLiteral("code")).toInt(), 408);
    QCOMPARE(rec.results.at(0).session, 2);

    client.executeFunction(request("EnviarStatusAC"));
    QVERIFY(rec.waitFor(2));
    // Session 2 has now been reported twice, first as a time-out and then as completed.
    QVERIFY(rec.results.at(1).completed);
    QCOMPARE(rec.results.at(1).session, 2); // the late answer names its own request
    QCOMPARE(rec.results.at(1).object.value(QStringLiteral("Code")).toString(), QStringLiteral("ConsultarSAT"));

    // If the late answer had stopped the timer, no third result would come and this wait would run
    // out.
    QVERIFY(rec.waitFor(3, 5000)); // the newer request still times out
    QCOMPARE(rec.results.at(2).completed, false);
    QCOMPARE(rec.results.at(2).session, 3);
    QCOMPARE(rec.results.at(2).object.value(QStringLiteral("code")).toInt(), 408);
}

// No limit for an unknown code: the time-out comes first, the answer after.
void tst_HttpsClient::uncataloguedCodeTimesOutAtOnce()
{
    HttpsClient client(TestSupport::clientOptions(m_sim->port()));
    Recorder rec(client);
    // The small "s" keeps it out of the table, so its limit is 0.
    client.executeFunction(request("serviceNTP"));
    QCOMPARE(rec.results.size(), 0); // never before executeFunction returns
    QVERIFY(rec.waitFor(2));
    QCOMPARE(rec.results.at(0).completed, false);
    QCOMPARE(rec.results.at(0).object.value(QStringLiteral("code")).toInt(), 408);
    QCOMPARE(rec.results.at(0).session, 2);
    QCOMPARE(rec.results.at(1).session, 2);
    // A limit of 0 does not hold the command back: it is sent, with its code as given.
    QCOMPARE(m_sim->received().value(0).json.value(QStringLiteral("Code")).toString(), QStringLiteral("serviceNTP"));
}

void tst_HttpsClient::twoCommandsWithoutWaiting()
{
    SimulatedFault slow;
    // The delay makes the second command answer last, so the sessions can be checked by position.
    slow.delayMs = 150;
    m_sim->setFault(QStringLiteral("ExtrairLogs"), slow);
    HttpsClient client(TestSupport::clientOptions(m_sim->port(), {{QStringLiteral("ExtrairLogs"), 3000}}));
    Recorder rec(client);
    client.executeFunction(request("ConsultarSAT"));
    client.executeFunction(request("ExtrairLogs"));
    QVERIFY(rec.waitFor(2));
    // Leaves time for a result too many to show up; waitFor() alone would have returned at the
    // second.
    QTest::qWait(100);
    QCOMPARE(rec.results.size(), 2);
    QCOMPARE(m_sim->received().size(), 2);
    QCOMPARE(rec.results.at(0).session, 2);
    QCOMPARE(rec.results.at(1).session, 3);
    QVERIFY(rec.results.at(0).completed && rec.results.at(1).completed);
}

QTEST_GUILESS_MAIN(tst_HttpsClient)
#include "tst_httpsclient.moc"
