#include "client/httpsclient.h"
#include "driversimulator.h"
#include "hostilepeer.h"
#include "memorypeak.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QtTest>

// A driver that answers without end, or not at all, costs a bounded amount of
// memory and time, and never stops the next command from going out.
class tst_BoundedReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileAnswer_data();
    void hostileAnswer();
    void timeLimitWhileAnswerStreams();
    void hungRequestsDoNotHoldUpTheNext();
    void requestsBeyondTheKeptOnesAreGivenUp();
};

namespace {

struct Result
{
    bool completed = false;
    QJsonObject object;
    int session = 0;
    qint64 atMs = 0;
};

// Collects what a client reports, with when it came.
class Recorder
{
public:
    explicit Recorder(HttpsClient &client)
    {
        clock.start();
        QObject::connect(&client, &HttpsClient::completed, &client, [this, &client](const QJsonObject &o) {
            results.append({true, o, client.resultSession(), clock.elapsed()});
        });
        QObject::connect(&client, &HttpsClient::error, &client, [this, &client](const QJsonObject &o) {
            results.append({false, o, client.resultSession(), clock.elapsed()});
        });
    }
    bool waitFor(int count, int ms = 15000)
    {
        return QTest::qWaitFor([&] { return results.size() >= count; }, ms);
    }
    QElapsedTimer clock;
    QList<Result> results;
};

const QByteArray kTooLarge = R"({"code":5,"msgCode":"A resposta do driver excedeu o limite de 32 MiB","payload":""})";
const QByteArray kTimeout = R"({"code":408,"msgCode":"Timeout","payload":""})";

QJsonObject request(const char *code)
{
    return QJsonObject{{QStringLiteral("Code"), QLatin1String(code)}};
}

} // namespace

Q_DECLARE_METATYPE(HostilePeer::Mode)

void tst_BoundedReplies::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("orv.*.debug=false"));
}

void tst_BoundedReplies::hostileAnswer_data()
{
    QTest::addColumn<HostilePeer::Mode>("mode");
    QTest::addColumn<int>("timeLimit");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<int>("earliestMs"); // when the result may come at the soonest
    QTest::addColumn<int>("latestMs");   // and at the latest

    // The limit of 32 MiB as the program has it; time limits as the catalogue's.
    QTest::newRow("endless chunked body") << HostilePeer::EndlessChunked << 4000 << kTooLarge << 0 << 4000;
    QTest::newRow("1 GiB declared length") << HostilePeer::HugeDeclaredLength << 4000 << kTooLarge << 0 << 4000;
    QTest::newRow("gzip body inflating past 2 GB") << HostilePeer::GzipBomb << 4000 << kTooLarge << 0 << 4000;
    // (a time limit may fire up to 5 % early: Qt's coarse timers)
    QTest::newRow("never answers") << HostilePeer::NeverAnswer << 500 << kTimeout << 475 << 1500;
}

void tst_BoundedReplies::hostileAnswer()
{
    QFETCH(HostilePeer::Mode, mode);
    QFETCH(int, timeLimit);
    QFETCH(QByteArray, result);
    QFETCH(int, earliestMs);
    QFETCH(int, latestMs);

    HostilePeer peer;
    QVERIFY(peer.useTls(TestSupport::simulatorIdentity()));
    QVERIFY(peer.start());
    peer.setMode(mode);
    if (mode == HostilePeer::GzipBomb)
        QVERIFY(HostilePeer::gzipBombInflatedSize() > qint64(2000) * 1000 * 1000);

    HttpsClient client(TestSupport::clientOptions(peer.serverPort(), {{QStringLiteral("ConsultarSAT"), timeLimit}}));
    const qint64 residentBefore = MemoryPeak::resident() / 1024;
    const bool peakReset = MemoryPeak::reset();

    Recorder rec(client);
    const int session = client.executeFunction(request("ConsultarSAT"));
    QVERIFY(rec.waitFor(1, latestMs + 10000));
    const Result first = rec.results.first();
    QCOMPARE(QJsonDocument(first.object).toJson(QJsonDocument::Compact), result);
    QCOMPARE(first.session, session);
    QVERIFY2(first.atMs >= earliestMs && first.atMs <= latestMs,
             qPrintable(QStringLiteral("came after %1 ms").arg(first.atMs)));

    // An answer past the limit ends its request at once: the connection goes.
    if (result == kTooLarge)
        QTRY_COMPARE_WITH_TIMEOUT(peer.openConnections(), 0, 5000);
    QCOMPARE(rec.results.size(), 1);

#ifdef ORV_ASAN
    QSKIP("resident size says nothing under AddressSanitizer (freed memory stays in quarantine)");
#endif
    const qint64 peakKiB = MemoryPeak::peak() / 1024;
    qInfo("resident before %lld KiB, peak %lld KiB (peak %s), streamed %lld bytes", residentBefore, peakKiB,
          peakReset ? "since the request" : "of the process", peer.bytesStreamed());
    QVERIFY2(peakKiB < 300 * 1024, "resident memory reached 300 MB");
    // what the answer took is given back
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY_WITH_TIMEOUT(MemoryPeak::resident() / 1024 < residentBefore + 16 * 1024, 5000);
}

// The time limit fires on time while a large answer is still coming in, and
// the answer is still ended by the reply limit afterwards.
void tst_BoundedReplies::timeLimitWhileAnswerStreams()
{
    HostilePeer peer;
    QVERIFY(peer.useTls(TestSupport::simulatorIdentity()));
    QVERIFY(peer.start());
    peer.setMode(HostilePeer::EndlessChunked);
    peer.setPace(64 * 1024); // 6.4 MB/s: the 4 MiB below take about 650 ms

    ClientOptions options = TestSupport::clientOptions(peer.serverPort(), {{QStringLiteral("ConsultarSAT"), 300}});
    options.replyLimit = 4 * 1024 * 1024;
    HttpsClient client(options);
    Recorder rec(client);
    const int session = client.executeFunction(request("ConsultarSAT"));
    QVERIFY(rec.waitFor(2));
    QCOMPARE(QJsonDocument(rec.results.at(0).object).toJson(QJsonDocument::Compact), kTimeout);
    QVERIFY2(rec.results.at(0).atMs >= 285 && rec.results.at(0).atMs <= 1300,
             qPrintable(QStringLiteral("the time-out came after %1 ms").arg(rec.results.at(0).atMs)));
    QVERIFY(peer.bytesStreamed() > 0);
    // then the answer itself, late, under its own session
    QCOMPARE(rec.results.at(1).session, session);
    QCOMPARE(rec.results.at(1).object.value(QStringLiteral("code")).toInt(), 5);
}

// Six requests that the driver never answers, each timed out, then another
// command: it goes to the driver at once and is answered within its limit,
// and no more connections are held than the few kept for late answers.
void tst_BoundedReplies::hungRequestsDoNotHoldUpTheNext()
{
    DriverSimulator sim;
    QVERIFY2(sim.start(TestSupport::simulatorIdentity()), qPrintable(sim.errorString()));
    SimulatedFault never;
    never.kind = SimulatedFault::NeverAnswer;
    sim.setFault(QStringLiteral("ConsultarSAT"), never);

    HttpsClient client(TestSupport::clientOptions(
        sim.port(), {{QStringLiteral("ConsultarSAT"), 100}, {QStringLiteral("ConsultarStatusOperacional"), 5000}}));
    Recorder rec(client);
    for (int i = 1; i <= 6; ++i) {
        client.executeFunction(request("ConsultarSAT"));
        QVERIFY(rec.waitFor(i));
        QCOMPARE(rec.results.last().object.value(QStringLiteral("code")).toInt(), 408);
    }
    QTRY_COMPARE_WITH_TIMEOUT(sim.received().size(), 6, 5000);

    QElapsedTimer sent;
    sent.start();
    const int session = client.executeFunction(request("ConsultarStatusOperacional"));
    QTRY_COMPARE_WITH_TIMEOUT(sim.received().size(), 7, 5000);
    QCOMPARE(sim.received().last().json.value(QStringLiteral("Code")).toString(), QStringLiteral("ConsultarStatusOperacional"));
    QVERIFY(rec.waitFor(7, 5000));
    QVERIFY2(sent.elapsed() < 5000, "answered only after its limit");
    QVERIFY(rec.results.last().completed);
    QCOMPARE(rec.results.last().session, session);
    QCOMPARE(rec.results.last().object.value(QStringLiteral("Code")).toString(), QStringLiteral("ConsultarStatusOperacional"));
    QVERIFY2(sim.openConnections() <= 6, qPrintable(QString::number(sim.openConnections())));
}

// Requests sent without waiting, more than are kept waiting: the oldest end
// with a result of their own, after executeFunction returns, never silently.
void tst_BoundedReplies::requestsBeyondTheKeptOnesAreGivenUp()
{
    DriverSimulator sim;
    QVERIFY2(sim.start(TestSupport::simulatorIdentity()), qPrintable(sim.errorString()));
    SimulatedFault never;
    never.kind = SimulatedFault::NeverAnswer;
    sim.setFault(QStringLiteral("ConsultarSAT"), never);

    HttpsClient client(TestSupport::clientOptions(sim.port(), {{QStringLiteral("ConsultarSAT"), 1000}}));
    Recorder rec(client);
    QList<int> sessions;
    for (int i = 0; i < 7; ++i) {
        sessions << client.executeFunction(request("ConsultarSAT"));
        QCOMPARE(rec.results.size(), 0);
    }
    // 7 sent, 4 kept besides the newest: the two oldest are given up
    QVERIFY(rec.waitFor(2));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(rec.results.at(i).session, sessions.at(i));
        QCOMPARE(rec.results.at(i).object.value(QStringLiteral("code")).toInt(), 5);
        QCOMPARE(rec.results.at(i).object.value(QStringLiteral("payload")).toString(), QString());
    }
    QVERIFY(rec.waitFor(3)); // and the newest times out as ever
    QCOMPARE(rec.results.at(2).session, sessions.last());
    QCOMPARE(QJsonDocument(rec.results.at(2).object).toJson(QJsonDocument::Compact), kTimeout);
}

QTEST_GUILESS_MAIN(tst_BoundedReplies)
#include "tst_boundedreplies.moc"
