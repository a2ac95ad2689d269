#include "client/httpsclient.h"
#include "driversimulator.h"
#include "testsupport.h"

#include <QFile>
#include <QtTest>

#include <unistd.h>

// Finished replies are released: resident memory stays flat over many commands.
class tst_Memory : public QObject
{
    Q_OBJECT

private slots:
    void manyCommandsStayFlat();
};

static qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

void tst_Memory::manyCommandsStayFlat()
{
    // ORV_MEMORY_COMMANDS=10000 gives the full figure; the suite runs a shorter pass.
    const int total = qEnvironmentVariableIntValue("ORV_MEMORY_COMMANDS") > 0
                          ? qEnvironmentVariableIntValue("ORV_MEMORY_COMMANDS") : 1500;
    const int warmUp = 100;

    DriverSimulator sim;
    QVERIFY2(sim.start(TestSupport::simulatorIdentity()), qPrintable(sim.errorString()));
    HttpsClient client(TestSupport::clientOptions(sim.port()));
    int answered = 0;
    int failed = 0;
    connect(&client, &HttpsClient::completed, this, [&] { ++answered; });
    connect(&client, &HttpsClient::error, this, [&] { ++failed; });

    qint64 baseline = 0;
    const QJsonObject request{{QStringLiteral("Code"), QStringLiteral("ConsultarSAT")}};
    for (int i = 1; i <= total; ++i) {
        client.executeFunction(request);
        QVERIFY(QTest::qWaitFor([&] { return answered + failed >= i; }, 10000));
        if (i % 100 == 0)
            sim.clearReceived();
        if (i == warmUp) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            baseline = residentBytes();
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qint64 end = residentBytes();
    QCOMPARE(failed, 0);
    qInfo("resident after %d commands: %lld KiB; after %d: %lld KiB; growth %lld KiB",
          warmUp, baseline / 1024, total, end / 1024, (end - baseline) / 1024);
    QVERIFY2(end - baseline < 5 * 1024 * 1024, "resident memory grew by 5 MB or more");
}

QTEST_GUILESS_MAIN(tst_Memory)
#include "tst_memory.moc"
