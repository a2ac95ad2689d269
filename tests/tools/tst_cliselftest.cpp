#include "clifixture.h"
#include "driversimulator.h"
#include "minihttpserver.h"
#include "sntpresponder.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Distinctive on purpose of searching: found in an output, it can only have come from the stored
// setting or a server's echo, never from an ordinary figure of the report.
const char kActivationCode[] = "Segredo-Ativacao-4711";

QString loopback(quint16 port)
{
    return QStringLiteral("127.0.0.1:") + QString::number(port);
}

// An operational status as a module sends it: LAN connected, battery medium,
// 25% of memory used, certificate valid until the end of 2031, unblocked.
QByteArray statusAnswer(const QString &moduleTime)
{
    // The fields are separated by bars and read by position, so none may be added or dropped.
    // Tests alter them by replacing their text: the serial number and "|4 GB|1 GB|" must each keep
    // occurring exactly once, or those tests would change nothing or too much.
    const QString payload = QStringLiteral(
                                "%1|10000|Resposta com Sucesso.|||900004019|DHCP|192.168.0.10|00:11:22:33:44:55|"
                                "255.255.255.0|192.168.0.1|8.8.8.8|8.8.4.4|CONECTADO|MEDIO|4 GB|1 GB|%2|01.00.00|"
                                "00.07|000123|000001|000123|20261201120000|20261201120000|20210101|20311231|0")
                                .arg(QStringLiteral("3"), moduleTime);
    return QJsonDocument(QJsonObject{{QStringLiteral("Code"), QStringLiteral("ConsultarStatusOperacional")},
                                     {QStringLiteral("Payload"), payload}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// orv-tools-cli selftest against the simulator and loopback stand-ins for the
// four servers: what it runs, its exit status, the report and the metrics.
class tst_CliSelfTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void usageErrors_data();
    void usageErrors();
    void configurationErrors_data();
    void configurationErrors();
    void defaultRunReport();
    void exitStatus_data();
    void exitStatus();
    void outputFiles_data();
    void outputFiles();
    void outputTargetsLeftAlone_data();
    void outputTargetsLeftAlone();
    void standardOutputFailures_data();
    void standardOutputFailures();
    void textReportShowsControlsEscaped();
    void metricsNeverNotANumber();
    void metricsMatchTheRun();
    void secretsNeverInReport();

private:
    using Run = CliFixture::Run;
    Run run(const QStringList &args, const QByteArray &input = QByteArray(), const QString &config = QString())
    {
        // Standard output is captured as usual here; the test that sends it to /dev/full calls
        // m_cli.run() directly for the fourth argument.
        return m_cli.run(args, input, config);
    }
    void writeConfig(const QString &path, bool withIdentity);
    QJsonObject jsonReport(const QStringList &args);

    CliFixture m_cli;
    // The path is fixed once, but the contents are rewritten before each row, since the servers'
    // ports can differ every time.
    QString m_config;
    DriverSimulator *m_sim = nullptr;
    // These four are owned by this class: init() creates them and cleanup() deletes them, while
    // m_sim is only borrowed from m_cli.
    MiniHttpServer *m_webService = nullptr;
    MiniHttpServer *m_integratorApi = nullptr;
    MiniHttpServer *m_blobStorage = nullptr;
    SntpResponder *m_ntp = nullptr;
};

void tst_CliSelfTest::initTestCase()
{
    QVERIFY(m_cli.isValid());
    m_config = m_cli.configPath();
}

void tst_CliSelfTest::init()
{
    QString error;
    QVERIFY2(m_cli.startSimulator(&error), qPrintable(error));
    m_sim = m_cli.simulator();
    m_webService = new MiniHttpServer;
    m_integratorApi = new MiniHttpServer;
    m_blobStorage = new MiniHttpServer;
    m_ntp = new SntpResponder;
    // The web service answers over TLS with a certificate the system does not
    // trust; the integrator API with a page; the BLOB server with 404 and a body.
    QVERIFY(m_webService->useTls(TestSupport::simulatorIdentity()));
    m_integratorApi->setAnswer(200, "<html>API</html>");
    m_blobStorage->setAnswer(404, "BlobNotFound");
    QVERIFY(m_webService->listen(QHostAddress::LocalHost));
    QVERIFY(m_integratorApi->listen(QHostAddress::LocalHost));
    QVERIFY(m_blobStorage->listen(QHostAddress::LocalHost));
    QVERIFY(m_ntp->start());
    // This has to come last: listen() is given no port, so the numbers that go into the
    // configuration exist only once the servers are listening.
    writeConfig(m_config, true);
}

void tst_CliSelfTest::cleanup()
{
    m_cli.stopSimulator();
    delete m_webService;
    delete m_integratorApi;
    delete m_blobStorage;
    delete m_ntp;
    // The pointers go back to null because init() can stop at its first check, before it creates
    // new servers; the cleanup after that then deletes null pointers, which does nothing, and not
    // the old servers a second time.
    m_sim = nullptr;
    m_webService = m_integratorApi = m_blobStorage = nullptr;
    m_ntp = nullptr;
}

void tst_CliSelfTest::writeConfig(const QString &path, bool withIdentity)
{
    const QByteArray servers = "[servers]\nweb_service = " + loopback(m_webService->serverPort()).toUtf8()
                               + "\nntp = " + loopback(m_ntp->port()).toUtf8()
                               + "\nintegrator_api = " + loopback(m_integratorApi->serverPort()).toUtf8()
                               + "\nblob_storage = " + loopback(m_blobStorage->serverPort()).toUtf8()
                               + "\n[settings]\ncipher_key = 1234567\n";
    QVERIFY(m_cli.writeConfig(path, withIdentity ? TestSupport::clientIdentity().passphrase : QByteArray(), servers));
}

// Output that is not JSON gives an empty object, so the caller's comparisons fail, and the warning
// shows the status, the messages and the first 400 bytes. Status 1 brings no warning: a run whose
// items failed or were refused still produces a full report.
QJsonObject tst_CliSelfTest::jsonReport(const QStringList &args)
{
    const Run r = run(QStringList{QStringLiteral("selftest"), QStringLiteral("--format"), QStringLiteral("json")} + args);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
    if (error.error != QJsonParseError::NoError || r.status < 0 || r.status > 1)
        qWarning().noquote() << "status" << r.status << r.err << r.out.left(400);
    return doc.object();
}

// Nothing is sent after a usage error.
void tst_CliSelfTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    // One known code does not save the list: a single unknown one refuses all of it, so
    // ConsultarSAT is not sent either.
    QTest::newRow("unknown code") << QStringList{QStringLiteral("--only"), QStringLiteral("ConsultarSAT,Frobnicar")};
    // Codes are matched with their case, so servicentp is not ServiceNTP.
    QTest::newRow("probe in other case") << QStringList{QStringLiteral("--only=servicentp")};
    // A lone comma splits into empty parts only and names no item; that is an error, not a request
    // for the default items.
    QTest::newRow("only without codes") << QStringList{QStringLiteral("--only"), QStringLiteral(",")};
    QTest::newRow("only without value") << QStringList{QStringLiteral("--only")};
    QTest::newRow("all and only") << QStringList{QStringLiteral("--all"), QStringLiteral("--only=ConsultarSAT")};
    QTest::newRow("unknown format") << QStringList{QStringLiteral("--format"), QStringLiteral("xml")};
    QTest::newRow("output without file") << QStringList{QStringLiteral("--output")};
    QTest::newRow("output with an empty name") << QStringList{QStringLiteral("--output=")};
    // The empty name again, now as an argument of its own. Both spellings, with and without the
    // equals sign, have to be refused before the run starts, not when the report is written.
    QTest::newRow("output with an empty argument") << QStringList{QStringLiteral("--output"), QString()};
    QTest::newRow("unknown argument") << QStringList{QStringLiteral("--fast")};
}

void tst_CliSelfTest::usageErrors()
{
    QFETCH(QStringList, args);
    const Run r = run(QStringList{QStringLiteral("selftest")} + args);
    QCOMPARE(r.status, 2);
    QVERIFY(!r.err.isEmpty());
    QVERIFY(r.out.isEmpty());
    QVERIFY(m_sim->received().isEmpty());
    // The driver's list cannot show a probe, since probes go to other servers; the NTP count
    // covers that side.
    QCOMPARE(m_ntp->requests().size(), 0);
}

// No configuration, or driver items without a client identity: status 2,
// nothing sent. Probes alone need no identity.
void tst_CliSelfTest::configurationErrors_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");

    // Nothing creates missing.ini, so its path leads nowhere. no-identity.ini is written by the
    // test, and the two rows using it differ only in whether a driver item is to run.
    QTest::newRow("no configuration file") << QStringLiteral("missing.ini") << QStringList() << 2;
    QTest::newRow("no identity, driver items") << QStringLiteral("no-identity.ini") << QStringList() << 2;
    QTest::newRow("no identity, probes only")
        << QStringLiteral("no-identity.ini") << QStringList{QStringLiteral("--only=ServiceAPII")} << 0;
}

void tst_CliSelfTest::configurationErrors()
{
    QFETCH(QString, config);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    // The tool would also read the system-wide configuration, and the rows that expect an error
    // could then find a usable one.
    if (QFileInfo::exists(QStringLiteral("/etc/orv-tools/orv-tools.ini")))
        QSKIP("this machine has a configuration in /etc/orv-tools; the tool would read it");

    const QString path = m_cli.filePath(config);
    if (config == QLatin1String("no-identity.ini"))
        writeConfig(path, false);
    const Run r = run(QStringList{QStringLiteral("selftest")} + args, QByteArray(), path);
    QCOMPARE(r.status, status);
    if (status == 2) {
        QVERIFY2(r.err.contains(QLatin1String("configuration error")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }
    // This holds for the row with status 0 as well: a probe goes to its own server and leaves the
    // driver alone.
    QVERIFY(m_sim->received().isEmpty());
}

// The default run: the read-only items in their order, each with its result,
// status, duration and decoded outcome.
void tst_CliSelfTest::defaultRunReport()
{
    // One second of slack keeps a rounded start time in the report from appearing earlier than the
    // moment the test took.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QJsonObject report = jsonReport({});
    QCOMPARE(report.value(QLatin1String("format")).toString(), QStringLiteral("orv-tools-selftest"));
    QCOMPARE(report.value(QLatin1String("formatVersion")).toInt(), 1);
    QCOMPARE(report.value(QLatin1String("program")).toString(), QStringLiteral("orv-tools-cli"));
    QCOMPARE(report.value(QLatin1String("version")).toString(), QStringLiteral(ORV_VERSION));
    QCOMPARE(report.value(QLatin1String("host")).toString(), QSysInfo::machineHostName());
    QCOMPARE(report.value(QLatin1String("configFile")).toString(), m_config);
    QCOMPARE(report.value(QLatin1String("complete")).toBool(), true);
    // ISODateWithMs has to match the report's form; a text that does not parse gives an invalid
    // date, which fails the comparison with a valid one below.
    const QDateTime started = QDateTime::fromString(report.value(QLatin1String("startedAt")).toString(), Qt::ISODateWithMs);
    const QDateTime ended = QDateTime::fromString(report.value(QLatin1String("endedAt")).toString(), Qt::ISODateWithMs);
    QVERIFY(started >= before);
    QVERIFY(ended >= started);

    const QJsonArray items = report.value(QLatin1String("items")).toArray();
    QStringList codes;
    QStringList statuses;
    for (const QJsonValue &v : items) {
        const QJsonObject item = v.toObject();
        codes << item.value(QLatin1String("code")).toString();
        statuses << item.value(QLatin1String("status")).toString();
        // A missing duration would read as 0 and pass here, so this only rules out negative times;
        // the result and the summary below have to be present.
        QVERIFY(item.value(QLatin1String("durationMs")).toDouble() >= 0);
        QVERIFY(item.value(QLatin1String("result")).isObject());
        QVERIFY(!item.value(QLatin1String("outcome")).toObject().value(QLatin1String("summary")).toString().isEmpty());
    }
    // The order is part of the check, and later lines rely on it: the first five are driver
    // commands and the last four probes, with the operational status at index 1, the web service
    // at 6 and the BLOB server at 8.
    QCOMPARE(codes, (QStringList{QStringLiteral("ConsultarSAT"), QStringLiteral("ConsultarStatusOperacional"),
                                 QStringLiteral("ConsultarStatusOperacionalORV"), QStringLiteral("ConsultarNumeroSessao"),
                                 QStringLiteral("ExtrairLogs"), QStringLiteral("ServiceNTP"),
                                 QStringLiteral("ServiceDazirVL"), QStringLiteral("ServiceAPII"),
                                 QStringLiteral("ServiceBLOB")}));
    // Every item answered: the TLS failure and the 404 with a body count as
    // answers by the page's rule.
    QCOMPARE(statuses, QVector<QString>(9, QStringLiteral("OK")).toList());
    // What a person reads is another matter: the web service's certificate
    // refused here and the BLOB server's 404 are alerts, never a green OK.
    QStringList marks;
    for (const QJsonValue &v : items)
        marks << v.toObject().value(QLatin1String("mark")).toString();
    QCOMPARE(marks.at(6), QStringLiteral("ALERTA"));
    QCOMPARE(marks.at(8), QStringLiteral("ALERTA"));
    // The nine items are counted twice, by status and by mark. By status all 9 are OK; by mark the
    // same nine split into 7 OK, 2 ALERTA and 0 NOK. An alert is therefore never counted as nok.
    QCOMPARE(report.value(QLatin1String("summary")).toObject(),
             (QJsonObject{{QStringLiteral("items"), 9}, {QStringLiteral("ok"), 9}, {QStringLiteral("nok"), 0},
                          {QStringLiteral("unanswered"), 0},
                          {QStringLiteral("marks"), QJsonObject{{QStringLiteral("OK"), 7},
                                                                {QStringLiteral("ALERTA"), 2},
                                                                {QStringLiteral("NOK"), 0}}}}));

    // What reached the driver: only the five read-only commands, each once.
    QStringList sent;
    for (const ReceivedRequest &request : m_sim->received())
        sent << request.json.value(QLatin1String("Code")).toString();
    // Comparing whole lists proves the commands, their order and that none was repeated. Each of
    // the three servers counted below got one request; the web service is left out, as its
    // certificate is refused.
    QCOMPARE(sent, codes.mid(0, 5));
    QCOMPARE(m_ntp->requests().size(), 1);
    QCOMPARE(m_integratorApi->received().size(), 1);
    QCOMPARE(m_blobStorage->received().size(), 1);

    // Signal and status are separate: the 404 arrives as an error signal, yet the item is OK
    // because the answer had a body. metricsMatchTheRun() takes the body away and the same item
    // becomes NOK.
    const QJsonObject blob = items.at(8).toObject();
    QCOMPARE(blob.value(QLatin1String("signal")).toString(), QStringLiteral("error"));
    QCOMPARE(blob.value(QLatin1String("result")).toObject().value(QLatin1String("payload")).toString(),
             QStringLiteral("BlobNotFound"));
    const QJsonObject status = items.at(1).toObject();
    QCOMPARE(status.value(QLatin1String("signal")).toString(), QStringLiteral("completed"));
    // The refusal leaves status and mark at OK and shows only in this flag. The same query
    // succeeds in secretsNeverInReport(), which stores an activation code first.
    QCOMPARE(status.value(QLatin1String("outcome")).toObject().value(QLatin1String("moduleRefused")).toBool(), true);
}

// 0: every item OK; 1: any NOK or failed verdict (the NTP server silent, a module's refusal).
void tst_CliSelfTest::exitStatus_data()
{
    QTest::addColumn<QString>("only");
    QTest::addColumn<bool>("ntpSilent");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("textLine");

    // Marks are padded to seven characters, so OK is followed by five spaces and NOK by four; the
    // expected texts depend on that.
    QTest::newRow("all ok") << QStringLiteral("ConsultarSAT,ServiceAPII") << false << 0
                            << QStringLiteral("OK     ConsultarSAT");
    // The report names this item by its title, not by the code given to --only.
    QTest::newRow("ntp silent") << QStringLiteral("ServiceAPII,ServiceNTP") << true << 1
                                << QStringLiteral("NOK    Servidor NTP (Porta 123)");
    // The interface answered, the module refused: a failed verdict fails the run.
    QTest::newRow("module refused") << QStringLiteral("ConsultarStatusOperacional") << false << 1
                                    << QStringLiteral("OK     ConsultarStatusOperacional");
}

void tst_CliSelfTest::exitStatus()
{
    QFETCH(QString, only);
    QFETCH(bool, ntpSilent);
    QFETCH(int, status);
    QFETCH(QString, textLine);
    if (ntpSilent)
        m_ntp->setMode(SntpResponder::Hold);
    // The NTP probe's limit is 5 s; nothing shorter exists outside the process.
    const Run r = run({QStringLiteral("selftest"), QStringLiteral("--only"), only});
    QCOMPARE(r.status, status);
    const QString text = QString::fromUtf8(r.out);
    QVERIFY2(text.startsWith(QStringLiteral("Autoteste de interface")), qPrintable(text));
    // The newline in front ties the mark to the start of its line, so the same words inside
    // another line do not count.
    QVERIFY2(text.contains(QLatin1Char('\n') + textLine), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Configuração:  ") + m_config), qPrintable(text));
    // Standard error is no terminal here: no progress lines.
    QVERIFY2(!r.err.contains(QLatin1String("[1/")), qPrintable(r.err));
}

// --output writes atomically with the mode of its kind and nothing else in the folder.
void tst_CliSelfTest::outputFiles_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("mode");
    // Metrics are made for a collector that may run as another user, hence readable by all; the
    // other two formats describe the machine in more detail and are for the owner only.
    QTest::newRow("prometheus") << QStringLiteral("prometheus") << 0644;
    QTest::newRow("json") << QStringLiteral("json") << 0600;
    QTest::newRow("text") << QStringLiteral("text") << 0600;
}

void tst_CliSelfTest::outputFiles()
{
    QFETCH(QString, format);
    QFETCH(int, mode);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // One name for all formats, so the mode can only follow from --format and not from a file
    // extension.
    const QString path = folder.filePath(QStringLiteral("orv.out"));
    // An older file is replaced whole.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x'));
    old.close();

    // An existing file keeps its mode; a new one gets the format's.
    QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    const Run replaced = run({QStringLiteral("selftest"), QStringLiteral("--only=ConsultarSAT"), QStringLiteral("--format"),
                              format, QStringLiteral("--output"), path});
    QCOMPARE(replaced.status, 0);
    // Qt reports the owner's rights twice, as Owner and as User, the latter for the user running
    // the test. Both belong in the comparison, since the test owns the file.
    QCOMPARE(QFileInfo(path).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                                | QFileDevice::WriteUser | QFileDevice::ReadGroup);
    // Removed so that the next run has no old file to take a mode from and must use that of its
    // format.
    QVERIFY(QFile::remove(path));

    const Run r = run({QStringLiteral("selftest"), QStringLiteral("--only=ConsultarSAT"), QStringLiteral("--format"),
                       format, QStringLiteral("--output"), path});
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.isEmpty());
    // An atomic write goes through a second file that is renamed at the end; a listing with only
    // the target shows that none was left beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("orv.out")});
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray data = written.readAll();
    QVERIFY(!data.contains(QByteArray(51, 'x')));
    QVERIFY(replaced.out.isEmpty());
    QVERIFY(data.contains("ConsultarSAT"));
    // Worked out from the row: 0600 gives the owner's read and write bits, and 0644 adds reading
    // for the group and others.
    const QFileDevice::Permissions expected =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
        | (mode == 0644 ? QFileDevice::ReadGroup | QFileDevice::ReadOther : QFileDevice::Permissions());
    QCOMPARE(written.permissions(), expected);

    // A folder that does not exist: status 2 and a message naming the file.
    const QString nowhere = folder.filePath(QStringLiteral("no/such/folder/orv.out"));
    // ServiceAPII alone would end with status 0, so the 2 comes from the file that could not be
    // written.
    const Run failed = run({QStringLiteral("selftest"), QStringLiteral("--only=ServiceAPII"), QStringLiteral("--format"),
                            format, QStringLiteral("--output"), nowhere});
    QCOMPARE(failed.status, 2);
    QVERIFY2(failed.err.contains(nowhere), qPrintable(failed.err));
}

// What --output refuses stays exactly as it was, and the tool says why:
// a full disk keeps the last good metrics, a link another user planted in a
// sticky folder is not followed, a FIFO, device or folder is not replaced.
void tst_CliSelfTest::outputTargetsLeftAlone_data()
{
    // The reason is text the tool must print. For the full disk and the read-only mount it is the
    // system's own message, taken from strerror() as the system words it; the others are the
    // tool's phrases for what it found at the path.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("needsRoot");
    QTest::newRow("full disk keeps the good metrics") << "full disk" << QString::fromLocal8Bit(std::strerror(ENOSPC)) << true;
    QTest::newRow("read-only mount keeps the good metrics") << "read-only" << QString::fromLocal8Bit(std::strerror(EROFS))
                                                            << true;
    QTest::newRow("link planted in a sticky folder") << "planted link" << "symbolic link of another user" << true;
    QTest::newRow("FIFO") << "FIFO" << "a FIFO" << false;
    QTest::newRow("device node") << "device" << "a device" << true;
    QTest::newRow("folder") << "folder" << "a folder" << false;
}

void tst_CliSelfTest::outputTargetsLeftAlone()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QFETCH(bool, needsRoot);
    // The FIFO and folder rows need no privileges and run for any user.
    if (needsRoot && ::geteuid() != 0)
        QSKIP("mounting, device nodes and another user's links need root");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Mounts and the sticky bit are applied to this subfolder, so the temporary folder around it
    // stays writable for the test.
    const QString mnt = folder.filePath(QStringLiteral("mnt"));
    QString target = mnt + QStringLiteral("/orv.prom");
    const QByteArray good = "orv_selftest_item_up{item=\"ServiceAPII\"} 1\n";
    bool mounted = false;
    // The file closes when the lambda returns, so the bytes are on the file system before the next
    // step fills it or makes it read-only.
    auto writeGood = [&](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(good) == good.size();
    };
    QVERIFY(QDir().mkpath(mnt));
    if (setup == QLatin1String("full disk") || setup == QLatin1String("read-only")) {
        // A small file system of its own fills quickly and without touching the machine's disk: 64
        // KiB is 16 blocks of 4096 bytes, and the good file already takes some of that.
        mounted = ::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted)
            QSKIP("this machine does not let the test mount a file system");
        // This has to come before the disk is filled or remounted, as afterwards there would be no
        // room or no right to write it.
        QVERIFY(writeGood(target));
        if (setup == QLatin1String("full disk")) {
            QFile filler(mnt + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            // QFile buffers, so a full disk may show only when the data is flushed; without
            // flush() in the condition the loop could run past that point. It ends at the first
            // block that does not fit.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        } else {
            QVERIFY(::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        }
    } else if (setup == QLatin1String("planted link")) {
        // root's file, and a link to it another user put in a folder like /tmp
        QVERIFY(writeGood(folder.filePath(QStringLiteral("roots-file"))));
        // 01777 is full access for everyone plus the sticky bit, the mode /tmp has.
        QVERIFY(::chmod(QFile::encodeName(mnt).constData(), 01777) == 0);
        QVERIFY(::symlink(QFile::encodeName(folder.filePath(QStringLiteral("roots-file"))).constData(),
                          QFile::encodeName(target).constData()) == 0);
        // The link itself has to change hands and not the file it points to: the refusal rests on
        // the link's owner being someone other than the user running the tool.
        QVERIFY(TestSupport::giveToAnotherUser(target));
        // From here target means root's file, the thing that must survive; the tool is still given
        // the path of the link, through named below.
        target = folder.filePath(QStringLiteral("roots-file"));
    } else if (setup == QLatin1String("FIFO")) {
        QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
    } else if (setup == QLatin1String("device")) {
        QVERIFY(::mknod(QFile::encodeName(target).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0);
    } else {
        QVERIFY(QDir().mkpath(target));
    }
    struct stat before;
    // Taken after the setup is complete and right before the run, so any difference found later
    // comes from the tool.
    QVERIFY(::stat(QFile::encodeName(target).constData(), &before) == 0);

    const QString named = setup == QLatin1String("planted link") ? mnt + QStringLiteral("/orv.prom") : target;
    const Run r = run({QStringLiteral("selftest"), QStringLiteral("--only=ServiceAPII"), QStringLiteral("--format"),
                       QStringLiteral("prometheus"), QStringLiteral("--output"), named});
    struct stat after;
    // The inode catches a file replaced by another with the same contents, which a comparison of
    // contents would miss; mode and size catch a change made in place.
    const bool same = ::stat(QFile::encodeName(target).constData(), &after) == 0 && after.st_ino == before.st_ino
                      && after.st_mode == before.st_mode && after.st_size == before.st_size;
    QByteArray content;
    // Only a regular file is read: opening a FIFO for reading would block, as nobody is writing to
    // it.
    if (S_ISREG(after.st_mode)) {
        QFile f(target);
        if (f.open(QIODevice::ReadOnly))
            content = f.readAll();
    }
    // The run and the readings are over, so the mount goes now: a failed check below returns at
    // once and would leave it in place, and the temporary folder could not be removed. MNT_DETACH
    // works even if something still holds it open.
    if (mounted)
        ::umount2(QFile::encodeName(mnt).constData(), MNT_DETACH);
    QCOMPARE(r.status, 2);
    // The message has to name the path given on the command line, which for the planted link is
    // the link and not root's file.
    QVERIFY2(r.err.contains(named) && r.err.contains(reason), qPrintable(r.err));
    QVERIFY(same);
    if (S_ISREG(before.st_mode))
        QCOMPARE(content, good);
}

// Output that cannot be written is an error (status 2), never a success.
void tst_CliSelfTest::standardOutputFailures_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("text") << QStringLiteral("text");
    QTest::newRow("json") << QStringLiteral("json");
    QTest::newRow("prometheus") << QStringLiteral("prometheus");
}

void tst_CliSelfTest::standardOutputFailures()
{
    QFETCH(QString, format);
    // ServiceAPII answers and would give status 0, so the 2 comes from the failed write. All three
    // formats are tried, since each must notice the failure.
    const Run r = m_cli.run({QStringLiteral("selftest"), QStringLiteral("--only=ServiceAPII"), QStringLiteral("--format"), format},
                            QByteArray(), QString(), QStringLiteral("/dev/full"));
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains(QLatin1String("cannot write to standard output"))
                 && r.err.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(r.err));
}

// The text report quotes the module's answer with its control characters
// escaped; the JSON report keeps them as JSON escapes them.
void tst_CliSelfTest::textReportShowsControlsEscaped()
{
    // An operational status, whose fields the report shows, with an ESC
    // sequence and a C1 control in its serial number.
    SimulatedFault fault;
    fault.kind = SimulatedFault::RawBody;
    fault.body = statusAnswer(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")))
                     .replace("900004019", "9000\\u001b[2J\\u009bfim");
    m_sim->setFault(QStringLiteral("ConsultarStatusOperacional"), fault);
    const Run text = run({QStringLiteral("selftest"), QStringLiteral("--only=ConsultarStatusOperacional")});
    // Both raw forms are looked for: ESC is a single byte, while U+009B is the two bytes c2 9b in
    // UTF-8.
    QVERIFY(!text.out.contains('\x1b') && !text.out.contains("\xc2\x9b"));
    QVERIFY2(text.out.contains("9000\\x1b[2J\\u009bfim"), text.out.constData());

    const Run json = run({QStringLiteral("selftest"), QStringLiteral("--only=ConsultarStatusOperacional"),
                          QStringLiteral("--format"), QStringLiteral("json")});
    // JSON demands an escape for ESC but not for U+009B, which stays as raw UTF-8. The literal is
    // split before "fim" because a hex escape takes in every hex digit that follows, and f is one.
    QVERIFY2(json.out.contains("9000\\u001b[2J\xc2\x9b""fim"), json.out.constData());
}

// Figures that overflow (memory of 10^300 TB) give no metric, never NaN or Inf.
void tst_CliSelfTest::metricsNeverNotANumber()
{
    // A double ends near 1.8 × 10^308. 10^300 fits, but a terabyte is about 10^12 bytes, so the
    // product of about 10^312 becomes infinite; with both figures like that, used divided by total
    // would be NaN.
    const QByteArray googol = QByteArray("1") + QByteArray(300, '0') + QByteArray(" TB");
    SimulatedFault fault;
    fault.kind = SimulatedFault::RawBody;
    // The bars are part of the replaced text, so exactly the two memory fields change and the
    // fields after them keep their positions.
    fault.body = statusAnswer(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")))
                     .replace("|4 GB|1 GB|", QByteArray("|" + googol + "|" + googol + "|"));
    m_sim->setFault(QStringLiteral("ConsultarStatusOperacional"), fault);
    const Run metrics = run({QStringLiteral("selftest"), QStringLiteral("--only=ConsultarStatusOperacional"),
                             QStringLiteral("--format"), QStringLiteral("prometheus")});
    // The clock metric comes from the same answer. Its presence shows that the status was read and
    // that only the ratio was left out, not all the module's metrics.
    QVERIFY2(metrics.out.contains("orv_module_clock_offset_seconds"), metrics.out.constData());
    QVERIFY(!metrics.out.contains("orv_module_memory_used_ratio"));
    // no sample is NaN or infinite ("build_info" holds the letters, not a value)
    static const QRegularExpression notFinite(QStringLiteral("\\s[+-]?(nan|inf)\\s*$"),
                                              QRegularExpression::CaseInsensitiveOption
                                                  | QRegularExpression::MultilineOption);
    QVERIFY2(!notFinite.match(QString::fromUtf8(metrics.out)).hasMatch(), metrics.out.constData());
    const Run text = run({QStringLiteral("selftest"), QStringLiteral("--only=ConsultarStatusOperacional")});
    // The text report does not drop the figure silently but says that the value is invalid.
    QVERIFY2(text.out.contains("valor inválido"), text.out.constData());
}

// The metrics hold the run's figures: each item's up and duration, the
// module's state from its operational status, the NTP probe's figures; and
// promtool accepts them where it is installed.
void tst_CliSelfTest::metricsMatchTheRun()
{
    // The module's clock is put 90 seconds ahead, so the offset must be positive; a swapped
    // subtraction would give -90 and fail.
    const QString moduleTime = QDateTime::currentDateTime().addSecs(90).toString(QStringLiteral("yyyyMMddHHmmss"));
    SimulatedFault status;
    status.kind = SimulatedFault::RawBody;
    status.body = statusAnswer(moduleTime);
    m_sim->setFault(QStringLiteral("ConsultarStatusOperacional"), status);
    m_blobStorage->setAnswer(404, QByteArray()); // NOK: an error with nothing in it

    const Run r = run({QStringLiteral("selftest"), QStringLiteral("--only"),
                       QStringLiteral("ServiceNTP,ConsultarStatusOperacional,ServiceBLOB,ConsultarSAT"),
                       QStringLiteral("--format=prometheus")});
    // The BLOB item is the only one to fail: the module accepted the status query and the other
    // items answered.
    QCOMPARE(r.status, 1);
    const QString text = QString::fromUtf8(r.out);

    QHash<QString, double> samples;
    // The key is the metric's name with its labels, the value what follows the space:
    // orv_selftest_item_up{code="ServiceNTP"} 1 is stored under all but the last two characters,
    // with 1.0. Comment lines start with # and do not match.
    const QRegularExpression sampleLine(QStringLiteral("^([a-z_]+(?:\\{[^}]*\\})?) (\\S+)$"),
                                        QRegularExpression::MultilineOption);
    for (auto it = sampleLine.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        bool ok = false;
        samples.insert(m.captured(1), m.captured(2).toDouble(&ok));
        QVERIFY2(ok, qPrintable(m.captured(0)));
    }
    // The default of -1 tells a missing sample from a real 0; without it an absent metric would
    // pass wherever 0 is expected.
    QCOMPARE(samples.value(QStringLiteral("orv_selftest_item_up{code=\"ServiceNTP\"}"), -1), 1.0);
    QCOMPARE(samples.value(QStringLiteral("orv_selftest_item_up{code=\"ConsultarStatusOperacional\"}"), -1), 1.0);
    QCOMPARE(samples.value(QStringLiteral("orv_selftest_item_up{code=\"ServiceBLOB\"}"), -1), 0.0);
    QCOMPARE(samples.value(QStringLiteral("orv_selftest_item_up{code=\"ConsultarSAT\"}"), -1), 1.0);
    QVERIFY(samples.value(QStringLiteral("orv_selftest_item_duration_seconds{code=\"ServiceNTP\"}"), -1) >= 0);
    QCOMPARE(samples.value(QStringLiteral("orv_selftest_item_module_refused{code=\"ConsultarSAT\"}"), -1), 0.0);
    // The flag exists only for items a module answers; a probe gets no sample at all, not a 0.
    QVERIFY(!samples.contains(QStringLiteral("orv_selftest_item_module_refused{code=\"ServiceNTP\"}")));
    const double now = QDateTime::currentSecsSinceEpoch();
    QVERIFY(qAbs(samples.value(QStringLiteral("orv_selftest_last_run_timestamp_seconds")) - now) < 60);

    // The module's state, read from its operational status.
    QCOMPARE(samples.value(QStringLiteral("orv_module_certificate_expiry_timestamp_seconds")),
             double(QDateTime(QDate(2032, 1, 1), QTime(0, 0)).toSecsSinceEpoch()));
    // 1 GB used of 4 GB is 0.25, which a double holds exactly.
    QCOMPARE(samples.value(QStringLiteral("orv_module_memory_used_ratio")), 0.25);
    // The module's time was fixed before the run and the offset is measured during it, so it
    // shrinks by the time between; 5 seconds allow for that.
    QVERIFY2(qAbs(samples.value(QStringLiteral("orv_module_clock_offset_seconds")) - 90) < 5,
             qPrintable(QString::number(samples.value(QStringLiteral("orv_module_clock_offset_seconds")))));
    // Each state has a sample of its own, 1 for the current one and 0 for the others, so one of
    // each is checked; the battery levels below work the same way.
    QCOMPARE(samples.value(QStringLiteral("orv_module_operation_state{state=\"unblocked\"}"), -1), 1.0);
    QCOMPARE(samples.value(QStringLiteral("orv_module_operation_state{state=\"blocked_by_tax_authority\"}"), -1), 0.0);
    QCOMPARE(samples.value(QStringLiteral("orv_module_lan_connected"), -1), 1.0);
    QCOMPARE(samples.value(QStringLiteral("orv_module_battery_level{level=\"medium\"}"), -1), 1.0);
    QCOMPARE(samples.value(QStringLiteral("orv_module_battery_level{level=\"low\"}"), -1), 0.0);
    // The stand-in NTP server on this machine: no offset to speak of.
    QVERIFY(samples.contains(QStringLiteral("orv_ntp_offset_seconds")));
    QVERIFY(qAbs(samples.value(QStringLiteral("orv_ntp_offset_seconds"))) < 1);
    QVERIFY(samples.value(QStringLiteral("orv_ntp_delay_seconds"), -1) >= 0);

    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    // The skip comes after all the comparisons, so a machine without promtool has still checked
    // the figures and only goes without the check of the format.
    if (promtool.isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus); the figures were checked");
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    check.write(r.out);
    // promtool reads until the end of its input and would wait without this. A blocking wait is
    // enough afterwards, as promtool needs no answer from this process.
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(30000));
    QVERIFY2(check.exitCode() == 0, QByteArray(check.readAllStandardOutput() + check.readAllStandardError()).constData());
}

// Neither the stored activation code nor the key's pass phrase reaches a
// report, even when a server sends them back.
void tst_CliSelfTest::secretsNeverInReport()
{
    // The code goes in through standard input, ended by a newline, so it does not appear among the
    // arguments of the process. Storing it comes first, because the runs below have to find it.
    const Run stored = run({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("activation-code")},
                           QByteArray(kActivationCode) + '\n');
    QCOMPARE(stored.status, 0);
    const QByteArray passphrase = TestSupport::passphrase();
    // A body is normally quoted in the report as the item's payload, which makes it a sure way for
    // both values to get there. The item still counts as OK, since a 500 with a body is an answer.
    m_integratorApi->setAnswer(500, "eco " + QByteArray(kActivationCode) + " e " + passphrase);
    SimulatedFault echo;
    echo.kind = SimulatedFault::RawBody;
    // The echo sits in a field of its own beside the usual payload, so masking the payload alone
    // would not be enough.
    echo.body = QJsonDocument(QJsonObject{{QStringLiteral("Code"), QStringLiteral("ConsultarSAT")},
                                          {QStringLiteral("CodAtivacao"), QLatin1String(kActivationCode)},
                                          {QStringLiteral("Payload"), QStringLiteral("2|08000|SAT em operação||")}})
                    .toJson(QJsonDocument::Compact);
    m_sim->setFault(QStringLiteral("ConsultarSAT"), echo);

    for (const QString &format : {QStringLiteral("json"), QStringLiteral("text"), QStringLiteral("prometheus")}) {
        const Run r = run({QStringLiteral("selftest"), QStringLiteral("--only=ConsultarSAT,ServiceAPII,ConsultarStatusOperacional"),
                           QStringLiteral("--format"), format});
        // Status 0 also shows that the stored code was used: without one the module refuses
        // ConsultarStatusOperacional and the run ends with 1.
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(!r.out.contains(kActivationCode), qPrintable(format));
        QVERIFY2(!r.out.contains(passphrase), qPrintable(format));
        QVERIFY(!r.err.contains(QLatin1String(kActivationCode)));
        // The mask has to be visible: a report that had merely lost the server's answer would pass
        // the checks above as well.
        if (format == QLatin1String("json"))
            QVERIFY2(r.out.contains("[oculto]"), r.out.constData());
    }
    // The stored code went where it belongs: with the status query only.
    for (const ReceivedRequest &request : m_sim->received()) {
        const bool status = request.json.value(QLatin1String("Code")).toString() == QLatin1String("ConsultarStatusOperacional");
        QCOMPARE(request.json.value(QLatin1String("CodAtivacao")).toString(),
                 status ? QString::fromLatin1(kActivationCode) : QString());
    }
}

QTEST_GUILESS_MAIN(tst_CliSelfTest)

#include "tst_cliselftest.moc"
