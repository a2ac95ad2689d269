/*
 * Runs the client's service probes against loopback servers and checks the results it reports, and
 * tests the parser for probe addresses on its own. A typical test picks a port, puts it into
 * ClientOptions or ProbeOptions, builds an HttpsClient with a ResultRecorder on it, then calls
 * executeFunction. The recorder must still be empty when that call returns; after that the test
 * runs the event loop and compares results and session numbers. Servers are set up before the
 * client, because their port numbers go into its options. The TLS defaults are process-wide state,
 * restored after each test row.
 */
#include "heartbeat.h"
#include "minihttpserver.h"
#include "resultrecorder.h"
#include "silentport.h"

#include "client/httpsclient.h"
#include "probes/probeendpoint.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

// Holds nothing but the code. The session number is not set here: the log line expected in
// httpProbe shows NumSessao in the request although the test never supplied it.
QJsonObject request(const QString &code)
{
    return QJsonObject{{QStringLiteral("Code"), code}};
}

// Points the probe that code names at server; other servers stay unset.
void setServer(ClientOptions &options, const QString &code, const QString &server)
{
    // The last branch takes ServiceBLOB and also any code not named above, so a misspelt code in a
    // data row would set blobStorage without complaint.
    if (code == QLatin1String("ServiceDazirVL"))
        options.webService = server;
    else if (code == QLatin1String("ServiceNTP"))
        options.ntpServer = server;
    else if (code == QLatin1String("ServiceAPII"))
        options.integratorApi = server;
    else
        options.blobStorage = server;
}

// Text that is not an IP address gives a null QHostAddress instead of an error, so pass numeric
// literals, not host names.
QHostAddress address(const char *text)
{
    return QHostAddress(QLatin1String(text));
}

// A loopback port on which nothing listens (bound by us a moment ago).
quint16 closedPort(const QHostAddress &address)
{
    // Port 0 lets the system choose a free port. The server is destroyed on return, which closes
    // the port again, so a later connection finds no listener. A result of 0 means that listening
    // failed; httpProbe and localPortRefused check for it.
    QTcpServer probe;
    if (!probe.listen(address, 0))
        return 0;
    return probe.serverPort();
}


/// Options whose local-port probe ends within limitMs.
ClientOptions localLimit(int limitMs)
{
    // Sets the limit under the probe's own code and leaves every other option at its default, so
    // the servers of the other probes stay unset.
    ClientOptions options;
    options.timeLimits.insert(QStringLiteral("ServiceLocal"), limitMs);
    return options;
}

/// The local-port probe aimed at these addresses and port instead of this machine's.
ProbeOptions localTargets(const QList<QHostAddress> &addresses, quint16 port)
{
    // One port serves for all the addresses. Tests that need listeners on several addresses must
    // therefore find a number that is free on each of them at once.
    ProbeOptions probes;
    probes.localAddresses = addresses;
    probes.localPort = port;
    return probes;
}

} // namespace

// Test object whose private slots Qt Test runs in the order declared. A slot ending in _data fills
// the rows for the slot of the same name, which then runs once per row.
class tst_ServiceProbes : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this by its name after each test function and after each data row, also when
    // the row failed, so a change to the TLS defaults cannot outlive its row.
    void cleanup();
    void httpProbe_data();
    void httpProbe();
    void unconfigured_data();
    void unconfigured();
    void endpoint_data();
    void endpoint();
    void localPortAccepted();
    void localPortRefused();
    void localPortDroppedAttemptsEndAtTheLimit();
    void localPortAcceptedBesideADroppingAddress();
    void otherCaseGoesToDriver_data();
    void otherCaseGoesToDriver();

private:
    // Taken when the test object is constructed, before a row can change the defaults, so it holds
    // the state that cleanup puts back.
    QSslConfiguration m_savedDefaults = QSslConfiguration::defaultConfiguration();
};

void tst_ServiceProbes::cleanup()
{
    // The https-trusted row of httpProbe adds a CA to these defaults. If it stayed there, the
    // later row for an untrusted certificate would find the certificate trusted and get a success
    // instead of error 6.
    QSslConfiguration::setDefaultConfiguration(m_savedDefaults);
}

void tst_ServiceProbes::httpProbe_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("server");     // "http", "https", "https-trusted" or "none"
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("target");  // the expected request target; empty: no request arrives
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QJsonObject>("expected"); // completed: the whole result; error: "code" and "payload"

    // For a completed row this means that the result must be an empty object, as with the HTML
    // page, whose text is not passed on.
    const QJsonObject none;
    // Leaves out msgCode on purpose: httpProbe asks only that this text is not empty, so its
    // wording may change without touching the rows.
    auto failure = [](int code, const QString &payload) {
        return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("payload"), payload}};
    };

    // Any answer is success; its content matters only when it is a JSON object.
    QTest::newRow("integrator API, HTML page")
        << "ServiceAPII" << "http" << 200 << QByteArray("<html><body>API</body></html>") << QByteArray("/")
        << true << none;
    // Here the answer itself becomes the result: the body {"status":"up"} must come back as an
    // object with that one member, with no code or payload added.
    QTest::newRow("BLOB storage, JSON object")
        << "ServiceBLOB" << "http" << 200 << QByteArray("{\"status\":\"up\"}") << QByteArray("/") << true
        << QJsonObject{{QStringLiteral("status"), QStringLiteral("up")}};
    // The configured server is just host and port, so the path and ?WSDL expected here have to be
    // supplied by the client.
    QTest::newRow("web service description, trusted through the library defaults")
        << "ServiceDazirVL" << "https-trusted" << 200 << QByteArray("<wsdl:definitions/>")
        << QByteArray("/QZD-WS/CFeServicoNacionalWS.asmx?WSDL") << true << none;

    // Failures by the general reply rules.
    QTest::newRow("BLOB storage, 404")
        << "ServiceBLOB" << "http" << 404 << QByteArray("container not found") << QByteArray("/") << false
        << failure(203, QStringLiteral("container not found"));
    // Status 0 and the empty body are never sent, because a "none" row starts no server; the
    // failure comes from the connection attempt.
    QTest::newRow("integrator API, nothing listening") << "ServiceAPII" << "none" << 0 << QByteArray()
                                                       << QByteArray() << false << failure(1, QString());
    // The empty target says that no HTTP request may arrive: the connection has to end during the
    // TLS handshake, before the client sends one. The payload "OK" therefore cannot come from the
    // server's answer.
    QTest::newRow("web service, certificate not trusted")
        << "ServiceDazirVL" << "https" << 200 << QByteArray() << QByteArray() << false
        << failure(6, QStringLiteral("OK"));
}

void tst_ServiceProbes::httpProbe()
{
    QFETCH(QString, code);
    QFETCH(QString, server);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, target);
    QFETCH(bool, completed);
    QFETCH(QJsonObject, expected);

    MiniHttpServer web;
    web.setAnswer(status, body);
    quint16 port = 0;
    if (server == QLatin1String("none")) {
        // web is left without listening here, so its count of received requests stays 0, as the
        // row's empty target demands.
        port = closedPort(QHostAddress::LocalHost);
    } else {
        // The prefix matches both "https" and "https-trusted"; the two rows use the same server
        // identity and differ only in whether the client trusts its CA.
        if (server.startsWith(QLatin1String("https")))
            QVERIFY(web.useTls(TestSupport::simulatorIdentity()));
        if (server == QLatin1String("https-trusted")) {
            const QString ca = TestSupport::identityFile(QStringLiteral("ca.pem"));
            // Extends a copy of the defaults so the CAs already there are kept, and installs it
            // before the client is built and sends its request.
            QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
            defaults.setCaCertificates(defaults.caCertificates() + QSslCertificate::fromPath(ca));
            QSslConfiguration::setDefaultConfiguration(defaults);
        }
        QVERIFY(web.listen(QHostAddress::LocalHost, 0));
        port = web.serverPort();
    }
    QVERIFY(port != 0);

    ClientOptions options;
    setServer(options, code, QStringLiteral("127.0.0.1:%1").arg(port));
    HttpsClient client(options);
    ResultRecorder results(&client);
    QVERIFY(results.isValid());

    // The request goes to the log without the activation code.
    QJsonObject withSecret = request(code);
    // The code is put in so that its absence can be checked: the log text expected below has no
    // CodAtivacao, and a line that contained it would not match.
    withSecret.insert(QStringLiteral("CodAtivacao"), QStringLiteral("12345678"));
    // A single arg() fills both places marked %1. For ServiceAPII the text is: Enviando Comando
    // ServiceAPII... {"Code":"ServiceAPII","NumSessao":2}. ignoreMessage does more than hide it,
    // since the test fails if this exact message never appears. The 2 holds for the first command
    // of a new client, so a command sent before it would break the match.
    const QString logged = QStringLiteral("Enviando Comando %1... {\"Code\":\"%1\",\"NumSessao\":2}").arg(code);
    QTest::ignoreMessage(QtDebugMsg, qPrintable(logged));
    const int session = client.executeFunction(withSecret);
    // Results must come through the event loop, never from inside executeFunction; otherwise a
    // caller would get a result before knowing its session number.
    QCOMPARE(results.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 10000);

    QCOMPARE(results.sessions, QList<int>{session});
    if (completed) {
        QCOMPARE(results.completed.count(), 1);
        QCOMPARE(results.completedAt(0), expected);
    } else {
        QCOMPARE(results.errors.count(), 1);
        const QJsonObject result = results.errorAt(0);
        // Compares member by member because expected lacks msgCode; comparing whole objects would
        // always fail.
        QCOMPARE(result.value(QStringLiteral("code")), expected.value(QStringLiteral("code")));
        QCOMPARE(result.value(QStringLiteral("payload")), expected.value(QStringLiteral("payload")));
        QVERIFY(!result.value(QStringLiteral("msgCode")).toString().isEmpty());
    }

    if (target.isEmpty()) {
        QCOMPARE(web.received().size(), 0);
        // Zero requests alone would also fit a client that never connected. Counting connections
        // shows that the refusal came after it had reached the server.
        if (server == QLatin1String("https"))
            QVERIFY(web.connections() >= 1); // it did reach the TLS server
        return;
    }
    QCOMPARE(web.received().size(), 1);
    const MiniHttpServer::Received got = web.received().at(0);
    // Includes the space before HTTP/1.1 and the line end, so a longer target or another method
    // fails too. For the BLOB rows the line is "GET / HTTP/1.1".
    QVERIFY2(got.head.startsWith(QByteArray("GET " + target + " HTTP/1.1\r\n")), got.head.constData());
    // A probe's GET has no body to describe. The head is put in lower case first because header
    // names may be written in any case.
    QVERIFY2(!got.head.toLower().contains("content-type"), got.head.constData());
    // Asked uncompressed: a probe never inflates what a server sends.
    QVERIFY2(got.head.contains("\r\nAccept-Encoding: identity\r\n"), got.head.constData());
    QVERIFY(!got.clientCertificate);
}

void tst_ServiceProbes::unconfigured_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("setting");

    // The last column is a piece of text that msgCode must contain, so the message leads the user
    // to the right entry of the settings.
    QTest::newRow("web service unset") << "ServiceDazirVL" << "" << "[servers] web_service";
    QTest::newRow("NTP server unset") << "ServiceNTP" << "" << "[servers] ntp";
    QTest::newRow("integrator API unset") << "ServiceAPII" << "" << "[servers] integrator_api";
    QTest::newRow("BLOB storage blank") << "ServiceBLOB" << "   " << "[servers] blob_storage";
    // Port numbers end at 65535, so this is the first value too large. An address that cannot be
    // used is reported like one that is not set, with the same code and setting name.
    QTest::newRow("NTP port out of range") << "ServiceNTP" << "127.0.0.1:65536" << "[servers] ntp";
    QTest::newRow("integrator API host with a space") << "ServiceAPII" << "api server:80"
                                                      << "[servers] integrator_api";
}

// A probe without its server ends at once in an error naming the setting,
// delivered after executeFunction returns, and no time-out follows.
void tst_ServiceProbes::unconfigured()
{
    QFETCH(QString, code);
    QFETCH(QString, server);
    QFETCH(QString, setting);

    ClientOptions options;
    setServer(options, code, server);
    // Short on purpose: if the limit kept running after the immediate error, its time-out would
    // fall well within the 300 ms watched at the end.
    options.timeLimits.insert(code, 100);
    HttpsClient client(options);
    ResultRecorder results(&client);
    QVERIFY(results.isValid());

    const int session = client.executeFunction(request(code));
    QCOMPARE(results.count(), 0);
    QVERIFY(results.errors.wait());
    const QJsonObject result = results.errorAt(0);
    QCOMPARE(result.value(QStringLiteral("code")).toInt(), 3);
    QCOMPARE(result.value(QStringLiteral("payload")).toString(), QString());
    QVERIFY2(result.value(QStringLiteral("msgCode")).toString().contains(setting),
             qPrintable(result.value(QStringLiteral("msgCode")).toString()));
    QCOMPARE(results.sessions, QList<int>{session});

    QVERIFY(!results.errors.wait(300));
    QCOMPARE(results.count(), 1);
}

void tst_ServiceProbes::endpoint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    // The enum values are kept as int to fit the int column; endpoint() converts the parsed status
    // in the same way before comparing.
    const int valid = ProbeEndpoint::Valid, missing = ProbeEndpoint::Missing, bad = ProbeEndpoint::Malformed;
    // Accepted forms; a port replaces the default of 80 given here.
    QTest::newRow("host") << "api.example.org" << valid << "api.example.org" << 80;
    QTest::newRow("host:port") << "api.example.org:8080" << valid << "api.example.org" << 8080;
    QTest::newRow("spaces around") << "  10.0.0.5:123 " << valid << "10.0.0.5" << 123;
    QTest::newRow("[v6]:port") << "[::1]:1123" << valid << "::1" << 1123;
    QTest::newRow("[v6]") << "[fe80::1]" << valid << "fe80::1" << 80;
    // The last group is not read as a port: the whole text is an IPv6 address, so 7 stays in the
    // host and the default 80 applies. To give a port with IPv6, brackets are needed.
    QTest::newRow("bare v6") << "2001:db8::7" << valid << "2001:db8::7" << 80;
    // Nothing configured.
    QTest::newRow("empty") << "" << missing << "" << 0;
    QTest::newRow("blank") << " \t" << missing << "" << 0;
    // Refused.
    QTest::newRow("port missing") << "host:" << bad << "" << 0;
    QTest::newRow("port 0") << "host:0" << bad << "" << 0;
    QTest::newRow("port too large") << "host:65536" << bad << "" << 0;
    QTest::newRow("port signed") << "host:+80" << bad << "" << 0;
    QTest::newRow("port not a number") << "host:http" << bad << "" << 0;
    QTest::newRow("host empty") << ":80" << bad << "" << 0;
    QTest::newRow("bracket not closed") << "[::1:80" << bad << "" << 0;
    QTest::newRow("name in brackets") << "[host]:80" << bad << "" << 0;
    QTest::newRow("junk after brackets") << "[::1]x" << bad << "" << 0;
    // More than one colon is accepted without brackets only if the whole text is an IPv6 address;
    // this one is not split into host and port at either colon.
    QTest::newRow("colons, not v6") << "a:b:c" << bad << "" << 0;
    QTest::newRow("space in host") << "api server" << bad << "" << 0;
    QTest::newRow("path in host") << "host/path" << bad << "" << 0;
}

void tst_ServiceProbes::endpoint()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(QString, host);
    QFETCH(int, port);

    const ProbeEndpoint e = ProbeEndpoint::parse(text, 80);
    QCOMPARE(int(e.status), status);
    // For the other statuses host and port are not compared, so the empty text and 0 in those rows
    // make no promise about what parse leaves there.
    if (status == ProbeEndpoint::Valid) {
        QCOMPARE(e.host, host);
        QCOMPARE(int(e.port), port);
    }
}

// Each IPv4 address but 127.0.0.1 that accepts gives its own result, after
// executeFunction returns; the time limit is then stopped.
void tst_ServiceProbes::localPortAccepted()
{
    const QList<QHostAddress> addresses{address("127.0.0.1"), address("::1"), address("127.0.0.2"),
                                        address("127.0.0.3")};
    // One port free on every address: listeners also on the two that must not be tried.
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    quint16 port = 0;
    bool allIPv4 = false;
    for (int attempt = 0; attempt < 20 && !allIPv4; ++attempt) {
        // Closes the listeners of the failed attempt, and port goes back to 0 so that the system
        // chooses a new number.
        listeners.clear();
        port = 0;
        allIPv4 = true;
        for (const QHostAddress &a : addresses) {
            auto server = std::make_unique<QTcpServer>();
            if (server->listen(a, port)) {
                port = server->serverPort();
                listeners.push_back(std::move(server));
            } else if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                allIPv4 = false; // port taken there; try another one
                break;
            } // no IPv6 here: nothing to show on ::1
        }
    }
    QVERIFY(allIPv4);

    HttpsClient client(localLimit(100), localTargets(addresses, port));
    ResultRecorder results(&client);
    QVERIFY(results.isValid());

    const int session = client.executeFunction(request(QStringLiteral("ServiceLocal")));
    QCOMPARE(results.count(), 0);
    QTRY_COMPARE(results.completed.count(), 2);
    const QJsonObject connected{{QStringLiteral("code"), 200}, {QStringLiteral("payload"), QStringLiteral("Conectado")},
                                {QStringLiteral("msgCode"), QStringLiteral("Sucesso")}};
    // Both results are equal and do not name their address, so the order in which the two
    // connections succeed does not matter.
    QCOMPARE(results.completedAt(0), connected);
    QCOMPARE(results.completedAt(1), connected);
    QCOMPARE(results.sessions, (QList<int>{session, session}));

    // Waits four times the 100 ms limit, long enough for a timer still running to show itself.
    QVERIFY(!results.errors.wait(400)); // no time-out afterwards
    for (const auto &listener : listeners) {
        const bool tried = listener->serverAddress() == address("127.0.0.2")
                           || listener->serverAddress() == address("127.0.0.3");
        QCOMPARE(listener->hasPendingConnections(), tried);
    }
}

// No address accepts: nothing but the time-out, after executeFunction returns.
void tst_ServiceProbes::localPortRefused()
{
    const quint16 port = closedPort(address("127.0.0.2"));
    QVERIFY(port != 0);
    HttpsClient client(localLimit(50), localTargets({address("127.0.0.2"), address("127.0.0.3")}, port));
    ResultRecorder results(&client);
    QVERIFY(results.isValid());

    const int session = client.executeFunction(request(QStringLiteral("ServiceLocal")));
    QCOMPARE(results.count(), 0);
    // A refused connection gives no result of its own, so the first signal here is the 50 ms limit
    // running out, reported as 408.
    QVERIFY(results.errors.wait());
    QCOMPARE(results.errorAt(0), (QJsonObject{{QStringLiteral("code"), 408}, {QStringLiteral("payload"), QString()},
                                              {QStringLiteral("msgCode"), QStringLiteral("Timeout")}}));
    QCOMPARE(results.sessions, QList<int>{session});
    QCOMPARE(results.completed.count(), 0);
}

namespace {

/// Two loopback addresses, one port, every connection attempt dropped.
struct DroppingAddresses
{
    // Opens the second port under the number the first one got, and starts over with two new
    // objects if either fails. Gives false after 20 attempts.
    bool open()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            first = std::make_unique<SilentPort>();
            second = std::make_unique<SilentPort>();
            if (first->open(address("127.0.0.2")) && second->open(address("127.0.0.3"), first->port()))
                return true;
        }
        return false;
    }
    // Reads through first, which is null until open() has run.
    quint16 port() const { return first->port(); }

    std::unique_ptr<SilentPort> first;
    std::unique_ptr<SilentPort> second;
};

} // namespace

// Addresses that silently drop connection attempts cost the probe its own
// limit, once, however many there are; the event loop runs meanwhile.
void tst_ServiceProbes::localPortDroppedAttemptsEndAtTheLimit()
{
    DroppingAddresses dropping;
    QVERIFY(dropping.open());
    // The test depends on the kernel ignoring attempts when the listen queue is full. Where it
    // answers them instead, there is nothing to measure, so the test is skipped, not failed.
    if (!dropping.first->drops(address("127.0.0.2")))
        QSKIP("this kernel answers attempts on a full listen queue");

    const int limitMs = 600;
    HttpsClient client(localLimit(limitMs),
                       localTargets({address("127.0.0.2"), address("127.0.0.3")}, dropping.port()));
    ResultRecorder results(&client);
    QVERIFY(results.isValid());

    Heartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    const int session = client.executeFunction(request(QStringLiteral("ServiceLocal")));
    // Read straight after the call: 0 ticks shows that executeFunction did not run the event loop
    // itself while connecting. The later check for at least 4 shows that the loop did run during
    // the wait.
    const int ticksAtReturn = heartbeat.ticks();
    QVERIFY(results.errors.wait(limitMs + 5000));
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(ticksAtReturn, 0);
    QVERIFY2(heartbeat.ticks() >= 4, qPrintable(QString::number(heartbeat.ticks())));
    // A coarse timer may fire up to 5% early.
    QVERIFY2(elapsed >= limitMs * 9 / 10 && elapsed < limitMs + 1000, qPrintable(QString::number(elapsed)));
    QCOMPARE(results.errorAt(0), (QJsonObject{{QStringLiteral("code"), 408}, {QStringLiteral("payload"), QString()},
                                              {QStringLiteral("msgCode"), QStringLiteral("Timeout")}}));
    QCOMPARE(results.sessions, QList<int>{session});
    QVERIFY(!results.completed.wait(300));
}

// An accepting address answers at once although another one drops attempts.
void tst_ServiceProbes::localPortAcceptedBesideADroppingAddress()
{
    std::unique_ptr<SilentPort> dropping;
    QTcpServer accepting;
    bool open = false;
    for (int attempt = 0; attempt < 20 && !open; ++attempt) {
        dropping = std::make_unique<SilentPort>();
        // The order matters: the port number is known only once dropping is open, and && keeps
        // accepting from listening if that failed. When accepting cannot get the number, the next
        // round takes a new one.
        open = dropping->open(address("127.0.0.2")) && accepting.listen(address("127.0.0.3"), dropping->port());
    }
    QVERIFY(open);

    const int limitMs = 1500;
    HttpsClient client(localLimit(limitMs),
                       localTargets({address("127.0.0.2"), address("127.0.0.3")}, dropping->port()));
    ResultRecorder results(&client);
    QVERIFY(results.isValid());

    QElapsedTimer clock;
    clock.start();
    const int session = client.executeFunction(request(QStringLiteral("ServiceLocal")));
    QVERIFY(results.completed.wait());
    // The answer must come within 750 ms, half the limit, so it cannot have waited for the
    // dropping address to run out of time.
    QVERIFY2(clock.elapsed() < limitMs / 2, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(results.completedAt(0), (QJsonObject{{QStringLiteral("code"), 200},
                                                  {QStringLiteral("payload"), QStringLiteral("Conectado")},
                                                  {QStringLiteral("msgCode"), QStringLiteral("Sucesso")}}));
    QCOMPARE(results.sessions, QList<int>{session});
    // Waits until 300 ms past the moment the limit would have ended, counted from the start: after
    // 20 ms, for example, 1500 - 20 + 300 = 1780 ms remain.
    QVERIFY(!results.errors.wait(limitMs - int(clock.elapsed()) + 300)); // the limit was stopped
}

void tst_ServiceProbes::otherCaseGoesToDriver_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("servicentp") << "servicentp";
    QTest::newRow("SERVICEDAZIRVL") << "SERVICEDAZIRVL";
    QTest::newRow("Serviceapii") << "Serviceapii";
    QTest::newRow("serviceBLOB") << "serviceBLOB";
    QTest::newRow("servicelocal") << "servicelocal";
}

// Probe codes match only as written; any other spelling is a driver command.
void tst_ServiceProbes::otherCaseGoesToDriver()
{
    QFETCH(QString, code);
    // Accepts connections but never answers, so a command sent to it can end only in a time-out.
    QTcpServer driver;
    QVERIFY(driver.listen(QHostAddress::LocalHost, 0));
    QSignalSpy connected(&driver, &QTcpServer::newConnection);
    QVERIFY(connected.isValid());

    ClientOptions options = TestSupport::clientOptions(driver.serverPort());
    // All four probes get a server on a closed port, and the local probe below gets one too. A
    // code wrongly taken for a probe would then never reach driver, and the wait for its
    // connection would fail.
    options.webService = options.ntpServer = options.integratorApi = options.blobStorage =
        QStringLiteral("127.0.0.1:%1").arg(closedPort(QHostAddress::LocalHost));
    HttpsClient client(options, localTargets({address("127.0.0.2")}, closedPort(address("127.0.0.2"))));
    ResultRecorder results(&client);
    QVERIFY(results.isValid());

    client.executeFunction(request(code));
    QVERIFY(connected.wait());
    // An uncatalogued code has no time limit: the time-out is its first result.
    QTRY_VERIFY(results.errors.count() >= 1);
    QCOMPARE(results.errorAt(0).value(QStringLiteral("code")).toInt(), 408);
}

// Supplies main() with a QCoreApplication: an event loop for sockets and timers, but no need for a
// display.
QTEST_GUILESS_MAIN(tst_ServiceProbes)
#include "tst_serviceprobes.moc"
