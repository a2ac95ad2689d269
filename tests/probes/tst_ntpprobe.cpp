#include "heartbeat.h"
#include "resultrecorder.h"
#include "sntpresponder.h"

#include "client/httpsclient.h"
#include "probes/ntpclient.h"
#include "probes/ntpreply.h"

#include <QHostInfo>
#include <QJsonObject>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QJsonObject kNtpRequest{{QStringLiteral("Code"), QStringLiteral("ServiceNTP")}};

/// The client under test, aimed at one NTP server, and its results.
struct Probe
{
    /// limitMs: the probe's time limit, its own when 0; lookup: a stand-in
    /// for the system resolver.
    explicit Probe(const QString &ntpServer, int limitMs = 0, NtpTest::NameLookup lookup = {})
        : client(options(ntpServer, limitMs), probeOptions(std::move(lookup)))
        , results(&client)
    {
    }

    static ClientOptions options(const QString &ntpServer, int limitMs)
    {
        ClientOptions o;
        o.ntpServer = ntpServer;
        if (limitMs > 0)
            o.timeLimits.insert(QStringLiteral("ServiceNTP"), limitMs);
        return o;
    }

    static ProbeOptions probeOptions(NtpTest::NameLookup lookup)
    {
        ProbeOptions o;
        o.nameLookup = std::move(lookup);
        return o;
    }

    HttpsClient client;
    ResultRecorder results;
};

QString sendTimeText(const QByteArray &request)
{
    return NtpReply::fromDatagram(request, QDateTime::currentDateTime()).transmitTime().toString(Qt::TextDate);
}

QString serverText(const QString &address, quint16 port)
{
    return address.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(address).arg(port)
                                              : QStringLiteral("%1:%2").arg(address).arg(port);
}

const QJsonObject kTimeout{{QStringLiteral("code"), 408}, {QStringLiteral("payload"), QString()},
                           {QStringLiteral("msgCode"), QStringLiteral("Timeout")}};

// A name that only the stand-in resolvers below know.
const QString kServerName = QStringLiteral("ntp.stand-in.test");

/// Stand-ins for the system resolver: how often each was asked and answered.
struct NameServer
{
    int asked = 0;
    int answered = 0;

    /// Never answers, as a name server that swallows every query.
    NtpTest::NameLookup silent()
    {
        return [this](const QString &, QObject *, std::function<void(const QHostInfo &)>) { ++asked; };
    }

    /// Answers after delayMs with these addresses; with none, "host not found".
    NtpTest::NameLookup answering(int delayMs, const QList<QHostAddress> &addresses)
    {
        return [this, delayMs, addresses](const QString &name, QObject *context,
                                          std::function<void(const QHostInfo &)> done) {
            ++asked;
            QTimer::singleShot(delayMs, context, [this, name, addresses, done] {
                QHostInfo info;
                info.setHostName(name);
                if (addresses.isEmpty()) {
                    info.setError(QHostInfo::HostNotFound);
                    info.setErrorString(QStringLiteral("Host not found"));
                } else {
                    info.setAddresses(addresses);
                }
                ++answered;
                done(info);
            });
        };
    }
};

const QList<QHostAddress> kLoopback{QHostAddress(QHostAddress::LocalHost)};

} // namespace

class tst_NtpProbe : public QObject
{
    Q_OBJECT

private slots:
    void clientReportsEachDatagram();
    void answered_data();
    void answered();
    void allZeroTimestamps();
    void strayRepliesIgnored_data();
    void strayRepliesIgnored();
    void lateReplyKeepsNewerTimer();
    void askedTwiceFromOnePort();
    void lookup_data();
    void lookup();
    void lookupAnsweringLateSendsNothing();
    void systemResolverAnswers();
    void detailsBesideTheResult();
    void detailsOnlyForAnsweredProbes();
    void detailsKeptForTheLatestFew();
};

// Datagrams under a header are dropped, the others reported in arrival order,
// also across a queued connection.
void tst_NtpProbe::clientReportsEachDatagram()
{
    NtpClient client;
    QSignalSpy spy(&client, &NtpClient::replyReceived);
    QVERIFY(spy.isValid());
    QList<NtpReply> queued;
    connect(&client, &NtpClient::replyReceived, this,
            [&queued](const QHostAddress &, quint16, const NtpReply &r) { queued.append(r); },
            Qt::QueuedConnection);

    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress(QHostAddress::LocalHost), 0));
    QByteArray hundred(100, '\0');
    for (int i = 0; i < hundred.size(); ++i)
        hundred[i] = char(i + 1);
    const QHostAddress target(QHostAddress::LocalHost);
    QCOMPARE(sender.writeDatagram(QByteArray(47, '\x47'), target, client.localPort()), qint64(47));
    QCOMPARE(sender.writeDatagram(QByteArray(48, '\x48'), target, client.localPort()), qint64(48));
    QCOMPARE(sender.writeDatagram(hundred, target, client.localPort()), qint64(100));

    QTRY_COMPARE(queued.size(), 2);
    QCOMPARE(spy.count(), 2);
    const auto address = spy.at(0).at(0).value<QHostAddress>();
    QVERIFY2(address.isEqual(target, QHostAddress::TolerantConversion), qPrintable(address.toString()));
    QCOMPARE(spy.at(0).at(1).value<quint16>(), sender.localPort());
    QCOMPARE(spy.at(0).at(2).value<NtpReply>().packet(), QByteArray(48, '\x48') + QByteArray(20, '\0'));
    QCOMPARE(spy.at(1).at(2).value<NtpReply>().packet(), hundred.left(68));
    QVERIFY(!queued.at(1).isNull());
    QCOMPARE(queued.at(1).packet(), hundred.left(68));
}

void tst_NtpProbe::answered_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("configured"); // how the server is written in configuration
    QTest::addColumn<QStringList>("shown");  // the sender as the socket reports it, in the result's text
    QTest::addColumn<QString>("server");     // the server in resultDetails(), before ":port"
    // A dual-stack socket reports IPv4 senders in their IPv4-mapped form.
    const QStringList v4{QStringLiteral("127.0.0.1"), QStringLiteral("::ffff:127.0.0.1")};
    QTest::newRow("IPv4") << "127.0.0.1" << "127.0.0.1" << v4 << "127.0.0.1";
    QTest::newRow("IPv4, configured in mapped form") << "127.0.0.1" << "::ffff:127.0.0.1" << v4 << "127.0.0.1";
    QTest::newRow("IPv6") << "::1" << "::1" << QStringList{QStringLiteral("::1")} << "[::1]";
}

// A server's answer gives 200 with the request's send time and the server named.
void tst_NtpProbe::answered()
{
    QFETCH(QString, address);
    QFETCH(QString, configured);
    QFETCH(QStringList, shown);
    QFETCH(QString, server);

    SntpResponder responder;
    if (!responder.start(QHostAddress(address)))
        QSKIP("this address cannot be bound here");
    Probe probe(serverText(configured, responder.port()));

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const int session = probe.client.executeFunction(kNtpRequest);
    QCOMPARE(probe.results.completed.count(), 0); // never before executeFunction returns
    QVERIFY(probe.results.completed.wait());
    const QDateTime after = QDateTime::currentDateTime();

    QCOMPARE(responder.requests().size(), 1);
    const QByteArray request = responder.requests().at(0).bytes;
    QCOMPARE(request.size(), 48);
    QCOMPARE(quint8(request.at(0)), quint8(0x23));
    QCOMPARE(request.mid(1, 39), QByteArray(39, '\0'));

    const QJsonObject result = probe.results.completedAt(0);
    QCOMPARE(result.keys(),
             (QStringList{QStringLiteral("code"), QStringLiteral("msgCode"), QStringLiteral("payload")}));
    QCOMPARE(result.value(QStringLiteral("code")).toInt(), 200);
    const QString payload = result.value(QStringLiteral("payload")).toString();
    QCOMPARE(payload, sendTimeText(request));
    const QDateTime sent = QDateTime::fromString(payload, Qt::TextDate);
    QVERIFY2(sent >= before && sent <= after, qPrintable(payload));
    const QString msgCode = result.value(QStringLiteral("msgCode")).toString();
    QVERIFY2(msgCode == QStringLiteral("NTP Host %1, porta %2.").arg(shown.first()).arg(responder.port())
                 || msgCode == QStringLiteral("NTP Host %1, porta %2.").arg(shown.last()).arg(responder.port()),
             qPrintable(msgCode));
    QCOMPARE(probe.results.sessions, QList<int>{session});
    QCOMPARE(probe.results.errors.count(), 0);
    QCOMPARE(probe.client.resultDetails(session).value(QStringLiteral("server")).toString(),
             QStringLiteral("%1:%2").arg(server).arg(responder.port()));
}

// All-zero timestamps are valid 1900 date-times: still an answer.
void tst_NtpProbe::allZeroTimestamps()
{
    SntpResponder responder;
    QVERIFY(responder.start());
    responder.setMode(SntpResponder::AnswerAllZero);
    Probe probe(serverText(QStringLiteral("127.0.0.1"), responder.port()));

    const int session = probe.client.executeFunction(kNtpRequest);
    QVERIFY(probe.results.completed.wait());
    const QJsonObject result = probe.results.completedAt(0);
    QCOMPARE(result.value(QStringLiteral("code")).toInt(), 200);
    QCOMPARE(result.value(QStringLiteral("payload")).toString(),
             QDateTime::fromMSecsSinceEpoch(-2208988800000LL).toString(Qt::TextDate));
    QCOMPARE(probe.results.sessions, QList<int>{session});
}

void tst_NtpProbe::strayRepliesIgnored_data()
{
    QTest::addColumn<QString>("strayAddress");
    QTest::addColumn<bool>("serverPort"); // from the server's port, or one of the system's choosing
    QTest::newRow("another port") << "127.0.0.1" << false;
    QTest::newRow("another address") << "127.0.0.2" << true;
}

// Only the server asked, on the port asked, is heard.
void tst_NtpProbe::strayRepliesIgnored()
{
    QFETCH(QString, strayAddress);
    QFETCH(bool, serverPort);

    SntpResponder responder;
    QVERIFY(responder.start());
    responder.setMode(SntpResponder::Hold);
    QSignalSpy received(&responder, &SntpResponder::requestReceived);
    QVERIFY(received.isValid());
    Probe probe(serverText(QStringLiteral("127.0.0.1"), responder.port()));

    probe.client.executeFunction(kNtpRequest);
    QVERIFY(received.wait());
    const SntpResponder::Request request = responder.requests().at(0);

    QUdpSocket stray;
    QVERIFY(stray.bind(QHostAddress(strayAddress), serverPort ? responder.port() : 0));
    QVERIFY(stray.localPort() != responder.port() || strayAddress != QLatin1String("127.0.0.1"));
    // Queued ahead of the genuine answer, so handled before it.
    QCOMPARE(stray.writeDatagram(SntpResponder::replyTo(request.bytes, false), request.from, request.port),
             qint64(48));
    responder.answer(0);

    QVERIFY(probe.results.completed.wait());
    QCOMPARE(probe.results.completed.count(), 1);
    const QString msgCode = probe.results.completedAt(0).value(QStringLiteral("msgCode")).toString();
    QVERIFY2(msgCode.endsWith(QStringLiteral("127.0.0.1, porta %1.").arg(responder.port())), qPrintable(msgCode));
    QCOMPARE(probe.results.errors.count(), 0);
}

// A reply after its time-out is a second result for its own request and
// leaves the newer request's time limit running.
void tst_NtpProbe::lateReplyKeepsNewerTimer()
{
    SntpResponder responder;
    QVERIFY(responder.start());
    responder.setMode(SntpResponder::Hold);
    QSignalSpy received(&responder, &SntpResponder::requestReceived);
    QVERIFY(received.isValid());
    // Long enough for the late reply to come while the newer request waits.
    Probe probe(serverText(QStringLiteral("127.0.0.1"), responder.port()), 500);

    const int first = probe.client.executeFunction(kNtpRequest);
    QVERIFY(probe.results.errors.wait());
    QCOMPARE(probe.results.errorAt(0), kTimeout);

    const int second = probe.client.executeFunction(kNtpRequest);
    QTRY_COMPARE(received.count(), 2);
    responder.answer(0);
    QVERIFY(probe.results.completed.wait());
    QCOMPARE(probe.results.completedAt(0).value(QStringLiteral("payload")).toString(),
             sendTimeText(responder.requests().at(0).bytes));

    QTRY_COMPARE_WITH_TIMEOUT(probe.results.errors.count(), 2, 5000);
    QCOMPARE(probe.results.errorAt(1), kTimeout);
    responder.answer(1);
    QTRY_COMPARE(probe.results.completed.count(), 2);

    // Whether the late reply beat the newer time-out is up to the scheduler.
    std::sort(probe.results.sessions.begin(), probe.results.sessions.end());
    QCOMPARE(probe.results.sessions, (QList<int>{first, first, second, second}));
}

// Every run goes out from the one socket bound at start-up.
void tst_NtpProbe::askedTwiceFromOnePort()
{
    SntpResponder responder;
    QVERIFY(responder.start());
    Probe probe(serverText(QStringLiteral("127.0.0.1"), responder.port()));

    const int first = probe.client.executeFunction(kNtpRequest);
    QVERIFY(probe.results.completed.wait());
    const int second = probe.client.executeFunction(kNtpRequest);
    QTRY_COMPARE(probe.results.completed.count(), 2);

    QCOMPARE(responder.requests().size(), 2);
    QCOMPARE(responder.requests().at(0).port, responder.requests().at(1).port);
    QCOMPARE(probe.results.sessions, (QList<int>{first, second}));
    QCOMPARE(probe.results.errors.count(), 0);
}

void tst_NtpProbe::lookup_data()
{
    QTest::addColumn<int>("answerMs");     // when the name server answers; -1: never
    QTest::addColumn<bool>("resolves");
    QTest::addColumn<bool>("completed");   // a reply, else the time-out at the limit

    QTest::newRow("name server never answers") << -1 << false << false;
    QTest::newRow("name does not resolve") << 0 << false << false;
    QTest::newRow("name server slow, within the limit") << 300 << true << true;
}

// The name lookup never holds the event loop: the probe ends in a reply or at
// its limit whatever the name server does, and the loop runs meanwhile.
void tst_NtpProbe::lookup()
{
    QFETCH(int, answerMs);
    QFETCH(bool, resolves);
    QFETCH(bool, completed);

    SntpResponder responder;
    QVERIFY(responder.start());
    NameServer names;
    const int limitMs = completed ? 3000 : 600;
    Probe probe(QStringLiteral("%1:%2").arg(kServerName).arg(responder.port()), limitMs,
                answerMs < 0 ? names.silent() : names.answering(answerMs, resolves ? kLoopback : QList<QHostAddress>()));

    Heartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    const int session = probe.client.executeFunction(kNtpRequest);
    QCOMPARE(names.asked, 1);
    QTRY_VERIFY_WITH_TIMEOUT(probe.results.count() >= 1, limitMs + 5000);
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(probe.results.sessions, QList<int>{session});
    if (completed) {
        QCOMPARE(probe.results.completed.count(), 1);
        QCOMPARE(probe.results.completedAt(0).value(QStringLiteral("code")).toInt(), 200);
        QCOMPARE(responder.requests().size(), 1);
        QVERIFY2(elapsed >= answerMs * 9 / 10 && elapsed < limitMs, qPrintable(QString::number(elapsed)));
    } else {
        QCOMPARE(probe.results.errorAt(0), kTimeout);
        QCOMPARE(responder.requests().size(), 0);
        // A coarse timer may fire up to 5% early.
        QVERIFY2(elapsed >= limitMs * 9 / 10 && elapsed < limitMs + 1000, qPrintable(QString::number(elapsed)));
    }
    // 50 ms ticks all along the wait: nothing held the event loop.
    QVERIFY2(heartbeat.ticks() >= int(elapsed / 50) / 3, qPrintable(QString::number(heartbeat.ticks())));
}

// A name server that answers only after the time-out: the probe has ended,
// so nothing is sent and no second result follows.
void tst_NtpProbe::lookupAnsweringLateSendsNothing()
{
    SntpResponder responder;
    QVERIFY(responder.start());
    QSignalSpy requests(&responder, &SntpResponder::requestReceived);
    QVERIFY(requests.isValid());
    NameServer names;
    Probe probe(QStringLiteral("%1:%2").arg(kServerName).arg(responder.port()), 100, names.answering(500, kLoopback));

    probe.client.executeFunction(kNtpRequest);
    QVERIFY(probe.results.errors.wait());
    QCOMPARE(probe.results.errorAt(0), kTimeout);
    QCOMPARE(names.answered, 0);
    QTRY_COMPARE(names.answered, 1);
    QVERIFY(!requests.wait(300));
    QCOMPARE(probe.results.count(), 1);
}

// Without a stand-in the system resolver looks the name up, off the event loop.
void tst_NtpProbe::systemResolverAnswers()
{
    if (QHostInfo::fromName(QStringLiteral("localhost")).addresses().isEmpty())
        QSKIP("localhost does not resolve here");
    SntpResponder responder;
    // Dual-stack, so that whichever address localhost names first is heard.
    if (!responder.start(QHostAddress(QHostAddress::Any)))
        QSKIP("no dual-stack socket here");
    Probe probe(QStringLiteral("localhost:%1").arg(responder.port()));

    const int session = probe.client.executeFunction(kNtpRequest);
    QVERIFY(probe.results.completed.wait());
    QCOMPARE(probe.results.completedAt(0).value(QStringLiteral("code")).toInt(), 200);
    QCOMPARE(probe.results.sessions, QList<int>{session});
}

// The figures of an answered probe: offset, delay, stratum and the server.
void tst_NtpProbe::detailsBesideTheResult()
{
    SntpResponder responder;
    QVERIFY(responder.start());
    Probe probe(serverText(QStringLiteral("127.0.0.1"), responder.port()));

    const int session = probe.client.executeFunction(kNtpRequest);
    QVERIFY(probe.results.completed.wait());
    const QJsonObject details = probe.client.resultDetails(session);
    QCOMPARE(details.keys(), (QStringList{QStringLiteral("delayMs"), QStringLiteral("offsetMs"),
                                          QStringLiteral("server"), QStringLiteral("stratum")}));
    // The stand-in keeps this machine's clock: no offset to speak of, a short way there and back.
    QVERIFY2(qAbs(details.value(QStringLiteral("offsetMs")).toDouble()) < 1000, QJsonDocument(details).toJson().constData());
    const double delay = details.value(QStringLiteral("delayMs")).toDouble();
    QVERIFY2(delay >= 0 && delay < 1000, QJsonDocument(details).toJson().constData());
    QCOMPARE(details.value(QStringLiteral("stratum")).toInt(), 1);
    QCOMPARE(details.value(QStringLiteral("server")).toString(), QStringLiteral("127.0.0.1:%1").arg(responder.port()));
    // The result itself is unchanged by them.
    QCOMPARE(probe.results.completedAt(0).keys(),
             (QStringList{QStringLiteral("code"), QStringLiteral("msgCode"), QStringLiteral("payload")}));
}

// No figures for a probe that got no reply, for another code, or an unknown session.
void tst_NtpProbe::detailsOnlyForAnsweredProbes()
{
    SntpResponder responder;
    QVERIFY(responder.start());
    responder.setMode(SntpResponder::Hold);
    Probe probe(serverText(QStringLiteral("127.0.0.1"), responder.port()), 50);

    const int unanswered = probe.client.executeFunction(kNtpRequest);
    QVERIFY(probe.results.errors.wait());
    const int other = probe.client.executeFunction(QJsonObject{{QStringLiteral("Code"), QStringLiteral("ServiceBLOB")}});
    QVERIFY(probe.results.errors.wait()); // no server configured
    QCOMPARE(probe.client.resultDetails(unanswered), QJsonObject());
    QCOMPARE(probe.client.resultDetails(other), QJsonObject());
    QCOMPARE(probe.client.resultDetails(0), QJsonObject());
    QCOMPARE(probe.client.resultDetails(12345), QJsonObject());

    // A reply after the time-out still brings its figures, for its own session.
    responder.answer(0);
    QVERIFY(probe.results.completed.wait());
    QCOMPARE(probe.client.resultDetails(unanswered).value(QStringLiteral("stratum")).toInt(), 1);
}

// Figures are kept for the latest probes only.
void tst_NtpProbe::detailsKeptForTheLatestFew()
{
    SntpResponder responder;
    QVERIFY(responder.start());
    Probe probe(serverText(QStringLiteral("127.0.0.1"), responder.port()));

    QList<int> sessions;
    for (int i = 0; i < 40; ++i) {
        sessions.append(probe.client.executeFunction(kNtpRequest));
        QTRY_COMPARE(probe.results.completed.count(), i + 1);
    }
    QCOMPARE(probe.client.resultDetails(sessions.first()), QJsonObject());
    QVERIFY(!probe.client.resultDetails(sessions.last()).isEmpty());
    int kept = 0;
    for (int session : sessions)
        kept += probe.client.resultDetails(session).isEmpty() ? 0 : 1;
    QVERIFY2(kept >= 8 && kept < 40, qPrintable(QString::number(kept)));
}

QTEST_GUILESS_MAIN(tst_NtpProbe)
#include "tst_ntpprobe.moc"
