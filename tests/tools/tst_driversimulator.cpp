/*
 * Tests the driver simulator, an HTTPS server on the loopback address that answers JSON commands,
 * together with the fiscal answers it gives and the command line program built around it. Apart
 * from the tests that call the answers directly, a test starts a simulator, talks to it as a TLS
 * client and compares what came back with what the simulator recorded. Raw socket tests gather
 * received bytes in a buffer and cut complete responses off its front, so that pipelined,
 * truncated and missing answers can be told apart. Waiting is done with signal spies and the QTRY
 * macros, which keep the event loop running while the condition is pending.
 */
#include "driversimulator.h"
#include "fiscalanswers.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QtTest>

#include <memory>

// Lets a fault travel through a QVariant, which the "fault" column of faults_data() and the
// matching QFETCH need.
Q_DECLARE_METATYPE(SimulatedFault)

namespace {

// The secret that must never reach the program's output.
const char kActivationCode[] = "87654321";

// The name is taken as a literal path, not as a pattern. A file that cannot be read gives an empty
// list, not an error, and this shows up later as a failed handshake.
QList<QSslCertificate> certificates(const QString &name)
{
    return QSslCertificate::fromPath(TestSupport::identityFile(name), QSsl::Pem,
                                     QSslCertificate::PatternSyntax::FixedString);
}

// Which certificate a test client presents: one that the simulator accepts, one from a different
// CA, or none at all.
enum class Identity { Trusted, Rogue, None };

// Builds the client side of the mutual TLS setup. The simulator's certificate is checked whichever
// identity is chosen; the identity only decides what the client shows in return.
QSslConfiguration clientConfiguration(Identity identity)
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    // Replaces the default CA list, so the simulator's certificate has to chain to the test CA and
    // nothing installed on the machine can make a handshake pass.
    c.setCaCertificates(certificates(QStringLiteral("ca.pem")));
    c.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (identity != Identity::None) {
        const ClientIdentity id = identity == Identity::Trusted ? TestSupport::clientIdentity()
                                                                : TestSupport::rogueClientIdentity();
        QFile key(id.privateKeyFile);
        // The function returns a value, so QVERIFY, which leaves with a plain return, cannot be
        // used here. Aborting also prevents a missing key from looking like a client that was
        // rejected.
        if (!key.open(QIODevice::ReadOnly))
            qFatal("cannot read the test client key");
        // The key file is encrypted, so the passphrase has to go with it; with a wrong one the
        // QSslKey would be null.
        c.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, id.passphrase));
        // value(0) yields a null certificate when the list is empty, where at(0) would assert.
        c.setLocalCertificate(QSslCertificate::fromPath(id.certificateFile, QSsl::Pem,
                                                        QSslCertificate::PatternSyntax::FixedString)
                                      .value(0));
    }
    return c;
}

// A raw TLS client that keeps everything it received.
class RawClient : public QObject
{
public:
    explicit RawClient(Identity identity = Identity::Trusted)
    {
        socket.setSslConfiguration(clientConfiguration(identity));
        // Appends each chunk as it arrives. TLS records and HTTP responses do not line up, so one
        // response may take several calls, or one call may bring several responses.
        connect(&socket, &QSslSocket::readyRead, this, [this] { data += socket.readAll(); });
    }
    // Returns at once. Tests may write straight afterwards, since QSslSocket queues the data until
    // the handshake is done. As the peer is verified, the simulator's certificate must also be
    // valid for this address.
    void connectTo(quint16 port) { socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port); }

    QSslSocket socket;
    // Received bytes that no takeResponse() call has consumed yet. Tests check that it is empty to
    // prove that nothing was sent, or that nothing more was sent.
    QByteArray data;
};

// Builds the raw bytes of one request, so that tests can join or split requests as they like. Each
// extra header must bring its own line end, as in "Connection: close\r\n", because the
// Content-Length line follows directly.
QByteArray post(const QJsonObject &body, const QByteArray &extraHeaders = QByteArray())
{
    // toJson() returns UTF-8, so size() counts bytes, which is what Content-Length needs; counting
    // characters would come out short for accented text.
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Indented);
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extraHeaders
           + "Content-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

// The smallest command: a code and a session number. The session comes back as the first payload
// field, which is how tests match an answer to its request.
QJsonObject request(const char *code, int session)
{
    return QJsonObject{{QStringLiteral("Code"), QLatin1String(code)}, {QStringLiteral("NumSessao"), session}};
}

// One parsed response. The announced length is kept beside the body that really came, so a cut
// body can be recognised by announced being larger than body.size().
struct Response
{
    int status = 0;
    QByteArray head;
    QByteArray body;
    // Stays -1 until a complete head has been parsed; after that a response without a
    // Content-Length header counts as 0.
    qint64 announced = -1;
};

// Takes one response off the front of data; with allowShort, also one whose
// body ends before its Content-Length (for a connection cut mid-body).
bool takeResponse(QByteArray &data, Response *r, bool allowShort = false)
{
    // The blank line ends the head. Without it nothing is parsed and data stays as it was, so the
    // caller can try again once more bytes are in.
    const int end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    r->head = data.left(end);
    // "HTTP/1.1 " is nine characters long, so the three from index 9 are the status: "HTTP/1.1 404
    // ..." gives 404.
    r->status = r->head.mid(9, 3).toInt();
    // Header names are case-insensitive, so the search runs on a lowered copy. The positions are
    // the same in both, which lets the value be read from the original; "content-length:" is 15
    // characters, hence the offset below.
    const int at = r->head.toLower().indexOf("content-length:");
    r->announced = at < 0 ? 0 : r->head.mid(at + 15, r->head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
    // The 4 is the blank line's "\r\n\r\n". With 5 bytes announced and 2 received this returns
    // false and leaves data alone, although head, status and announced in r are already filled.
    if (data.size() - end - 4 < r->announced && !allowShort)
        return false;
    // mid() stops at the end of data, so with allowShort the body is whatever arrived. The removal
    // below uses that real size, not the announced one, and leaves the bytes of a following
    // response in place.
    r->body = data.mid(end + 4, int(r->announced));
    data.remove(0, end + 4 + r->body.size());
    return true;
}

// For QTRY_VERIFY, which evaluates its expression more than once.
bool responseReady(QByteArray data)
{
    Response r;
    return takeResponse(data, &r);
}

} // namespace

// QtTest runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot of the same name. init() and cleanup() surround each row, so faults and
// recorded requests do not leak from one row to the next.
class tst_DriverSimulator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answersPostAndRecordsIt();
    void fiscalAnswers_data();
    void fiscalAnswers();
    void everyCommandHasItsOwnAnswer();
    void rejectsUntrustedClients_data();
    void rejectsUntrustedClients();
    void keepAliveAndPipelining();
    void faults_data();
    void faults();
    void delayedAnswerAfterClientLeft();
    void startFailsClearly_data();
    void startFailsClearly();
    void programLogsWithoutSecretsAndStops();

private:
    // Holds the simulator of the running test only: created in init(), destroyed in cleanup().
    std::unique_ptr<DriverSimulator> m_sim;
};

void tst_DriverSimulator::init()
{
    // If a check in here fails, QtTest skips the test itself, so tests may rely on a listening
    // simulator and a port that is not 0.
    m_sim = std::make_unique<DriverSimulator>();
    QVERIFY2(m_sim->start(TestSupport::simulatorIdentity()), qPrintable(m_sim->errorString()));
    QVERIFY(m_sim->port() != 0);
}

void tst_DriverSimulator::cleanup()
{
    m_sim.reset();
}

// The program's own client: answered with the fiscal answer, recorded, and
// its second request carried on the same connection.
void tst_DriverSimulator::answersPostAndRecordsIt()
{
    QSignalSpy received(m_sim.get(), &DriverSimulator::requestReceived);
    QVERIFY(received.isValid());

    QNetworkAccessManager manager;
    QNetworkRequest nr(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_sim->port())));
    nr.setSslConfiguration(clientConfiguration(Identity::Trusted));
    nr.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));

    for (int session : {2, 3}) {
        const QJsonObject sent = request("ConsultarSAT", session);
        std::unique_ptr<QNetworkReply> reply(manager.post(nr, QJsonDocument(sent).toJson()));
        // Attaching the spy after post() misses nothing, because finished is emitted from the
        // event loop, which first runs in wait(). Declared after reply, the spy is also destroyed
        // before it.
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.isValid());
        QVERIFY(finished.wait());
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        QCOMPARE(answer, FiscalAnswers::answer(sent));
        QCOMPARE(answer.value(QStringLiteral("Payload")).toString(),
                 QString::number(session) + QStringLiteral("|08000|SAT em operação||"));
    }

    QCOMPARE(received.count(), 2);
    const QList<ReceivedRequest> log = m_sim->received();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).method, QByteArray("POST"));
    QCOMPARE(log.at(0).target, QByteArray("/"));
    QCOMPARE(log.at(0).header("content-type"), QByteArray("application/json"));
    QCOMPARE(log.at(0).json, request("ConsultarSAT", 2));
    QCOMPARE(log.at(1).json, request("ConsultarSAT", 3));
    // The second emission's first argument is the request itself; it has to carry the same body as
    // the entry in the log.
    QCOMPARE(qvariant_cast<ReceivedRequest>(received.at(1).at(0)).body, log.at(1).body);
    QCOMPARE(log.at(1).connection, log.at(0).connection);
}

void tst_DriverSimulator::fiscalAnswers_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QString>("head");  // the payload's first three fields
    QTest::addColumn<int>("fields");

    const QString code = QStringLiteral("CodAtivacao");
    // Takes the object by value and returns the changed copy, so the shared ativar object stays
    // valid for the rows that follow.
    auto with = [](QJsonObject o, const QString &key, const QJsonValue &value) {
        o.insert(key, value);
        return o;
    };
    const QJsonObject ativar = with(with(request("AtivarSAT", 7), code, QStringLiteral("12345678")),
                                    QStringLiteral("CNPJContribuinte"), QStringLiteral("11111111000191"));

    // Activation: the CSR as sixth field; the activation code and CNPJ checked.
    QTest::newRow("AtivarSAT") << ativar << "7|04000|Ativado corretamente" << 6;
    QTest::newRow("AtivarSAT without code") << with(ativar, code, QString()) << "7|04001|Código de ativação inválido" << 5;
    QTest::newRow("AtivarSAT short CNPJ")
            << with(ativar, QStringLiteral("CNPJContribuinte"), QStringLiteral("1111111100019"))
            << "7|04002|CNPJ do contribuinte inválido" << 5;
    // Operational status: the head and 23 fields.
    QTest::newRow("status ORV") << with(request("ConsultarStatusOperacionalORV", 8), code, QStringLiteral("1"))
                                << "8|10000|Resposta com Sucesso." << 28;
    QTest::newRow("status without code") << request("ConsultarStatusOperacional", 8)
                                         << "8|10001|Código de ativação inválido" << 5;
    // Logs: the Base64 of the log as sixth field.
    QTest::newRow("ExtrairLogs") << with(request("ExtrairLogs", 9), code, QStringLiteral("1"))
                                 << "9|15000|Transferência completada" << 6;
    QTest::newRow("ExtrairLogs without code") << request("ExtrairLogs", 9)
                                              << "9|15001|Código de ativação inválido" << 5;
    // Unknown and differently cased codes: a failure head naming the code.
    QTest::newRow("unknown") << request("servicentp", 10) << "10|99999|Comando desconhecido: \"servicentp\"" << 5;
    QTest::newRow("no Code") << QJsonObject{{QStringLiteral("NumSessao"), 11}}
                             << "11|99999|Comando desconhecido: \"\"" << 5;
}

void tst_DriverSimulator::fiscalAnswers()
{
    QFETCH(QJsonObject, request);
    QFETCH(QString, head);
    QFETCH(int, fields);

    const QJsonObject answer = FiscalAnswers::answer(request);
    QCOMPARE(answer.value(QStringLiteral("Code")).toString(), request.value(QStringLiteral("Code")).toString());
    // Empty fields count too: "2|08000|SAT em operação||" splits into five, the last two empty.
    // This is why the rows without extra data expect 5.
    const QStringList payload = answer.value(QStringLiteral("Payload")).toString().split(QLatin1Char('|'));
    QCOMPARE(payload.mid(0, 3).join(QLatin1Char('|')), head);
    QCOMPARE(payload.size(), fields);

    // Index 5 exists here, because the field count was compared above and a failed QCOMPARE leaves
    // the function. The same holds for the log below.
    if (head.contains(QLatin1String("|04000|")))
        QVERIFY(payload.at(5).startsWith(QLatin1String("-----BEGIN CERTIFICATE REQUEST-----\n")));
    if (head.contains(QLatin1String("|15000|"))) {
        const QString log = QString::fromUtf8(QByteArray::fromBase64(payload.at(5).toLatin1()));
        QCOMPARE(log, FiscalAnswers::sampleLog());
        QVERIFY(log.contains(QStringLiteral("comunicação")));
        QVERIFY(log.count(QLatin1Char('\n')) > 2);
    }
}

// Every catalogued command, given what its page gives, answers with its own
// success code (function number + "000") and the request's session.
void tst_DriverSimulator::everyCommandHasItsOwnAnswer()
{
    QSet<QString> successCodes;
    for (const QString &code : FiscalAnswers::commands()) {
        // Gives all commands the activation code and the 14-digit CNPJ, so that those which check
        // them succeed as well.
        QJsonObject r{{QStringLiteral("Code"), code},
                      {QStringLiteral("NumSessao"), 42},
                      {QStringLiteral("CodAtivacao"), QStringLiteral("12345678")},
                      {QStringLiteral("CNPJContribuinte"), QStringLiteral("11111111000191")}};
        const QJsonObject answer = FiscalAnswers::answer(r);
        QCOMPARE(answer.value(QStringLiteral("Code")).toString(), code);
        const QStringList payload = answer.value(QStringLiteral("Payload")).toString().split(QLatin1Char('|'));
        QVERIFY2(payload.size() >= 5, qPrintable(code));
        QCOMPARE(payload.at(0), QStringLiteral("42"));
        // Two digits and then 000: "04000" passes, while a refusal such as "04001" or the unknown
        // command's "99999" does not.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d000$")).match(payload.at(1)).hasMatch(), qPrintable(code));
        successCodes.insert(payload.at(1));
    }
    // Both counts are fixed on purpose: adding a command means changing the 18, and the 15 too if
    // it brings a success code of its own.
    QCOMPARE(FiscalAnswers::commands().size(), 18);
    QCOMPARE(successCodes.size(), 15); // variants share their function's code
}

void tst_DriverSimulator::rejectsUntrustedClients_data()
{
    // The enum is stored as an int, which QVariant knows already, and is cast back in the test; so
    // Identity needs no metatype declaration.
    QTest::addColumn<int>("identity");
    QTest::newRow("no certificate") << int(Identity::None);
    QTest::newRow("certificate from another CA") << int(Identity::Rogue);
}

void tst_DriverSimulator::rejectsUntrustedClients()
{
    QFETCH(int, identity);
    QSignalSpy failed(m_sim.get(), &DriverSimulator::handshakeFailed);
    QVERIFY(failed.isValid());

    RawClient client{Identity(identity)};
    QSignalSpy disconnected(&client.socket, &QSslSocket::disconnected);
    QVERIFY(disconnected.isValid());
    client.connectTo(m_sim->port());
    // With TLS 1.3 a client can finish its side of the handshake before the server has judged its
    // certificate, so the request may really go out. The checks below make sure it is neither
    // recorded nor answered.
    client.socket.write(post(request("ConsultarSAT", 2))); // sent once the client thinks it may

    QVERIFY(failed.wait());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(m_sim->handshakeFailures(), 1);
    // The signal may come before the connection is gone on either side, so both ends are polled
    // instead of being compared once.
    QTRY_COMPARE(m_sim->openConnections(), 0);
    QTRY_COMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(m_sim->received().isEmpty());
    QVERIFY(client.data.isEmpty());
}

// Several requests on one connection: two sent in one write, a third split
// across writes, then one asking to close.
void tst_DriverSimulator::keepAliveAndPipelining()
{
    RawClient client;
    QSignalSpy disconnected(&client.socket, &QSslSocket::disconnected);
    QVERIFY(disconnected.isValid());
    client.connectTo(m_sim->port());

    // Both requests go into one write, so the simulator has to find where the first ends and
    // answer in order: session 1, then session 2.
    client.socket.write(post(request("ConsultarSAT", 1)) + post(request("ExtrairLogs", 2)));
    const QByteArray third = post(request("BloquearSAT", 3));
    // The JSON is longer than 10 bytes, so the cut falls inside the body: the head is complete and
    // promises 10 bytes that have yet to come.
    client.socket.write(third.left(third.size() - 10));

    Response r;
    for (int session : {1, 2}) {
        QTRY_VERIFY(responseReady(client.data));
        QVERIFY(takeResponse(client.data, &r));
        QCOMPARE(r.status, 200);
        QVERIFY(r.head.contains("Connection: keep-alive"));
        QCOMPARE(QJsonDocument::fromJson(r.body).object().value(QStringLiteral("Payload")).toString().section(QLatin1Char('|'), 0, 0),
                 QString::number(session));
    }
    QVERIFY(client.data.isEmpty()); // the third is not complete yet
    client.socket.write(third.right(10));
    QTRY_VERIFY(responseReady(client.data));
    QVERIFY(takeResponse(client.data, &r));
    QVERIFY(r.body.contains("\"3|16000|"));

    // The response has to repeat "Connection: close", and the simulator then ends the connection;
    // the test itself never closes it.
    client.socket.write(post(request("ConsultarSAT", 4), "Connection: close\r\n"));
    QTRY_VERIFY(responseReady(client.data));
    QVERIFY(takeResponse(client.data, &r));
    QVERIFY(r.head.contains("Connection: close"));
    QTRY_COMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
    QTRY_COMPARE(m_sim->openConnections(), 0);

    const QList<ReceivedRequest> log = m_sim->received();
    QCOMPARE(log.size(), 4);
    for (const ReceivedRequest &req : log)
        QCOMPARE(req.connection, log.first().connection);
}

void tst_DriverSimulator::faults_data()
{
    QTest::addColumn<SimulatedFault>("fault");
    QTest::addColumn<int>("status");       // 0: no answer at all
    QTest::addColumn<QByteArray>("body");  // expected body (prefix when cut)
    QTest::addColumn<bool>("closes");

    // The defaults describe a fault with status 200 and no delay, so a row only names what differs
    // from that.
    auto fault = [](SimulatedFault::Kind kind, const QByteArray &body = QByteArray(), int status = 200,
                    int delay = 0) {
        SimulatedFault f;
        f.kind = kind;
        f.body = body;
        f.httpStatus = status;
        f.delayMs = delay;
        return f;
    };
    static const char zeroText[] = "{\"Code\":\"ConsultarSAT\"\0, \"x\": 1}";
    // The explicit length keeps the bytes behind the embedded zero, where the plain const char
    // constructor would stop. The - 1 drops the terminator that the compiler adds.
    const QByteArray zero(zeroText, sizeof(zeroText) - 1);
    const QByteArray huge(5 * 1024 * 1024, 'x');
    // The exact bytes of an undisturbed answer. faults() must send this same command and session
    // 2, or the "delay" and "close mid-body" rows would no longer match.
    const QByteArray normal = QJsonDocument(FiscalAnswers::answer(request("ConsultarSAT", 2)))
                                      .toJson(QJsonDocument::Compact);

    // HTTP error status with a text body
    QTest::newRow("404 with text") << fault(SimulatedFault::HttpStatus, "Não encontrado", 404) << 404
                                   << QByteArray("Não encontrado") << false;
    // bodies that are no JSON object, sent with status 200
    QTest::newRow("html") << fault(SimulatedFault::RawBody, "<html></html>") << 200 << QByteArray("<html></html>") << false;
    QTest::newRow("array") << fault(SimulatedFault::RawBody, "[1,2]") << 200 << QByteArray("[1,2]") << false;
    QTest::newRow("empty") << fault(SimulatedFault::RawBody) << 200 << QByteArray() << false;
    QTest::newRow("zero byte") << fault(SimulatedFault::RawBody, zero) << 200 << zero << false;
    QTest::newRow("5 MB") << fault(SimulatedFault::RawBody, huge) << 200 << huge << false;
    // a delayed normal answer
    QTest::newRow("delay") << fault(SimulatedFault::None, QByteArray(), 200, 30) << 200 << normal << false;
    // broken connections
    QTest::newRow("close without answer") << fault(SimulatedFault::CloseWithoutAnswer) << 0 << QByteArray() << true;
    // Half of the normal body, while the head still announces the full length; faults() checks
    // that mismatch as well as the bytes.
    QTest::newRow("close mid-body") << fault(SimulatedFault::CloseMidBody) << 200 << normal.left(normal.size() / 2) << true;
    QTest::newRow("never answer") << fault(SimulatedFault::NeverAnswer) << 0 << QByteArray() << false;
}

void tst_DriverSimulator::faults()
{
    QFETCH(SimulatedFault, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, closes);

    // The code's own fault wins; the catch-all serves every other code.
    m_sim->setFault(QStringLiteral("ConsultarSAT"), fault);
    SimulatedFault catchAll;
    catchAll.kind = SimulatedFault::HttpStatus;
    catchAll.httpStatus = 503;
    catchAll.body = "busy";
    m_sim->setFault(QString(), catchAll);

    RawClient client;
    QSignalSpy received(m_sim.get(), &DriverSimulator::requestReceived);
    QVERIFY(received.isValid());
    client.connectTo(m_sim->port());
    client.socket.write(post(request("ConsultarSAT", 2)));
    // Makes sure the request was received before the outcome is judged. Otherwise an empty buffer
    // might only mean that the handshake was still running.
    QVERIFY(received.wait());

    Response r;
    if (closes) {
        // The buffer is read only after the disconnect, when no more bytes can follow, so a short
        // body is known to be final.
        QTRY_COMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
        if (status == 0) {
            QVERIFY(client.data.isEmpty());
        } else {
            // The body never reaches its announced length, so responseReady() would stay false
            // here; allowShort accepts what came.
            QVERIFY(takeResponse(client.data, &r, true));
            QCOMPARE(r.status, status);
            QVERIFY(r.announced > r.body.size());
            QCOMPARE(r.body, body);
        }
    } else if (status != 0) {
        QTRY_VERIFY(responseReady(client.data));
        QVERIFY(takeResponse(client.data, &r));
        QCOMPARE(r.status, status);
        QCOMPARE(r.body, body);
        // These faults spoil the answer, not the connection, which has to remain open afterwards.
        QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    }

    // Another code on another connection gets the catch-all; by the time it is
    // answered, a connection that never answers has still said nothing.
    RawClient other;
    other.connectTo(m_sim->port());
    other.socket.write(post(request("ConsultarStatusOperacional", 3)));
    QTRY_VERIFY(responseReady(other.data));
    QVERIFY(takeResponse(other.data, &r));
    QCOMPARE(r.status, 503);
    QCOMPARE(r.body, QByteArray("busy"));
    if (status == 0 && !closes) {
        QVERIFY(client.data.isEmpty());
        QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    }

    // A connection that is never answered would otherwise stay open, so the clients leave
    // themselves. The simulator must then notice and count down to 0.
    client.socket.abort();
    other.socket.abort();
    QTRY_COMPARE(m_sim->openConnections(), 0);
}

// A delayed answer whose client left meanwhile is dropped, not written to a
// closed socket; the next client is served.
void tst_DriverSimulator::delayedAnswerAfterClientLeft()
{
    SimulatedFault slow;
    // Only the delay is set; the 200 at the end shows that such a fault still leads to a normal
    // answer. The empty code below applies it to both requests.
    slow.delayMs = 20;
    m_sim->setFault(QString(), slow);
    QSignalSpy received(m_sim.get(), &DriverSimulator::requestReceived);
    QVERIFY(received.isValid());

    {
        RawClient leaving;
        leaving.connectTo(m_sim->port());
        leaving.socket.write(post(request("ConsultarSAT", 2)));
        // The request has to be accepted before the block ends and destroys the client, otherwise
        // no answer would be pending when the connection goes away.
        QVERIFY(received.wait());
    }
    QTRY_COMPARE(m_sim->openConnections(), 0);

    // Its timer ran out before this one's, which is answered.
    RawClient staying;
    staying.connectTo(m_sim->port());
    staying.socket.write(post(request("ConsultarSAT", 3)));
    Response r;
    QTRY_VERIFY(responseReady(staying.data));
    QVERIFY(takeResponse(staying.data, &r));
    QCOMPARE(r.status, 200);
    // Both requests are in the log: the first was recorded even though its answer could not be
    // delivered.
    QCOMPARE(m_sim->received().size(), 2);
}

void tst_DriverSimulator::startFailsClearly_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("portTaken");

    const SimulatorIdentity id = TestSupport::simulatorIdentity();
    QTest::newRow("port taken") << id.certificateFile << id.privateKeyFile << true;
    QTest::newRow("missing certificate") << id.certificateFile + QStringLiteral(".missing") << id.privateKeyFile << false;
    // the client's key is encrypted: the simulator wants a plain one
    QTest::newRow("encrypted key") << id.certificateFile << TestSupport::identityFile(QStringLiteral("client.key")) << false;
}

void tst_DriverSimulator::startFailsClearly()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(bool, portTaken);

    SimulatorIdentity id = TestSupport::simulatorIdentity();
    id.certificateFile = certificate;
    id.privateKeyFile = key;
    DriverSimulator second;
    // The simulator from init() still holds its port, which makes the port clash certain. The
    // other rows pass 0, so that only the certificate or key can be the reason for failing.
    QVERIFY(!second.start(id, portTaken ? m_sim->port() : 0));
    QVERIFY(!second.errorString().isEmpty());
    // A failed start must not leave a port behind that callers could take for a listening one.
    QCOMPARE(second.port(), quint16(0));
}

// The program: says where it listens, logs each request without its secrets,
// and ends cleanly on SIGTERM.
void tst_DriverSimulator::programLogsWithoutSecretsAndStops()
{
    QProcess program;
    program.setProgram(TestSupport::binaryDir() + QStringLiteral("/tools/driver-sim/orv-driver-sim"));
    // Port 0 lets the system pick a free port, so the real one has to be read from the program's
    // first line.
    program.setArguments({QStringLiteral("--identity-dir"), TestSupport::identityDir(),
                          QStringLiteral("--port"), QStringLiteral("0")});
    // Collects the output across reads, since a line may arrive in pieces; the test therefore
    // waits for line ends, not for a single signal.
    QByteArray output;
    connect(&program, &QProcess::readyReadStandardOutput, this,
            [&] { output += program.readAllStandardOutput(); });
    program.start();
    QVERIFY(program.waitForStarted());

    QTRY_VERIFY(output.contains('\n'));
    QVERIFY(output.startsWith("listening on 127.0.0.1:"));
    const int port = output.mid(23, output.indexOf('\n') - 23).toInt();
    QVERIFY(port > 0);

    RawClient client;
    client.connectTo(quint16(port));
    QJsonObject sent = request("ConsultarStatusOperacionalORV", 5);
    sent.insert(QStringLiteral("CodAtivacao"), QLatin1String(kActivationCode));
    client.socket.write(post(sent));
    Response r;
    QTRY_VERIFY(responseReady(client.data));
    QVERIFY(takeResponse(client.data, &r));
    QVERIFY(r.body.contains("|10000|"));

    // The log line comes through a pipe and may arrive after the response, hence the retry. Two
    // line ends mean the start line and exactly one line for the request.
    QTRY_VERIFY(output.count('\n') == 2);
    const QByteArray line = output.split('\n').at(1);
    QVERIFY2(line.contains("ConsultarStatusOperacionalORV"), line.constData());
    // Neither the value nor the name of the field may show up, and the whole output is searched,
    // not just the request's line.
    QVERIFY(!output.contains(kActivationCode));
    QVERIFY(!output.contains("CodAtivacao"));

    // Sends SIGTERM on Unix. A program that did not handle it would be ended by the signal and
    // reported as CrashExit, so NormalExit with code 0 shows an orderly stop.
    program.terminate();
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// Runs the tests under a QCoreApplication: sockets, timers and the child process get their event
// loop, and no display is needed.
QTEST_GUILESS_MAIN(tst_DriverSimulator)
#include "tst_driversimulator.moc"
