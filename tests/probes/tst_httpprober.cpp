#include "heartbeat.h"
#include "hostilepeer.h"
#include "memorypeak.h"
#include "resultrecorder.h"

#include "client/httpsclient.h"
#include "probes/httpprober.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

const QString kCode = QStringLiteral("ServiceAPII");

// The growth of resident memory a probe may cost, whatever the server sends.
constexpr qint64 kPeakCeiling = 64 * 1024 * 1024;

/// The client under test, its integrator API server (and its BLOB storage,
/// the same server) on a loopback port.
struct Probe
{
    explicit Probe(quint16 port, int limitMs, int blobLimitMs = 0)
        : client(options(port, limitMs, blobLimitMs))
        , results(&client)
    {
    }

    static ClientOptions options(quint16 port, int limitMs, int blobLimitMs)
    {
        ClientOptions o;
        o.integratorApi = QStringLiteral("127.0.0.1:%1").arg(port);
        o.blobStorage = o.integratorApi;
        o.timeLimits.insert(kCode, limitMs);
        o.timeLimits.insert(QStringLiteral("ServiceBLOB"), blobLimitMs);
        return o;
    }

    int run() { return client.executeFunction(QJsonObject{{QStringLiteral("Code"), kCode}}); }

    HttpsClient client;
    ResultRecorder results;
};

const QJsonObject kTimeout{{QStringLiteral("code"), 408}, {QStringLiteral("payload"), QString()},
                           {QStringLiteral("msgCode"), QStringLiteral("Timeout")}};

QByteArray statusLine(int status)
{
    static const QHash<int, QByteArray> reasons{
        {200, "OK"}, {400, "Bad Request"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
        {409, "Conflict"}, {410, "Gone"}, {418, "I'm a teapot"}, {422, "Unprocessable Entity"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasons.value(status, "Odd") + "\r\n";
}

// An answer with a status whose body goes on well past the probe's bound
// (the peer sends 2 MiB of a declared 1 GiB, then waits).
QByteArray pastTheBound(int status)
{
    return statusLine(status) + "Content-Type: text/plain\r\nContent-Length: 1073741824\r\n\r\n"
           + QByteArray(2 * HttpProber::BodyLimit, 'x');
}

// The same status with a short, complete body.
QByteArray shortAnswer(int status, const QByteArray &body)
{
    return statusLine(status) + "Content-Type: text/plain\r\nConnection: close\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

Q_DECLARE_METATYPE(HostilePeer::Mode)

class tst_HttpProber : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileServerEndsInItsResult_data();
    void hostileServerEndsInItsResult();
    void errorPastTheBoundNamedAsQtNamesIt_data();
    void errorPastTheBoundNamedAsQtNamesIt();
    void hungProbesNeverHoldUpANewOne();
    void lateAnswerStillReported();
    void exchangeAbandonedLongAfterItsLimit();
};

void tst_HttpProber::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("orv.*.debug=false"));
    HostilePeer::gzipBombSize(); // made once, before any memory is measured
}

void tst_HttpProber::hostileServerEndsInItsResult_data()
{
    QTest::addColumn<HostilePeer::Mode>("mode");
    QTest::addColumn<QByteArray>("canned"); // what a Canned peer sends, and it keeps the connection
    QTest::addColumn<int>("pace");          // bytes per 10 ms; 0: as fast as read
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QJsonObject>("expected"); // completed: the object; error: "code" and the payload's size
    QTest::addColumn<bool>("byTimeLimit");     // the result comes at the limit, not before

    using P = HostilePeer;
    const QJsonObject answered;
    auto failure = [](int code, int payloadSize) {
        return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("payloadSize"), payloadSize}};
    };
    const int bound = int(HttpProber::BodyLimit);
    const QByteArray headerLine = "X-Filler: " + QByteArray(1014, 'h') + "\r\n";
    const QByteArray headers = statusLine(200) + headerLine.repeated(4 * 1024);

    // The server answered: the probe reads its bound and ends at once.
    QTest::newRow("endless chunked body") << P::EndlessChunked << QByteArray() << 0 << 3000 << answered << false;
    QTest::newRow("declared length of 1 GiB") << P::HugeDeclaredLength << QByteArray() << 0 << 3000 << answered << false;
    QTest::newRow("gzip body inflating past 2 GB") << P::GzipBomb << QByteArray() << 0 << 3000 << answered << false;
    QTest::newRow("404, body past the bound") << P::Canned << pastTheBound(404) << 0 << 3000 << failure(203, bound)
                                              << false;
    QTest::newRow("503, body past the bound") << P::Canned << pastTheBound(503) << 0 << 3000 << failure(403, bound)
                                              << false;
    // No answer in time: the time limit ends it, on time.
    QTest::newRow("never answers") << P::NeverAnswer << QByteArray() << 0 << 400 << kTimeout << true;
    QTest::newRow("body trickling in") << P::EndlessChunked << QByteArray() << 4096 << 400 << kTimeout << true;
    QTest::newRow("4 MB of header lines, no end") << P::Canned << headers << 0 << 400 << kTimeout << true;
}

void tst_HttpProber::hostileServerEndsInItsResult()
{
    QFETCH(HostilePeer::Mode, mode);
    QFETCH(QByteArray, canned);
    QFETCH(int, pace);
    QFETCH(int, limitMs);
    QFETCH(QJsonObject, expected);
    QFETCH(bool, byTimeLimit);

    HostilePeer peer;
    peer.setMode(mode);
    peer.setCanned(canned, false);
    peer.setPace(pace);
    QVERIFY(peer.start());
    Probe probe(peer.serverPort(), limitMs);
    QVERIFY(probe.results.isValid());
    canned.clear();
    const bool measured = MemoryPeak::reset();
    const qint64 before = MemoryPeak::resident();

    Heartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    const int session = probe.run();
    QTRY_VERIFY_WITH_TIMEOUT(probe.results.count() >= 1, limitMs + 5000);
    const qint64 elapsed = clock.elapsed();
    const int ticks = heartbeat.ticks();

    QCOMPARE(probe.results.sessions.value(0), session);
    if (expected == kTimeout) {
        QCOMPARE(probe.results.errors.count(), 1);
        QCOMPARE(probe.results.errorAt(0), kTimeout);
    } else if (expected.contains(QStringLiteral("code"))) {
        QCOMPARE(probe.results.errors.count(), 1);
        const QJsonObject result = probe.results.errorAt(0);
        QCOMPARE(result.value(QStringLiteral("code")), expected.value(QStringLiteral("code")));
        QCOMPARE(result.value(QStringLiteral("payload")).toString().size(),
                 expected.value(QStringLiteral("payloadSize")).toInt());
    } else {
        QCOMPARE(probe.results.completed.count(), 1);
        QCOMPARE(probe.results.completedAt(0), expected);
    }

    if (byTimeLimit) {
        // On time although the server keeps the exchange busy (a coarse timer
        // may fire up to 5% early), and the event loop ran meanwhile.
        QVERIFY2(elapsed >= limitMs * 9 / 10 && elapsed < limitMs + 1000, qPrintable(QString::number(elapsed)));
        QVERIFY2(ticks >= 2, qPrintable(QString::number(ticks)));
    } else {
        QVERIFY2(elapsed < limitMs / 2, qPrintable(QString::number(elapsed)));
    }

#ifdef ORV_ASAN
    QSKIP("resident size is meaningless under AddressSanitizer");
#endif
    if (!measured)
        QSKIP("this kernel does not let the resident peak be reset");
    const qint64 growth = MemoryPeak::peak() - before;
    qInfo("%s: result after %lld ms, resident peak +%lld KiB", QTest::currentDataTag(), elapsed, growth / 1024);
    QVERIFY2(growth < kPeakCeiling, qPrintable(QString::number(growth / 1024) + QStringLiteral(" KiB")));
}

void tst_HttpProber::errorPastTheBoundNamedAsQtNamesIt_data()
{
    QTest::addColumn<int>("status");
    for (int status : {400, 403, 404, 405, 409, 410, 418, 422, 500, 501, 502, 503, 504, 599})
        QTest::addRow("%d", status) << status;
}

// An error status whose body goes on past the bound gives the code and text
// that Qt gives the same status with a short body, and the bound's worth of body.
void tst_HttpProber::errorPastTheBoundNamedAsQtNamesIt()
{
    QFETCH(int, status);

    HostilePeer shortPeer;
    shortPeer.setMode(HostilePeer::Canned);
    shortPeer.setCanned(shortAnswer(status, "kurz"), true);
    QVERIFY(shortPeer.start());
    HostilePeer longPeer;
    longPeer.setMode(HostilePeer::Canned);
    longPeer.setCanned(pastTheBound(status), false);
    QVERIFY(longPeer.start());

    Probe qtNamed(shortPeer.serverPort(), 3000);
    qtNamed.run();
    QVERIFY(qtNamed.results.errors.wait());
    const QJsonObject expected = qtNamed.results.errorAt(0);
    QCOMPARE(expected.value(QStringLiteral("payload")).toString(), QStringLiteral("kurz"));

    Probe cut(longPeer.serverPort(), 3000);
    cut.run();
    QVERIFY(cut.results.errors.wait());
    const QJsonObject result = cut.results.errorAt(0);
    QCOMPARE(result.value(QStringLiteral("code")), expected.value(QStringLiteral("code")));
    const QString shortPort = QStringLiteral(":%1").arg(shortPeer.serverPort());
    const QString longPort = QStringLiteral(":%1").arg(longPeer.serverPort());
    QCOMPARE(result.value(QStringLiteral("msgCode")).toString(),
             expected.value(QStringLiteral("msgCode")).toString().replace(shortPort, longPort));
    QCOMPARE(result.value(QStringLiteral("payload")).toString(), QString(int(HttpProber::BodyLimit), QLatin1Char('x')));
    QCOMPARE(cut.results.count(), 1);
}

// Probes whose server never answers stay open for a late answer only a few at
// a time: however many hang, the next probe reaches the server and is answered.
void tst_HttpProber::hungProbesNeverHoldUpANewOne()
{
    const int hung = 8; // more than the connections Qt opens to one server
    HostilePeer peer;
    peer.setMode(HostilePeer::NeverAnswer);
    QVERIFY(peer.start());
    // The probe of the BLOB storage, the same server, waits long enough to be answered.
    Probe probe(peer.serverPort(), 100, 3000);

    for (int i = 1; i <= hung; ++i) {
        probe.run();
        QTRY_COMPARE(probe.results.errors.count(), i);
        QCOMPARE(probe.results.errorAt(i - 1), kTimeout);
    }
    QTRY_COMPARE(peer.received().size(), hung);

    peer.setMode(HostilePeer::Canned);
    peer.setCanned(shortAnswer(200, "{\"status\":\"up\"}"), true);
    const int session = probe.client.executeFunction(QJsonObject{{QStringLiteral("Code"), QStringLiteral("ServiceBLOB")}});
    QVERIFY(probe.results.completed.wait());
    QCOMPARE(probe.results.completedAt(0), (QJsonObject{{QStringLiteral("status"), QStringLiteral("up")}}));
    QCOMPARE(probe.results.sessions.constLast(), session);
    QCOMPARE(probe.results.errors.count(), hung);
}

// An answer after the time-out is still reported, for its own session.
void tst_HttpProber::lateAnswerStillReported()
{
    // Answers each request 400 ms after it came.
    QTcpServer slow;
    QVERIFY(slow.listen(QHostAddress(QHostAddress::LocalHost), 0));
    connect(&slow, &QTcpServer::newConnection, &slow, [&slow] {
        QTcpSocket *socket = slow.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            QTimer::singleShot(400, socket, [socket] {
                socket->write(shortAnswer(200, "{\"late\":true}"));
                socket->disconnectFromHost();
            });
        });
    });
    Probe probe(slow.serverPort(), 100);

    const int session = probe.run();
    QVERIFY(probe.results.errors.wait());
    QCOMPARE(probe.results.errorAt(0), kTimeout);
    QVERIFY(probe.results.completed.wait());
    QCOMPARE(probe.results.completedAt(0), (QJsonObject{{QStringLiteral("late"), true}}));
    QCOMPARE(probe.results.sessions, (QList<int>{session, session}));
}

// A server that never answers holds the probe's connection only for a while
// past the time-out, and no second result follows.
void tst_HttpProber::exchangeAbandonedLongAfterItsLimit()
{
    HostilePeer peer;
    peer.setMode(HostilePeer::NeverAnswer);
    QVERIFY(peer.start());
    const int limitMs = 50;
    Probe probe(peer.serverPort(), limitMs);

    QElapsedTimer clock;
    clock.start();
    probe.run();
    QVERIFY(probe.results.errors.wait());
    QCOMPARE(probe.results.errorAt(0), kTimeout);
    QCOMPARE(peer.openConnections(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(peer.openConnections(), 0, HttpProber::LateFactor * limitMs + 5000);
    QVERIFY2(clock.elapsed() >= HttpProber::LateFactor * limitMs * 9 / 10, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(probe.results.count(), 1);
}

QTEST_GUILESS_MAIN(tst_HttpProber)
#include "tst_httpprober.moc"
