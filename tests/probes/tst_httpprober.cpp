#include "floodhttpserver.h"
#include "heartbeat.h"
#include "memorypeak.h"
#include "resultrecorder.h"

#include "client/httpsclient.h"
#include "probes/httpprober.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString kCode = QStringLiteral("ServiceAPII");

// The growth of resident memory a probe may cost, whatever the server sends.
constexpr qint64 kPeakCeiling = 64 * 1024 * 1024;

/// The client under test, its integrator API server on a loopback port.
struct Probe
{
    explicit Probe(quint16 port, int limitMs)
        : client(options(port))
        , results(&client)
    {
        client.setTimeLimitForTesting(kCode, limitMs);
    }

    static ClientOptions options(quint16 port)
    {
        ClientOptions o;
        o.integratorApi = QStringLiteral("127.0.0.1:%1").arg(port);
        return o;
    }

    int run() { return client.executeFunction(QJsonObject{{QStringLiteral("Code"), kCode}}); }

    HttpsClient client;
    ResultRecorder results;
};

const QJsonObject kTimeout{{QStringLiteral("code"), 408}, {QStringLiteral("payload"), QString()},
                           {QStringLiteral("msgCode"), QStringLiteral("Timeout")}};

} // namespace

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
    FloodHttpServer::gzipBomb(); // made once, before any memory is measured
}

void tst_HttpProber::hostileServerEndsInItsResult_data()
{
    QTest::addColumn<FloodHttpServer::Mode>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QJsonObject>("expected"); // completed: the object; error: "code" and the payload's size
    QTest::addColumn<bool>("byTimeLimit");     // the result comes at the limit, not before

    using F = FloodHttpServer;
    const QJsonObject answered;
    auto failure = [](int code, int payloadSize) {
        return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("payloadSize"), payloadSize}};
    };
    const int bound = int(HttpProber::BodyLimit);

    // The server answered: the probe reads its bound and ends at once.
    QTest::newRow("endless chunked body") << F::EndlessChunked << 200 << 3000 << answered << false;
    QTest::newRow("declared length of 1 GiB") << F::HugeLength << 200 << 3000 << answered << false;
    QTest::newRow("gzip body inflating to 3 GB") << F::GzipBomb << 200 << 3000 << answered << false;
    QTest::newRow("endless body on 404") << F::EndlessChunked << 404 << 3000 << failure(203, bound) << false;
    QTest::newRow("endless body on 503") << F::HugeLength << 503 << 3000 << failure(403, bound) << false;
    // No answer in time: the time limit ends it, on time.
    QTest::newRow("never answers") << F::NeverAnswer << 200 << 400 << kTimeout << true;
    QTest::newRow("body trickling in") << F::Trickle << 200 << 400 << kTimeout << true;
    QTest::newRow("header lines without end") << F::EndlessHeaders << 200 << 400 << kTimeout << true;
}

void tst_HttpProber::hostileServerEndsInItsResult()
{
    QFETCH(FloodHttpServer::Mode, mode);
    QFETCH(int, status);
    QFETCH(int, limitMs);
    QFETCH(QJsonObject, expected);
    QFETCH(bool, byTimeLimit);

    FloodHttpServer server(mode, status);
    QVERIFY(server.start());
    Probe probe(server.port(), limitMs);
    QVERIFY(probe.results.isValid());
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

    FloodHttpServer shortBody(FloodHttpServer::Plain, status);
    shortBody.setBody("kurz");
    QVERIFY(shortBody.start());
    FloodHttpServer endless(FloodHttpServer::EndlessChunked, status);
    QVERIFY(endless.start());

    Probe qtNamed(shortBody.port(), 3000);
    qtNamed.run();
    QVERIFY(qtNamed.results.errors.wait());
    const QJsonObject expected = qtNamed.results.errorAt(0);
    QCOMPARE(expected.value(QStringLiteral("payload")).toString(), QStringLiteral("kurz"));

    Probe cut(endless.port(), 3000);
    cut.run();
    QVERIFY(cut.results.errors.wait());
    const QJsonObject result = cut.results.errorAt(0);
    QCOMPARE(result.value(QStringLiteral("code")), expected.value(QStringLiteral("code")));
    const QString portText = QStringLiteral(":%1").arg(shortBody.port());
    QCOMPARE(result.value(QStringLiteral("msgCode")).toString(),
             expected.value(QStringLiteral("msgCode")).toString().replace(portText, QStringLiteral(":%1").arg(endless.port())));
    QCOMPARE(result.value(QStringLiteral("payload")).toString(), QString(int(HttpProber::BodyLimit), QLatin1Char('x')));
    QCOMPARE(cut.results.count(), 1);
}

// Probes whose server never answers stay open for a late answer only a few at
// a time: however many hang, the next probe reaches the server and is answered.
void tst_HttpProber::hungProbesNeverHoldUpANewOne()
{
    const int hung = 8; // more than the connections Qt opens to one server
    FloodHttpServer server(FloodHttpServer::Plain, 200);
    server.setBody("{\"status\":\"up\"}");
    server.setSilentRequests(hung);
    QVERIFY(server.start());
    Probe probe(server.port(), 100);

    for (int i = 1; i <= hung; ++i) {
        probe.run();
        QTRY_COMPARE(probe.results.errors.count(), i);
        QCOMPARE(probe.results.errorAt(i - 1), kTimeout);
    }
    QTRY_COMPARE(server.requests(), hung);

    probe.client.setTimeLimitForTesting(kCode, 3000);
    const int session = probe.run();
    QVERIFY(probe.results.completed.wait());
    QCOMPARE(probe.results.completedAt(0), (QJsonObject{{QStringLiteral("status"), QStringLiteral("up")}}));
    QCOMPARE(probe.results.sessions.constLast(), session);
    QCOMPARE(probe.results.errors.count(), hung);
}

// An answer after the time-out is still reported, for its own session.
void tst_HttpProber::lateAnswerStillReported()
{
    FloodHttpServer server(FloodHttpServer::Plain, 200);
    server.setBody("{\"late\":true}");
    server.setAnswerDelay(400);
    QVERIFY(server.start());
    Probe probe(server.port(), 100);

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
    FloodHttpServer server(FloodHttpServer::NeverAnswer);
    QVERIFY(server.start());
    const int limitMs = 50;
    Probe probe(server.port(), limitMs);

    QElapsedTimer clock;
    clock.start();
    probe.run();
    QVERIFY(probe.results.errors.wait());
    QCOMPARE(probe.results.errorAt(0), kTimeout);
    QCOMPARE(server.openConnections(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, HttpProber::LateFactor * limitMs + 5000);
    QVERIFY2(clock.elapsed() >= HttpProber::LateFactor * limitMs * 9 / 10, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(probe.results.count(), 1);
}

QTEST_GUILESS_MAIN(tst_HttpProber)
#include "tst_httpprober.moc"
