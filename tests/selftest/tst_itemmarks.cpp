/*
 * Sends real requests to small local servers and compares the decoded wording with a table of
 * expectations. In the driver and webService tests a row picks the server, send() runs one request
 * and gathers its result and exchange details, and check() decodes them against the columns
 * declared by addColumns(). The extracted log test uses send() too but looks at the decoded log
 * itself, while the store problem test decodes a hand-made refusal without any network. Each row
 * builds its own server and client, so nothing carries over from one row to the next.
 */
#include "client/httpsclient.h"
#include "decoder/answerdecoder.h"
#include "driversimulator.h"
#include "minihttpserver.h"
#include "selftest/selftestdefinition.h"
#include "testsupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// What a person reads for a self-test item follows what happened, end to end:
// the real client against the simulator's faults and certificates, decoded
// with what the client kept of the exchange. An answer that is not the
// module's is never a green OK, the raw view shows the bytes that came, and
// a refused handshake names its reason.
class tst_ItemMarks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void driver_data();
    void driver();
    void webService_data();
    void webService();
    void extractedLogAsSent_data();
    void extractedLogAsSent();
    void storeProblemNamedFirst();

private:
    // What send() brings back. If no result comes in time it keeps these defaults: not completed,
    // both objects empty.
    struct Outcome
    {
        bool completed = false;
        QJsonObject result;
        QJsonObject details;
    };
    static Outcome send(HttpsClient &client, const QString &code);
    static void check(const QString &code, const Outcome &outcome, const DecoderContext &context);
};

namespace {

SimulatedFault fault(SimulatedFault::Kind kind, int status = 200, const QByteArray &body = QByteArray())
{
    SimulatedFault f;
    f.kind = kind;
    f.httpStatus = status;
    f.body = body;
    return f;
}

// Starts from the good identity and swaps only the certificate and key, so "expired" reads
// variants/expired.pem and variants/expired.key and everything else stays as it was.
SimulatorIdentity variant(const QString &name)
{
    SimulatorIdentity id = TestSupport::simulatorIdentity();
    id.certificateFile = TestSupport::identityFile(QStringLiteral("variants/%1.pem").arg(name));
    id.privateKeyFile = TestSupport::identityFile(QStringLiteral("variants/%1.key").arg(name));
    return id;
}

// Answers whatever comes as a plain web server answers what it cannot read.
class PlainWebServer : public QTcpServer
{
public:
    PlainWebServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = nextPendingConnection();
            // The socket is its own context object, so the handler goes when the socket does. A
            // TLS client's first handshake bytes are enough to trigger the plain-text reply, which
            // the client then cannot read as TLS.
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        });
    }
};

// Reads the literals as UTF-8, so that accented words compare equal to the decoder's text.
QStringList words(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *w : list)
        out << QString::fromUtf8(w);
    return out;
}

} // namespace

// Lets a SimulatedFault travel through a QTest data column. The macro specialises a Qt template,
// so it has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(SimulatedFault)

void tst_ItemMarks::initTestCase()
{
    // The rows provoke failures on purpose; the debug and warning messages of these logging
    // categories would only bury the test output.
    QLoggingCategory::setFilterRules(QStringLiteral("orv.*.debug=false\norv.*.warning=false"));
    // A failure here stops the whole run before any row. The expired certificate stands for the
    // set; the other variants are not looked for.
    QVERIFY2(QFile::exists(TestSupport::identityFile(QStringLiteral("variants/expired.pem"))),
             "the server certificate variants were not made");
}

// Turns the client's signals into a plain return value: it starts the request and spins the event
// loop until a result for that session arrives or 20 seconds pass. The callers give the client a
// limit of 15000 ms, so the client's own time-out can report before this wait gives up.
tst_ItemMarks::Outcome tst_ItemMarks::send(HttpsClient &client, const QString &code)
{
    Outcome outcome;
    bool done = false;
    int session = 0;
    // Context of both connections below. Declared after the locals that the lambdas refer to, it
    // is destroyed before them, so a later signal from the client cannot reach variables that are
    // gone.
    QObject guard;
    auto take = [&](bool completed, const QJsonObject &o) {
        // The first result of this session wins; results of other sessions and later signals leave
        // the outcome alone.
        if (done || client.resultSession() != session)
            return;
        outcome = {completed, o, client.resultDetails(session)};
        done = true;
    };
    // Connected before the request starts, so that its result cannot be missed.
    connect(&client, &HttpsClient::completed, &guard, [&](const QJsonObject &o) { take(true, o); });
    connect(&client, &HttpsClient::error, &guard, [&](const QJsonObject &o) { take(false, o); });
    session = client.executeFunction(QJsonObject{{QStringLiteral("Code"), code}});
    // A time-out only warns. The empty outcome goes back and the caller's comparisons judge it.
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        qWarning("no result");
    return outcome;
}

// The columns every row checks, read by check().
void addColumns()
{
    // The names must match the QFETCH lines in check(), and the rows must give their values in
    // this order, after the columns the test itself added first.
    QTest::addColumn<QString>("status");   // the interface mark: "OK" or "NOK"
    QTest::addColumn<QString>("mark");     // what a person reads
    QTest::addColumn<QString>("verdict");  // the decoder's
    QTest::addColumn<QStringList>("told"); // in the headline or the explanation
    QTest::addColumn<QStringList>("raw");  // in the raw view
}

// Fetches the expectations from the current data row, so it works only inside a test whose data
// function called addColumns(). A failed comparison returns from this function alone, not from the
// test; the callers therefore make it their last statement.
void tst_ItemMarks::check(const QString &code, const Outcome &outcome, const DecoderContext &context)
{
    QFETCH(QString, status);
    QFETCH(QString, mark);
    QFETCH(QString, verdict);
    QFETCH(QStringList, told);
    QFETCH(QStringList, raw);

    // The context comes in as const; the copy adds what the client kept of this exchange, such as
    // the TLS facts the certificate rows look for.
    DecoderContext withDetails = context;
    withDetails.setDetails(outcome.details);
    const DecodedAnswer answer = AnswerDecoder::decode(code, outcome.result, withDetails);
    const QJsonObject json = answer.toJson();
    // Judged from the bare result, before decoding. That is why a row may expect status "OK" and
    // mark "NOK": an HTTP 503 still yields a result the interface takes as OK, while the decoded
    // answer shows a failure.
    const bool ok = SelfTestDefinition::isOk(outcome.result);
    // The line break keeps an expected phrase from matching across the end of the headline and the
    // start of the explanation.
    const QString shown = answer.headline + QLatin1Char('\n') + answer.explanation;
    const QString rawText = answer.rawText();

    // Prints before the comparison below can return. Setting SHOW in the environment prints every
    // row, passing ones too, which helps when writing new expectations.
    if ((ok ? QStringLiteral("OK") : QStringLiteral("NOK")) != status || qEnvironmentVariableIsSet("SHOW"))
        qWarning().noquote() << QJsonDocument(outcome.result).toJson() << rawText;
    QCOMPARE(ok ? QStringLiteral("OK") : QStringLiteral("NOK"), status);
    QCOMPARE(SelfTestDefinition::mark(ok, json), mark);
    QCOMPARE(DecodedAnswer::levelName(answer.verdict), verdict);
    for (const QString &word : told)
        QVERIFY2(shown.contains(word), qPrintable(QStringLiteral("“%1” not in:\n%2").arg(word, shown)));
    for (const QString &bytes : raw)
        QVERIFY2(rawText.contains(bytes), qPrintable(QStringLiteral("“%1” not in:\n%2").arg(bytes, rawText)));
    // Qt's English stays in the raw result, never in what a person reads first.
    const QString message = answer.field(QStringLiteral("message")).value_or(DecodedField()).value;
    // Looks at the message field only. The HTTP 503 row wants "Error transferring" in the raw
    // view, and this line keeps the same text out of the message.
    QVERIFY2(!message.contains(QLatin1String("Error transferring")) && !message.contains(QLatin1String("SSL")),
             qPrintable(message));
}

void tst_ItemMarks::driver_data()
{
    QTest::addColumn<QString>("certificate"); // the simulator's: "" for the good one, else a variant
    QTest::addColumn<SimulatedFault>("fault");
    addColumns();
    const QStringList none;
    const QString good;
    const SimulatedFault answers;

    // Read each row as certificate, fault, status, mark, verdict, words told, raw text. This one
    // is the baseline: a default fault, and the only row here that expects mark "OK" and verdict
    // "ok".
    QTest::newRow("module answer") << good << answers << "OK" << "OK" << "ok" << words({"08000"})
                                   << words({"HTTP/1.1 200", "\"Payload\""});
    QTest::newRow("HTTP 503") << good << fault(SimulatedFault::HttpStatus, 503, "em manutencao") << "OK" << "NOK"
                              << "failure" << words({"HTTP 503 (serviço indisponível)"})
                              << words({"HTTP/1.1 503", "em manutencao", "Error transferring"});
    QTest::newRow("HTTP 404") << good << fault(SimulatedFault::HttpStatus, 404, "nada aqui") << "OK" << "NOK"
                              << "failure" << words({"HTTP 404 (não encontrado)"})
                              << words({"HTTP/1.1 404", "nada aqui"});
    QTest::newRow("HTTP 429") << good << fault(SimulatedFault::HttpStatus, 429, "devagar") << "OK" << "NOK"
                              << "failure" << words({"HTTP 429 (pedidos demais)"})
                              << words({"HTTP/1.1 429", "devagar"});
    // The bytes c3 a7 are UTF-8 for "ç", so the raw view has to show "serviço" whole, not two
    // stray characters.
    QTest::newRow("HTML page") << good
                               << fault(SimulatedFault::RawBody, 200, "<html><body>Outro servi\xc3\xa7o</body></html>")
                               << "OK" << "NOK" << "failure" << words({"página HTML", "[driver] port"})
                               << words({"HTTP/1.1 200", "<html><body>Outro serviço</body></html>"});
    QTest::newRow("JSON array") << good << fault(SimulatedFault::RawBody, 200, "[1,2]") << "OK" << "NOK"
                                << "failure" << words({"lista JSON"}) << words({"[1,2]"});
    QTest::newRow("empty body") << good << fault(SimulatedFault::RawBody, 200, "") << "OK" << "NOK" << "failure"
                                << words({"corpo vazio"}) << words({"(corpo vazio)"});
    // A lone e9 byte at the end is not valid UTF-8 but is "é" in Latin-1. The raw view must still
    // show "café" and name the encoding it fell back to.
    QTest::newRow("not UTF-8") << good << fault(SimulatedFault::RawBody, 200, "caf\xe9") << "OK" << "NOK"
                               << "failure" << words({"não é JSON"}) << words({"café", "Latin-1"});
    QTest::newRow("body cut in half") << good << fault(SimulatedFault::CloseMidBody) << "OK" << "NOK" << "failure"
                                      << words({"veio cortada"}) << words({"corpo incompleto"});
    // The only driver row whose status is "NOK" as well: nothing came back, so there is no result
    // to take as OK and no raw text to look for.
    QTest::newRow("closed without answer") << good << fault(SimulatedFault::CloseWithoutAnswer) << "NOK" << "NOK"
                                           << "failure" << words({"encerrou a conexão"}) << none;
    // The certificate rows use the default fault, because the refusal comes from the handshake and
    // not from an answer. The date is expected day first in the text for people and in ISO order
    // in the raw view.
    QTest::newRow("certificate expired") << "expired" << answers << "OK" << "NOK" << "failure"
                                         << words({"venceu em 01/01/2021", "[identity] ca_certificates"})
                                         << words({"TLS:", "2021-01-01"});
    QTest::newRow("certificate not yet valid") << "future" << answers << "OK" << "NOK" << "failure"
                                               << words({"ainda não é válido", "01/01/2040"}) << words({"TLS:"});
    QTest::newRow("certificate of another CA") << "otherca" << answers << "OK" << "NOK" << "failure"
                                               << words({"CA que este computador não reconhece", "Unconfigured CA"})
                                               << words({"Unconfigured CA"});
    // Both names must be told: the one in the certificate and the address the client asked for.
    QTest::newRow("certificate for another name") << "wrongname" << answers << "OK" << "NOK" << "failure"
                                                  << words({"outro nome", "other-host.invalid", "127.0.0.1"})
                                                  << words({"other-host.invalid"});
    // "plain" is no certificate variant but the word driver() tests for to start PlainWebServer.
    // The raw text is OpenSSL's own complaint when the reply is not a TLS record.
    QTest::newRow("plain HTTP on the driver's port") << "plain" << answers << "OK" << "NOK" << "failure"
                                                     << words({"não respondeu com conexão segura", "127.0.0.1:"})
                                                     << words({"wrong version number"});
}

void tst_ItemMarks::driver()
{
    QFETCH(QString, certificate);
    // Hides the helper function fault() for the rest of this test.
    QFETCH(SimulatedFault, fault);

    // Both servers are constructed but only one is started. They are declared before the client,
    // so the client is destroyed first, while its server still exists.
    DriverSimulator sim;
    PlainWebServer plain;
    quint16 port = 0;
    if (certificate == QLatin1String("plain")) {
        QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
        port = plain.serverPort();
    } else {
        QVERIFY2(sim.start(certificate.isEmpty() ? TestSupport::simulatorIdentity() : variant(certificate)),
                 qPrintable(sim.errorString()));
        // Set before the client exists, since the row sends a single request and that one has to
        // meet the fault.
        sim.setFault(QString(), fault);
        port = sim.port();
    }
    HttpsClient client(TestSupport::clientOptions(port, {{QStringLiteral("ConsultarSAT"), 15000}}));
    const Outcome outcome = send(client, QStringLiteral("ConsultarSAT"));

    DecoderContext context;
    context.driverPort = port;
    check(QStringLiteral("ConsultarSAT"), outcome, context);
}

void tst_ItemMarks::webService_data()
{
    QTest::addColumn<QString>("server"); // "plain", or the TLS identity it shows: "untrusted"
    addColumns();
    QTest::newRow("plain HTTP on the TLS port") << "plain" << "OK" << "NOK" << "failure"
                                                << words({"não respondeu com conexão segura", "porta"})
                                                << words({"TLS:"});
    // Milder than the driver's row for another CA: here an unknown CA is expected as a warning
    // marked "ALERTA", there as a failure marked "NOK".
    QTest::newRow("certificate of an unknown CA") << "untrusted" << "OK" << "ALERTA" << "warning"
                                                  << words({"CA que este computador não reconhece",
                                                                 "ORV-Tools development CA"})
                                                  << words({"TLS:"});
}

void tst_ItemMarks::webService()
{
    QFETCH(QString, server);

    MiniHttpServer web;
    PlainWebServer plain;
    quint16 port = 0;
    if (server == QLatin1String("plain")) {
        QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
        port = plain.serverPort();
    } else {
        // The same identity that the driver rows accept as good. For the web service its CA is
        // expected to count as unknown, which is what the untrusted row tests.
        QVERIFY(web.useTls(TestSupport::simulatorIdentity()));
        web.setAnswer(200, "<wsdl/>");
        QVERIFY(web.listen(QHostAddress::LocalHost, 0));
        port = web.serverPort();
    }
    // No driver runs in this test; the request goes to the web service address set on the next
    // line.
    ClientOptions options = TestSupport::clientOptions(9);
    options.webService = QStringLiteral("127.0.0.1:%1").arg(port);
    options.timeLimits.insert(QStringLiteral("ServiceDazirVL"), 15000);
    HttpsClient client(options);
    const Outcome outcome = send(client, QStringLiteral("ServiceDazirVL"));

    // Built from the options the client was given, so that the decoder and the client speak of the
    // same web service address.
    DecoderContext context = DecoderContext::fromOptions(options, QString());
    check(QStringLiteral("ServiceDazirVL"), outcome, context);
}

// A log is decoded as the module's bytes: a zero byte or a character that is
// not Base64 is counted and marked, never the end of the log, and the raw view
// keeps the Base64 the module sent.
void tst_ItemMarks::extractedLogAsSent_data()
{
    QTest::addColumn<QByteArray>("base64");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QString>("logEnd"); // how the decoded log ends

    // The length is needed because the literal holds a zero byte: 8 + 1 + 7 + 8 = 24. Without it
    // the array would end after "linha 1\n". U+2400 is the visible sign expected in place of the
    // zero.
    QTest::newRow("zero byte inside") << QByteArray("linha 1\n\0ERRO 2\nlinha 3\n", 24).toBase64()
                                      << words({"1 byte nulo"}) << QStringLiteral("\u2400ERRO 2\nlinha 3\n");
    // Here the array would be empty without its length of 8, and a decoder that stopped at the
    // zero would show no log at all.
    QTest::newRow("zero byte first") << QByteArray("\0ERRO 1\n", 8).toBase64() << words({"1 byte nulo"})
                                     << QStringLiteral("\u2400ERRO 1\n");
    // Without "*" and "?" the rest decodes to "linha 1\nlinha 2\n", so the two characters must be
    // skipped and counted without shifting the groups of four.
    QTest::newRow("not Base64") << QByteArray("bGluaGEg*?MQpsaW5oYSAyCg==") << words({"2 caracteres que não são Base64"})
                                << QStringLiteral("linha 2\n");
}

void tst_ItemMarks::extractedLogAsSent()
{
    QFETCH(QByteArray, base64);
    QFETCH(QStringList, told);
    QFETCH(QString, logEnd);

    DriverSimulator sim;
    QVERIFY2(sim.start(TestSupport::simulatorIdentity()), qPrintable(sim.errorString()));
    // The log is the sixth field of the payload, after two empty ones. It can be pasted into the
    // JSON unescaped, since no row contains a quote or a backslash.
    sim.setFault(QString(), fault(SimulatedFault::RawBody, 200,
                                  "{\"Code\":\"ExtrairLogs\",\"Payload\":\"9|15000|Transferencia completa|||" + base64 + "\"}"));
    HttpsClient client(TestSupport::clientOptions(sim.port(), {{QStringLiteral("ExtrairLogs"), 15000}}));
    const Outcome outcome = send(client, QStringLiteral("ExtrairLogs"));

    DecoderContext context;
    context.driverPort = sim.port();
    context.setDetails(outcome.details);
    const DecodedAnswer answer = AnswerDecoder::decode(QStringLiteral("ExtrairLogs"), outcome.result, context);
    // Damage inside the log lowers the verdict to a warning; the log itself must still come
    // through as an attachment.
    QCOMPARE(answer.verdict, VerdictLevel::Warning);
    QCOMPARE(answer.attachment.kind, AnswerAttachment::Log);
    // Comparing the end shows that decoding went on past the damaged place.
    QVERIFY2(answer.attachment.text.endsWith(logEnd), qPrintable(answer.attachment.text));
    for (const QString &word : told)
        QVERIFY2(answer.explanation.contains(word) || answer.field(QStringLiteral("log"))->value.contains(word),
                 qPrintable(answer.explanation));
    // The text as sent, stray characters included, not a fresh encoding of the decoded log.
    QVERIFY2(answer.rawText().contains(QString::fromLatin1(base64)), qPrintable(answer.rawText()));
}

// A refusal the stored parameters may have caused names the store's problem
// before the module's own advice.
void tst_ItemMarks::storeProblemNamedFirst()
{
    const QJsonObject refusal{{QStringLiteral("Code"), QStringLiteral("ConsultarStatusOperacionalORV")},
                              {QStringLiteral("Payload"), QStringLiteral("7|10001|Código de ativação inválido|||")}};
    DecoderContext context;
    // The control case: with no store problem in the context, the explanation opens with the
    // module's own text. The second decode differs only in storeProblem, so a changed opening can
    // come from nothing else.
    const DecodedAnswer plain = AnswerDecoder::decode(QStringLiteral("ConsultarStatusOperacionalORV"), refusal, context);
    QVERIFY(plain.explanation.startsWith(QStringLiteral("Código de ativação inválido")));

    context.storeProblem = QStringLiteral("O arquivo da chave /home/x/.config/DIVEZ-IV/orv-tools.key não existe.");
    const DecodedAnswer named = AnswerDecoder::decode(QStringLiteral("ConsultarStatusOperacionalORV"), refusal, context);
    QVERIFY2(named.explanation.startsWith(QStringLiteral("As configurações guardadas não puderam ser lidas")),
             qPrintable(named.explanation));
    QVERIFY(named.explanation.indexOf(context.storeProblem) < named.explanation.indexOf(QStringLiteral("Confira o código")));
}

// Gives the tests a QCoreApplication without any GUI, which the sockets and the waiting in send()
// need. The moc include below is required because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(tst_ItemMarks)
#include "tst_itemmarks.moc"
