/*
 * Sends real requests through HttpsClient to a simulated driver and checks how AnswerDecoder words
 * the failures that come back. Both tests take the same path: a table row sets up the identity or
 * the driver's fault, send() turns the client's signals into one Outcome, contextFor() gathers
 * what the decoder needs besides the result, and the decoded answer is compared with the row. The
 * simulator is declared before the client in both tests, so it is still there when the client is
 * destroyed.
 */
#include "client/httpsclient.h"
#include "decoder/answerdecoder.h"
#include "driversimulator.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

// The client's identity problems as construction records them, and results
// the real client gets from the simulator, read by the decoder: the failure
// is told by its cause and names what to check.
class tst_ExplainedResults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls the _data slot first, then runs the slot of the same name once for each row it
    // added.
    void identity_data();
    void identity();
    void faults_data();
    void faults();

private:
    // What one request ended in: completed tells which of the client's two signals came first,
    // result holds the object it carried. The defaults, false and an empty object, also stand for
    // no signal at all.
    struct Outcome
    {
        bool completed = false;
        QJsonObject result;
    };
    static Outcome send(HttpsClient &client, const QJsonObject &request);
    static DecoderContext contextFor(HttpsClient &client, quint16 port);
};

void tst_ExplainedResults::initTestCase()
{
    // Failures are provoked on purpose here; without these rules the client's warnings would mix
    // with the test's own output.
    QLoggingCategory::setFilterRules(QStringLiteral("orv.*.debug=false\norv.client.warning=false"));
}

// Turns the asynchronous request into a plain call by running the event loop until completed or
// error arrives. QVERIFY can't be used in a function that returns a value, so a missing result is
// logged and the default Outcome goes back to the caller.
tst_ExplainedResults::Outcome tst_ExplainedResults::send(HttpsClient &client, const QJsonObject &request)
{
    Outcome outcome;
    bool done = false;
    // Context object of both connections. Declared last, it is destroyed first, which cuts the
    // connections before outcome and done, held by reference in the lambdas, go out of scope.
    QObject guard;
    connect(&client, &HttpsClient::completed, &guard, [&](const QJsonObject &o) {
        // The first signal decides; a later one leaves the outcome as it is.
        if (!done)
            outcome = {true, o};
        done = true;
    });
    connect(&client, &HttpsClient::error, &guard, [&](const QJsonObject &o) {
        if (!done)
            outcome = {false, o};
        done = true;
    });
    // Sent after both connections are made, so a signal emitted during this very call is caught
    // too.
    client.executeFunction(request);
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        qWarning("no result");
    return outcome;
}

DecoderContext tst_ExplainedResults::contextFor(HttpsClient &client, quint16 port)
{
    DecoderContext c;
    c.driverPort = port;
    // Empty when the client found nothing wrong with its identity, as the row "good" expects.
    c.identityProblem = client.identityProblem();
    return c;
}

// Each identity problem, and what a command then ends in, explained by it.
void tst_ExplainedResults::identity_data()
{
    QTest::addColumn<QString>("certificate"); // "good", "none", "missing"
    QTest::addColumn<QString>("key");         // "good", "none", "missing", "wrong pass phrase"
    // The problem is compared as a whole, while check need only occur somewhere in the
    // explanation.
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("check");       // named in the explanation

    QTest::newRow("good") << "good" << "good" << "" << "";
    QTest::newRow("no certificate") << "none" << "good" << "certificate-not-configured" << "[identity] certificate";
    QTest::newRow("certificate missing") << "missing" << "good" << "certificate-unreadable" << "[identity] certificate";
    QTest::newRow("no key") << "good" << "none" << "key-not-configured" << "[identity] private_key";
    QTest::newRow("key missing") << "good" << "missing" << "key-unreadable" << "[identity] private_key";
    // Same problem code as "key missing", but here the explanation has to name the pass phrase
    // setting.
    QTest::newRow("wrong pass phrase") << "good" << "wrong pass phrase" << "key-unreadable" << "[identity] passphrase";
    // With neither file configured, the certificate is the one reported.
    QTest::newRow("nothing configured") << "none" << "none" << "certificate-not-configured" << "[identity] certificate";
}

void tst_ExplainedResults::identity()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(QString, problem);
    QFETCH(QString, check);

    DriverSimulator sim;
    QVERIFY2(sim.start(TestSupport::simulatorIdentity()), qPrintable(sim.errorString()));
    ClientOptions options = TestSupport::clientOptions(sim.port());
    // This file must not exist: the "missing" rows depend on it.
    const QString nowhere = TestSupport::identityFile(QStringLiteral("no-such-file.pem"));
    if (certificate == QLatin1String("none"))
        options.identity.certificateFile.clear();
    else if (certificate == QLatin1String("missing"))
        options.identity.certificateFile = nowhere;
    if (key == QLatin1String("none"))
        options.identity.privateKeyFile.clear();
    else if (key == QLatin1String("missing"))
        options.identity.privateKeyFile = nowhere;
    else if (key == QLatin1String("wrong pass phrase"))
        options.identity.passphrase = "11111111";

    options.timeLimits.insert(QStringLiteral("ConsultarSAT"), 10000);
    HttpsClient client(options);
    // Read before anything is sent: the problem has to be known from construction alone.
    QCOMPARE(client.identityProblem(), problem);

    const Outcome outcome = send(client, QJsonObject{{QStringLiteral("Code"), QStringLiteral("ConsultarSAT")}});
    const DecodedAnswer a = AnswerDecoder::decode(QStringLiteral("ConsultarSAT"), outcome.result,
                                                  contextFor(client, sim.port()));
    // With a sound identity the request must succeed, and the checks on failures below don't
    // apply.
    if (problem.isEmpty()) {
        QVERIFY(outcome.completed);
        QCOMPARE(a.kind, DecodedAnswer::Driver);
        QCOMPARE(a.verdict, VerdictLevel::Ok);
        return;
    }
    // The failure has to arrive through the error signal, not as a completed answer.
    QVERIFY(!outcome.completed);
    QCOMPARE(a.kind, DecodedAnswer::Error);
    QCOMPARE(a.verdict, VerdictLevel::Failure);
    QVERIFY2(a.explanation.contains(check), qPrintable(a.headline + QLatin1Char('\n') + a.explanation));
    // The explanation may name the setting, but never the pass phrase itself.
    QVERIFY2(!a.explanation.contains(QString::fromLatin1(TestSupport::passphrase())), qPrintable(a.explanation));
}

// Transport faults of the driver as the client reports them, explained.
void tst_ExplainedResults::faults_data()
{
    // Held as int because -1 lies outside the simulator's own kinds and selects the branch without
    // a simulator.
    QTest::addColumn<int>("fault"); // SimulatedFault::Kind, or -1: nothing listens
    QTest::addColumn<int>("httpStatus");
    // A %1 here or in check stands for the port, which is known only once the row runs.
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("check");

    QTest::newRow("not listening") << -1 << 0 << "Conexão recusada pelo driver em 127.0.0.1:%1" << "[driver] port";
    QTest::newRow("closes without answer") << int(SimulatedFault::CloseWithoutAnswer) << 0
                                           << "O driver encerrou a conexão sem responder" << "127.0.0.1:%1";
    QTest::newRow("HTTP 404") << int(SimulatedFault::HttpStatus) << 404 << "O driver respondeu HTTP 404 (não encontrado)"
                              << "[driver] port (hoje %1)";
    QTest::newRow("HTTP 500") << int(SimulatedFault::HttpStatus) << 500
                              << "O driver respondeu HTTP 500 (erro interno do servidor)" << "log do serviço HTTPS";
    QTest::newRow("HTTP 503") << int(SimulatedFault::HttpStatus) << 503
                              << "O driver respondeu HTTP 503 (serviço indisponível)" << "log do serviço HTTPS";
    QTest::newRow("HTTP 400") << int(SimulatedFault::HttpStatus) << 400 << "O driver respondeu HTTP 400 (pedido inválido)"
                              << "[driver] port";
    QTest::newRow("HTML page") << int(SimulatedFault::RawBody) << 200 << "O driver respondeu sem o retorno do módulo"
                               << "[driver] port (hoje %1)";
    QTest::newRow("never answers") << int(SimulatedFault::NeverAnswer) << 0
                                   << "O driver não respondeu dentro do tempo limite" << "127.0.0.1:%1";
}

void tst_ExplainedResults::faults()
{
    QFETCH(int, fault);
    QFETCH(int, httpStatus);
    QFETCH(QString, headline);
    QFETCH(QString, check);

    DriverSimulator sim;
    QTcpServer closed;
    quint16 port = 0;
    if (fault < 0) {
        // Port 0 lets the system pick a free port. Closing the server again leaves a number on
        // which nothing listens, so the connection is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
        closed.close();
    } else {
        QVERIFY2(sim.start(TestSupport::simulatorIdentity()), qPrintable(sim.errorString()));
        port = sim.port();
        SimulatedFault f;
        f.kind = SimulatedFault::Kind(fault);
        f.httpStatus = httpStatus;
        // The HTML page comes with status 200, so only its content can tell the decoder that this
        // is no answer from the module.
        f.body = fault == SimulatedFault::RawBody ? QByteArray("<html>?</html>") : QByteArray("corpo");
        sim.setFault(QString(), f);
    }
    // The row "never answers" ends only when the limit runs out, so a short one keeps it quick;
    // the others get ample time.
    const int limit = fault == SimulatedFault::NeverAnswer ? 300 : 10000;
    HttpsClient client(TestSupport::clientOptions(port, {{QStringLiteral("ConsultarSAT"), limit}}));
    const Outcome outcome = send(client, QJsonObject{{QStringLiteral("Code"), QStringLiteral("ConsultarSAT")}});
    const DecodedAnswer a = AnswerDecoder::decode(QStringLiteral("ConsultarSAT"), outcome.result,
                                                  contextFor(client, port));
    const QString portText = QString::number(port);
    // QString::arg() warns when the text has no placeholder, so it is applied only where %1
    // occurs. With port 40001, "[driver] port (hoje %1)" becomes "[driver] port (hoje 40001)".
    QCOMPARE(a.headline, headline.contains(QLatin1String("%1")) ? headline.arg(portText) : headline);
    QVERIFY2(a.explanation.contains(check.contains(QLatin1String("%1")) ? check.arg(portText) : check),
             qPrintable(a.explanation));
    QCOMPARE(a.verdict, VerdictLevel::Failure);
    // The decoder must hand on the client's result unchanged next to its explanation.
    QCOMPARE(a.raw, outcome.result);
}

QTEST_GUILESS_MAIN(tst_ExplainedResults)
#include "tst_explainedresults.moc"
