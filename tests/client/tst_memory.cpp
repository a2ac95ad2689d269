#include "client/httpsclient.h"
#include "driversimulator.h"
#include "memorypeak.h"
#include "testsupport.h"

#include <QtTest>

// Finished replies are released: resident memory stays flat over many commands.
class tst_Memory : public QObject
{
    Q_OBJECT

private slots:
    void manyCommandsStayFlat();
};

void tst_Memory::manyCommandsStayFlat()
{
    // ORV_MEMORY_COMMANDS=10000 gives the full figure; the suite runs a shorter pass.
#ifdef ORV_ASAN
    const int defaultTotal = 300; // the paths, not the figure, matter in that build
#else
    const int defaultTotal = 1500;
#endif
    const int total = qEnvironmentVariableIntValue("ORV_MEMORY_COMMANDS") > 0
                          ? qEnvironmentVariableIntValue("ORV_MEMORY_COMMANDS") : defaultTotal;
    const int warmUp = 100;
    QLoggingCategory::setFilterRules(QStringLiteral("orv.*.debug=false"));

    DriverSimulator sim;
    QVERIFY2(sim.start(TestSupport::simulatorIdentity()), qPrintable(sim.errorString()));
    HttpsClient client(TestSupport::clientOptions(sim.port()));
    int answered = 0;
    int failed = 0;
    // An event loop rather than qWaitFor: its 10 ms naps would dominate the run.
    QEventLoop loop;
    connect(&client, &HttpsClient::completed, &loop, [&] { ++answered; loop.quit(); });
    connect(&client, &HttpsClient::error, &loop, [&] { ++failed; loop.quit(); });
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);

    qint64 baseline = 0;
    const QJsonObject request{{QStringLiteral("Code"), QStringLiteral("ConsultarSAT")}};
    for (int i = 1; i <= total; ++i) {
        client.executeFunction(request);
        guard.start(10000);
        while (answered + failed < i && guard.isActive())
            loop.exec();
        QVERIFY2(answered + failed >= i, "a command went unanswered");
        if (i % 100 == 0)
            sim.clearReceived();
        if (i == warmUp) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            baseline = MemoryPeak::resident();
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qint64 end = MemoryPeak::resident();
    QCOMPARE(failed, 0);
#ifdef ORV_ASAN
    // AddressSanitizer keeps freed memory in quarantine, so resident size says
    // nothing here; its leak checker covers this build instead.
    QSKIP("resident size is meaningless under AddressSanitizer");
#endif
    qInfo("resident after %d commands: %lld KiB; after %d: %lld KiB; growth %lld KiB",
          warmUp, baseline / 1024, total, end / 1024, (end - baseline) / 1024);
    QVERIFY2(end - baseline < 5 * 1024 * 1024, "resident memory grew by 5 MB or more");
}

QTEST_GUILESS_MAIN(tst_Memory)
#include "tst_memory.moc"
