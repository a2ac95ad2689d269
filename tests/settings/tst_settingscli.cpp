#include "settings/register.h"
#include "settings/simplecrypt.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

/// orv-tools-cli settings: values come in on standard input and go out as
/// the store reads them, with the configuration's key.
class TestSettingsCli : public QObject
{
    Q_OBJECT

public:
    explicit TestSettingsCli(const QString &home)
        : m_home(home)
    {
    }

private slots:
    void init();
    void setThenShow();
    void configuredKey();
    void malformedKey();
    void usage_data();
    void usage();
    void lostKey_data();
    void lostKey();
    void configuredKeyDecipheringNone();
    void unreadableSettingsFile();
    void fifos_data();
    void fifos();

private:
    void writeConfig(const QByteArray &content);
    Run cli(const QStringList &args, const QByteArray &input = QByteArray());
    /// The tool under a home and configuration of the caller's, run through
    /// wrapper (a program and its arguments) when one is given.
    Run cli(const QStringList &args, const QByteArray &input, const QString &home, const QString &config,
            const QStringList &wrapper);
    QString keyFile() const { return Register::settingsFolder() + QStringLiteral("/orv-tools.key"); }

    QString m_home;
    QString m_config;
};

void TestSettingsCli::init()
{
    QVERIFY(QDir(Register::settingsFolder()).removeRecursively());
    m_config = m_home + QStringLiteral("/orv-tools.ini");
    writeConfig("[app]\norganisation_domain=example.test\n");
}

void TestSettingsCli::writeConfig(const QByteArray &content)
{
    QFile file(m_config);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
}

Run TestSettingsCli::cli(const QStringList &args, const QByteArray &input)
{
    return cli(args, input, m_home, m_config, QStringList());
}

Run TestSettingsCli::cli(const QStringList &args, const QByteArray &input, const QString &home, const QString &config,
                         const QStringList &wrapper)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("ORV_TOOLS_CONFIG"), config);
    process.setProcessEnvironment(env);
    QStringList command = wrapper;
    command << TestSupport::binaryDir() + QStringLiteral("/tools/cli/orv-tools-cli") << QStringLiteral("settings")
            << args;
    process.start(command.takeFirst(), command);
    Run run;
    if (!process.waitForStarted())
        return run;
    process.write(input);
    process.closeWriteChannel();
    // A guard only: the tool answers at once, and a hang is a failure, not a wait.
    if (!process.waitForFinished(30000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Values set through standard input show as the store reads them; the code itself never shows.
void TestSettingsCli::setThenShow()
{
    Run run = cli({QStringLiteral("show")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("activation-code: not stored\ncnpj: \ncert-type: -1 (not stored)\n"
                                     "uf: -1 (not stored)\n"));

    const QByteArray code("Secret-Code 123");
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("activation-code")}, code + "\r\nsecond line\n").exitCode, 0);
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("cnpj")}, "11.222.333/0001-81\n").exitCode, 0);
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("cert-type")}, "1 - AC-SAT").exitCode, 0);
    run = cli({QStringLiteral("set"), QStringLiteral("uf")}, "47 - VL - VALDERA\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("uf saved\n"));

    run = cli({QStringLiteral("show")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("activation-code: stored\ncnpj: 11222333000181\ncert-type: 1\nuf: 47\n"));
    QVERIFY(!run.err.contains(QString::fromUtf8(code)));

    // No key was configured: the one the tool made is in its own file, not in the settings.
    const QString keyFile = Register::settingsFolder() + QStringLiteral("/orv-tools.key");
    QFile key(keyFile);
    QVERIFY(key.open(QIODevice::ReadOnly));
    const qint32 generated = key.readAll().trimmed().toInt();
    QSettings settings(Register::settingsFilePath(), QSettings::IniFormat);
    const QString record = settings.value(QStringLiteral("GROUP_SETTINGS/ACTIVATION_COD")).toString();
    QCOMPARE(SimpleCrypt(quint64(qint64(generated))).decryptToString(record), QString::fromUtf8(code));
}

void TestSettingsCli::configuredKey()
{
    writeConfig("[settings]\ncipher_key=-559038737\n");
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("cnpj")}, "11222333000181\n").exitCode, 0);
    QSettings settings(Register::settingsFilePath(), QSettings::IniFormat);
    const QString record = settings.value(QStringLiteral("GROUP_SETTINGS/CNPJ_COMPANY")).toString();
    QCOMPARE(SimpleCrypt(Q_UINT64_C(18446744073150512879)).decryptToString(record), QStringLiteral("11222333000181"));
    QVERIFY(!QFile::exists(Register::settingsFolder() + QStringLiteral("/orv-tools.key")));
}

// A cipher_key that is not a 32-bit integer stops both commands with status 1.
void TestSettingsCli::malformedKey()
{
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("uf")}, "47 - VL - VALDERA\n").exitCode, 0);
    QFile settingsFile(Register::settingsFilePath());
    QVERIFY(settingsFile.open(QIODevice::ReadOnly));
    const QByteArray before = settingsFile.readAll();
    settingsFile.close();

    writeConfig("[settings]\ncipher_key=4294967296\n");
    Run run = cli({QStringLiteral("set"), QStringLiteral("uf")}, "12 - XX - OTHER\n");
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("cipher_key")), qPrintable(run.err));
    run = cli({QStringLiteral("show")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("cipher_key is not a signed 32-bit integer")), qPrintable(run.err));
    QCOMPARE(run.out, QString());

    QVERIFY(settingsFile.open(QIODevice::ReadOnly));
    QCOMPARE(settingsFile.readAll(), before);
}

void TestSettingsCli::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("no sub-command") << QStringList() << QByteArray() << 2;
    QTest::newRow("unknown sub-command") << QStringList{QStringLiteral("list")} << QByteArray() << 2;
    QTest::newRow("set without a name") << QStringList{QStringLiteral("set")} << QByteArray("x\n") << 2;
    QTest::newRow("unknown name") << QStringList{QStringLiteral("set"), QStringLiteral("pin")} << QByteArray("x\n") << 2;
    QTest::newRow("value on the command line")
        << QStringList{QStringLiteral("set"), QStringLiteral("uf"), QStringLiteral("47")} << QByteArray() << 2;
    QTest::newRow("nothing on standard input") << QStringList{QStringLiteral("set"), QStringLiteral("uf")}
                                               << QByteArray() << 1;
    QTest::newRow("reset with an argument") << QStringList{QStringLiteral("reset"), QStringLiteral("all")}
                                            << QByteArray() << 2;
}

void TestSettingsCli::usage()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    const Run run = cli(args, input);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(!run.err.isEmpty());
    QVERIFY(!QFile::exists(Register::settingsFilePath()));
}

// Values stored under a key that is gone, or another, are never shown as
// "not stored" and never joined by values under a new key; reset starts afresh.
void TestSettingsCli::lostKey_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("key file deleted") << true;
    QTest::newRow("another valid key in the key file") << false;
}

void TestSettingsCli::lostKey()
{
    QFETCH(bool, deleted);
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("cnpj")}, "11222333000181\n").exitCode, 0);
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("uf")}, "47 - VL - VALDERA\n").exitCode, 0);
    if (deleted) {
        QVERIFY(QFile::remove(keyFile()));
    } else {
        QFile key(keyFile());
        QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write("-42\n");
    }
    QFile settingsFile(Register::settingsFilePath());
    QVERIFY(settingsFile.open(QIODevice::ReadOnly));
    const QByteArray before = settingsFile.readAll();
    settingsFile.close();

    Run run = cli({QStringLiteral("show")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(keyFile()) && run.err.contains(QStringLiteral("orv-tools-cli settings reset")),
             qPrintable(run.err));
    QVERIFY(run.err.contains(deleted ? QStringLiteral("is missing") : QStringLiteral("deciphers none")));

    run = cli({QStringLiteral("set"), QStringLiteral("cert-type")}, "1 - AC-SAT\n");
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("cert-type not saved")) && run.err.contains(keyFile())
                 && run.err.contains(QStringLiteral("orv-tools-cli settings reset")),
             qPrintable(run.err));
    QCOMPARE(QFile::exists(keyFile()), !deleted);
    QVERIFY(settingsFile.open(QIODevice::ReadOnly));
    QCOMPARE(settingsFile.readAll(), before);
    settingsFile.close();

    run = cli({QStringLiteral("reset")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("stored values removed from %1\nnew key made in %2\n")
                          .arg(Register::settingsFilePath(), keyFile()));
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("uf")}, "12 - XX - OTHER\n").exitCode, 0);
    run = cli({QStringLiteral("show")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("activation-code: not stored\ncnpj: \ncert-type: -1 (not stored)\nuf: 12\n"));
}

// With the key from the configuration the same: show names the configuration;
// reset removes only the values and makes no key of its own.
void TestSettingsCli::configuredKeyDecipheringNone()
{
    writeConfig("[settings]\ncipher_key=1234\n");
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("cnpj")}, "11222333000181\n").exitCode, 0);
    writeConfig("[settings]\ncipher_key=4321\n");
    Run run = cli({QStringLiteral("show")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("cipher_key")) && run.err.contains(m_config), qPrintable(run.err));
    QVERIFY(!run.err.contains(QStringLiteral("4321")) && !run.err.contains(QStringLiteral("1234")));
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("uf")}, "47 - VL - VALDERA\n").exitCode, 1);

    run = cli({QStringLiteral("reset")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("stored values removed from %1\nthe key is still [settings] cipher_key of %2\n")
                          .arg(Register::settingsFilePath(), m_config));
    QVERIFY(!QFile::exists(keyFile()));
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("uf")}, "47 - VL - VALDERA\n").exitCode, 0);
    QCOMPARE(cli({QStringLiteral("show")}).out,
             QStringLiteral("activation-code: not stored\ncnpj: \ncert-type: -1 (not stored)\nuf: 47\n"));
}

// A settings file the user cannot read is said, naming it, with status 1.
// Root reads any file, so run as root the test runs the tool as nobody, in
// a home of nobody's.
void TestSettingsCli::unreadableSettingsFile()
{
    const bool root = ::geteuid() == 0;
    QTemporaryDir otherHome;
    QVERIFY(otherHome.isValid());
    const QString home = root ? otherHome.path() : m_home;
    const QString folder = home + QStringLiteral("/config/DIVEZ-IV");
    const QString file = folder + QStringLiteral("/ORV-TOOLS.conf");
    const QString config = root ? home + QStringLiteral("/orv-tools.ini") : m_config;
    QVERIFY(QDir().mkpath(folder));
    QFile settings(file);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[GROUP_SETTINGS]\nUF_FED=\"AwQ=\"\n");
    settings.close();
    if (root)
        QVERIFY(QFile::copy(m_config, config));
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0) == 0);

    QStringList wrapper;
    if (root) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("running as root without setpriv to run the tool as another user");
        for (const QString &path : QStringList{home, home + QStringLiteral("/config"), folder, file, config})
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        wrapper = QStringList{setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups")};
    }
    const Run run = cli({QStringLiteral("show")}, QByteArray(), home, config, wrapper);
    if (root && (run.exitCode == 126 || run.exitCode == 127 || run.err.startsWith(QLatin1String("setpriv"))))
        QSKIP("nobody may not run the tool from this build folder");
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(file) && run.err.contains(QStringLiteral("cannot be read")), qPrintable(run.err));
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
}

// A FIFO as the configuration, the key or the settings file: the tool never
// waits on it and says what it found, naming it.
void TestSettingsCli::fifos_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("showStatus");
    QTest::addColumn<int>("resetStatus");
    QTest::newRow("configuration file") << QStringLiteral("configuration") << 0 << 0;
    QTest::newRow("key file") << QStringLiteral("key") << 1 << 0;
    QTest::newRow("settings file") << QStringLiteral("settings") << 1 << 1;
}

void TestSettingsCli::fifos()
{
    QFETCH(QString, which);
    QFETCH(int, showStatus);
    QFETCH(int, resetStatus);
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("uf")}, "47 - VL - VALDERA\n").exitCode, 0);
    const QString path = which == QLatin1String("configuration") ? m_config
                         : which == QLatin1String("key")         ? keyFile()
                                                                 : Register::settingsFilePath();
    QVERIFY(QFile::remove(path));
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);

    Run run = cli({QStringLiteral("show")});
    QCOMPARE(run.exitCode, showStatus);
    QVERIFY2(run.err.contains(path) && run.err.contains(QStringLiteral("not a regular file")), qPrintable(run.err));
    if (which == QLatin1String("configuration"))
        QCOMPARE(run.out, QStringLiteral("activation-code: not stored\ncnpj: \ncert-type: -1 (not stored)\nuf: 47\n"));
    else
        QVERIFY(run.err.contains(QStringLiteral("FIFO")));

    run = cli({QStringLiteral("reset")});
    QCOMPARE(run.exitCode, resetStatus);
    QCOMPARE(run.err.contains(path), which != QLatin1String("key"));
    if (which == QLatin1String("key")) {
        // The FIFO made way for a new key; the values went with the old one.
        QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("uf")}, "12 - XX - OTHER\n").exitCode, 0);
        QCOMPARE(cli({QStringLiteral("show")}).out,
                 QStringLiteral("activation-code: not stored\ncnpj: \ncert-type: -1 (not stored)\nuf: 12\n"));
    }
    QFile::remove(path);
}

int main(int argc, char **argv)
{
    // The tool and this test look at the same private settings, never the user's own.
    QTemporaryDir home;
    if (!TestSupport::usePrivateHome(home))
        return 1;

    QCoreApplication app(argc, argv);
    TestSettingsCli test(home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingscli.moc"
