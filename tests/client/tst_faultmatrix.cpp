/*
 * Puts HttpsClient through one failure or odd answer per row and checks that a command sent
 * afterwards succeeds. matrix_data() describes the fault, the client's identity and the expected
 * outcome; matrix() arms a DriverSimulator, or picks a port where nobody listens, and collects the
 * results of one ConsultarSAT request. It then clears the fault and sends a different command,
 * through the same client where its port and identity were good and through a fresh one otherwise.
 * Session numbers tie results to requests throughout, since a request that timed out can still
 * bring a late answer.
 */
#include "client/httpsclient.h"
#include "driversimulator.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QtTest>

// Every way the driver can fail or answer oddly, end to end over TLS: each
// ends in its result, nothing hangs, and the next command still works.
class tst_FaultMatrix : public QObject
{
    Q_OBJECT

private slots:
    void matrix_data();
    void matrix();
};

namespace {

// Which credentials the client uses. The simulator keeps its normal identity in every row.
enum class Identity { Good, Rogue, WrongPassphrase };
enum class Expect { Completed, Error, Timeout };

// One signal from the client. The handlers fill it by position, so the order of the fields
// matters.
struct Result
{
    bool completed = false;
    QJsonObject object;
    // Taken from resultSession() while the signal is handled, and compared with the number
    // executeFunction() returned.
    int session = 0;
};

} // namespace

// Lets these types pass through the QVariant cells of the data table. The macro has to stand
// outside any namespace, hence its place after the closing brace.
Q_DECLARE_METATYPE(SimulatedFault)
Q_DECLARE_METATYPE(Identity)
Q_DECLARE_METATYPE(Expect)

void tst_FaultMatrix::matrix_data()
{
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<Identity>("identity");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<Expect>("expect");
    // -1 accepts any positive code, for rows that do not fix the number.
    QTest::addColumn<int>("code");          // for errors
    QTest::addColumn<QString>("payload");   // "payload" of an error, "Payload" of a completed result
    QTest::addColumn<int>("results");       // how many results the request yields

    // With only a kind given, the fault has status 200, an empty body and no delay.
    auto fault = [](SimulatedFault::Kind kind, int status = 200, const QByteArray &body = QByteArray(), int delay = 0) {
        SimulatedFault f;
        f.kind = kind;
        f.httpStatus = status;
        f.body = body;
        f.delayMs = delay;
        return f;
    };
    const SimulatedFault none;
    const QByteArray big = "{\"Code\":\"ConsultarSAT\",\"Payload\":\"" + QByteArray(5 * 1024 * 1024, 'x') + "\"}";

    QTest::newRow("not listening") << none << Identity::Good << false << Expect::Error << 1 << QString() << 1;
    QTest::newRow("never answers") << fault(SimulatedFault::NeverAnswer) << Identity::Good << true << Expect::Timeout << 408 << QString() << 1;
    QTest::newRow("closes without answer") << fault(SimulatedFault::CloseWithoutAnswer) << Identity::Good << true << Expect::Error << 2 << QString() << 1;
    QTest::newRow("closes mid-body") << fault(SimulatedFault::CloseMidBody) << Identity::Good << true << Expect::Error << -1 << QString() << 1;
    QTest::newRow("404 text") << fault(SimulatedFault::HttpStatus, 404, "comando desconhecido") << Identity::Good << true
                              << Expect::Error << 203 << QStringLiteral("comando desconhecido") << 1;
    QTest::newRow("500 text") << fault(SimulatedFault::HttpStatus, 500, "falha interna") << Identity::Good << true
                              << Expect::Error << 401 << QStringLiteral("falha interna") << 1;
    // The length 12 is given because the constructor would otherwise stop at the zero byte: 5
    // letters, the zero and 6 more. The expected payload ends before the zero.
    QTest::newRow("500 zero byte") << fault(SimulatedFault::HttpStatus, 500, QByteArray("falha\0oculto", 12)) << Identity::Good << true
                                   << Expect::Error << 401 << QStringLiteral("falha") << 1;
    QTest::newRow("not json") << fault(SimulatedFault::RawBody, 200, "<html>?</html>") << Identity::Good << true
                              << Expect::Completed << 0 << QString() << 1;
    // Valid JSON, but not an object, so it completes without a Payload just like the body that is
    // no JSON at all.
    QTest::newRow("json array") << fault(SimulatedFault::RawBody, 200, "[1,2]") << Identity::Good << true
                                << Expect::Completed << 0 << QString() << 1;
    QTest::newRow("empty body") << fault(SimulatedFault::RawBody, 200, "") << Identity::Good << true
                                << Expect::Completed << 0 << QString() << 1;
    // A zero byte between the tokens spoils the JSON, and the request completes with an empty
    // result. The 13 again carries the bytes past the zero.
    QTest::newRow("zero byte body") << fault(SimulatedFault::RawBody, 200, QByteArray("{\"Code\":\0\"x\"}", 13)) << Identity::Good << true
                                    << Expect::Completed << 0 << QString() << 1;
    QTest::newRow("5 MB json") << fault(SimulatedFault::RawBody, 200, big) << Identity::Good << true
                               << Expect::Completed << 0 << QString(5 * 1024 * 1024, QLatin1Char('x')) << 1;
    QTest::newRow("certificate rejected") << none << Identity::Rogue << true << Expect::Error << -1 << QString() << 1;
    QTest::newRow("wrong pass phrase") << none << Identity::WrongPassphrase << true << Expect::Error << -1 << QString() << 1;
    // The delay of 400 ms outlasts the 250 ms limit that matrix() sets for time-out rows. The 408
    // comes first and the real answer after it, which makes two results.
    QTest::newRow("reply after time-out") << fault(SimulatedFault::None, 200, QByteArray(), 400) << Identity::Good << true
                                          << Expect::Timeout << 408 << QString() << 2;
}

void tst_FaultMatrix::matrix()
{
    QFETCH(SimulatedFault, fault);
    QFETCH(Identity, identity);
    QFETCH(bool, listening);
    QFETCH(Expect, expect);
    QFETCH(int, code);
    QFETCH(QString, payload);
    QFETCH(int, results);

    DriverSimulator sim;
    quint16 port = 0;
    if (listening) {
        QVERIFY2(sim.start(TestSupport::simulatorIdentity()), qPrintable(sim.errorString()));
        port = sim.port();
        sim.setFault(QStringLiteral("ConsultarSAT"), fault);
    } else {
        // Borrows a free port from the system. The probe closes at the end of this block, so the
        // client then finds nobody listening there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }

    // short only where the time-out is the point; a 5 MB body may take a while under sanitizers
    ClientOptions options = TestSupport::clientOptions(
        port, {{QStringLiteral("ConsultarSAT"), expect == Expect::Timeout ? 250 : 10000},
               {QStringLiteral("ConsultarStatusOperacionalORV"), 5000}});
    if (identity == Identity::Rogue)
        options.identity = TestSupport::rogueClientIdentity();
    if (identity == Identity::WrongPassphrase)
        options.identity.passphrase = "11111111";

    HttpsClient client(options);
    QList<Result> got;
    connect(&client, &HttpsClient::completed, this, [&](const QJsonObject &o) { got.append({true, o, client.resultSession()}); });
    connect(&client, &HttpsClient::error, this, [&](const QJsonObject &o) { got.append({false, o, client.resultSession()}); });

    const int session = client.executeFunction(QJsonObject{{QStringLiteral("Code"), QStringLiteral("ConsultarSAT")}});
    // Waits for the number of results the row asks for, so the late answer is in the list before
    // the checks begin.
    QVERIFY(QTest::qWaitFor([&] { return got.size() >= results; }, 10000));

    const Result first = got.first();
    QCOMPARE(first.session, session);
    switch (expect) {
    case Expect::Completed:
        QVERIFY(first.completed);
        QCOMPARE(first.object.value(QStringLiteral("Payload")).toString(), payload);
        break;
    case Expect::Timeout:
        // Compared as a whole, so an extra key or a payload that is not empty fails as well.
        QCOMPARE(QJsonDocument(first.object).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"code":408,"msgCode":"Timeout","payload":""})"));
        break;
    case Expect::Error:
        QVERIFY(!first.completed);
        if (code >= 0)
            QCOMPARE(first.object.value(QStringLiteral("code")).toInt(), code);
        else
            QVERIFY(first.object.value(QStringLiteral("code")).toInt() > 0);
        // An error holds exactly code, msgCode and payload.
        QCOMPARE(first.object.keys().size(), 3);
        // An empty expected payload is enforced only for codes 1 and 2. The row "closes mid-body"
        // has code -1, so whatever part of the body arrived is accepted.
        if (!payload.isEmpty() || code == 1 || code == 2)
            QCOMPARE(first.object.value(QStringLiteral("payload")).toString(), payload);
        QVERIFY(!first.object.value(QStringLiteral("msgCode")).toString().isEmpty());
        break;
    }
    if (results == 2) { // the late answer follows, under the same session
        QVERIFY(got.at(1).completed);
        QCOMPARE(got.at(1).session, session);
    }
    // A time-out may come before the request even reached the simulator (slow
    // handshake); let it arrive under its fault before the fault is lifted.
    if (listening && identity == Identity::Good)
        QTRY_VERIFY_WITH_TIMEOUT(!sim.received().isEmpty(), 10000);

    // The next command works: against a healthy simulator with the right identity.
    if (!listening)
        QVERIFY(sim.start(TestSupport::simulatorIdentity()));
    sim.clearFaults();
    // Uses the simulator's present port, because in the row "not listening" the simulator was
    // started only just now and the first client points at the probe's old port.
    HttpsClient healthy(TestSupport::clientOptions(sim.port()));
    // Where port and identity were good, the same client has to recover by itself, which is the
    // stronger check.
    HttpsClient *next = (listening && identity == Identity::Good) ? &client : &healthy;
    QList<Result> after;
    connect(next, &HttpsClient::completed, this, [&](const QJsonObject &o) { after.append({true, o, next->resultSession()}); });
    connect(next, &HttpsClient::error, this, [&](const QJsonObject &o) { after.append({false, o, next->resultSession()}); });
    const int nextSession = next->executeFunction(QJsonObject{{QStringLiteral("Code"), QStringLiteral("ConsultarStatusOperacionalORV")},
                                                              {QStringLiteral("CodAtivacao"), QStringLiteral("00000000")}});
    // Results of the first request may still come in here. Only one with the new session number
    // ends the wait.
    QVERIFY(QTest::qWaitFor([&] { return !after.isEmpty() && after.last().session == nextSession; }, 10000));
    // Drops such stragglers, so that first() below is the result of the new command.
    after = {after.last()};
    // On failure the message shows the whole result object.
    QVERIFY2(after.first().completed, QJsonDocument(after.first().object).toJson().constData());
    QCOMPARE(after.first().object.value(QStringLiteral("Code")).toString(), QStringLiteral("ConsultarStatusOperacionalORV"));
}

QTEST_GUILESS_MAIN(tst_FaultMatrix)
#include "tst_faultmatrix.moc"
