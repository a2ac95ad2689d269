#include "testsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// `orv-tools-cli tail FILE`: the log reader on a terminal.
class TestCliTail : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void usageErrors_data();
    void usageErrors();
    void follows_data();
    void follows();

private:
    void start(QProcess &process, const QStringList &args);
    static void append(const QString &path, const QByteArray &bytes);

    QScopedPointer<QTemporaryDir> m_dir;
};

void TestCliTail::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestCliTail::start(QProcess &process, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    env.remove(QStringLiteral("ORV_TOOLS_CONFIG"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
    process.start(TestSupport::binaryDir() + QStringLiteral("/tools/cli/orv-tools-cli"),
                  QStringList{QStringLiteral("tail")} + args);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
}

void TestCliTail::append(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

void TestCliTail::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no file") << QStringList();
    QTest::newRow("two files") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("an option") << QStringList{QStringLiteral("-f")};
}

void TestCliTail::usageErrors()
{
    QFETCH(QStringList, args);
    QProcess process;
    start(process, args);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("Usage: orv-tools-cli tail FILE"));
}

void TestCliTail::follows_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("signal");

    QTest::newRow("existing file, SIGTERM") << true << int(SIGTERM);
    QTest::newRow("missing file, SIGINT") << false << int(SIGINT);
}

void TestCliTail::follows()
{
    QFETCH(bool, exists);
    QFETCH(int, signal);
    const QString path = m_dir->filePath(QStringLiteral("cco-ser.log"));
    if (exists)
        append(path, "comunica\xc3\xa7\xc3\xa3o\nsecond\n");

    QProcess process;
    start(process, {path});
    QByteArray out;
    QByteArray err;
    if (exists) {
        QTRY_VERIFY((out += process.readAllStandardOutput()) == "comunica\xc3\xa7\xc3\xa3o\nsecond\n");
    } else {
        QTRY_VERIFY((err += process.readAllStandardError()).contains("Unable to open the file"));
    }

    // Appended lines (and a file created later) come through within a tick or two.
    append(path, "appended\n\n");
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).endsWith("appended\n"), 5000);

    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestCliTail)
#include "tst_clitail.moc"
