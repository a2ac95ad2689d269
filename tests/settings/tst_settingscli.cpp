/*
 * Runs orv-tools-cli's settings commands as a child process and checks status, output, error text
 * and the files left behind. Each test goes through cli(), which builds the environment, feeds
 * standard input and returns a Run. init() empties the settings folder and rewrites the
 * configuration before each data row, so no row depends on an earlier one. The child and the test
 * process must resolve the same home: the tests find the tool's files through Register's paths,
 * which are computed here and not in the child. Two tests also open the stored record and decipher
 * it with SimpleCrypt, so the format on disk is checked apart from what show prints.
 */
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

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What one run of the tool left behind. If the process did not start, ran past the guard time or
// crashed, exitCode is -1, which none of the expected statuses (0, 1, 2) can match, so the test
// fails by comparison.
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
    // home must be the folder the process was switched to in main(), because cli() derives the
    // child's HOME from it while the tests look for files under Register::settingsFolder().
    explicit TestSettingsCli(const QString &home)
        : m_home(home)
    {
    }

private slots:
    // Qt Test calls this before every test function and again before every data row, so each row
    // starts with no key, no stored values and the default configuration.
    void init();
    void setThenShow();
    void configuredKey();
    void malformedKey();
    void cnpjChecked_data();
    void cnpjChecked();
    void usage_data();
    void usage();
    void lostKey_data();
    void lostKey();
    void configuredKeyDecipheringNone();
    void unreadableSettingsFile();
    void fifos_data();
    void fifos();
    void oversizedValueRefused_data();
    void oversizedValueRefused();
    void resetWorksOnAnOversizedFile_data();
    void resetWorksOnAnOversizedFile();
    void standardOutputFailures_data();
    void standardOutputFailures();

private:
    // A QVERIFY that fails in here returns from this helper alone; the calling test is marked as
    // failed but goes on to its next statement.
    void writeConfig(const QByteArray &content);
    Run cli(const QStringList &args, const QByteArray &input = QByteArray());
    /// The tool under a home and configuration of the caller's, run through
    /// wrapper (a program and its arguments) when one is given.
    Run cli(const QStringList &args, const QByteArray &input, const QString &home, const QString &config,
            const QStringList &wrapper);
    // The key the tool makes for itself when the configuration gives none. It lies beside the
    // settings file, so init() removes both together.
    QString keyFile() const { return Register::settingsFolder() + QStringLiteral("/orv-tools.key"); }

    QString m_home;
    QString m_config;
};

void TestSettingsCli::init()
{
    // removeRecursively() also returns true when the folder does not exist, as can be the case
    // before the first test.
    QVERIFY(QDir(Register::settingsFolder()).removeRecursively());
    m_config = m_home + QStringLiteral("/orv-tools.ini");
    // No cipher_key here, so by default the tool makes its own key file; tests that need a
    // configured key overwrite this text.
    writeConfig("[app]\norganisation_domain=example.test\n");
}

void TestSettingsCli::writeConfig(const QByteArray &content)
{
    QFile file(m_config);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    // The mode ends up as 0600 whatever the umask of whoever runs the tests.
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
    // The child inherits the whole environment and only three variables are replaced. HOME and
    // XDG_CONFIG_HOME are both needed: an XDG_CONFIG_HOME inherited from the user's session would
    // otherwise take precedence over HOME and lead the tool to other settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("ORV_TOOLS_CONFIG"), config);
    process.setProcessEnvironment(env);
    // The wrapper goes first, so its program is what gets started and the tool's path becomes one
    // of its arguments. With an empty wrapper the tool itself is first.
    QStringList command = wrapper;
    command << TestSupport::binaryDir() + QStringLiteral("/tools/cli/orv-tools-cli") << QStringLiteral("settings")
            << args;
    // start() takes the list by reference, so it sees the list with the program already removed,
    // in whatever order the two arguments are evaluated.
    process.start(command.takeFirst(), command);
    Run run;
    if (!process.waitForStarted())
        return run;
    // write() only buffers, and the data is sent while waitForFinished() runs, which matters for
    // inputs of 20 MB. Closing the channel takes effect after the buffered data and gives the tool
    // its end of file; without it a command reading to the end would hang until the guard expires.
    process.write(input);
    process.closeWriteChannel();
    // A guard only: the tool answers at once, and a hang is a failure, not a wait.
    if (!process.waitForFinished(30000))
        return run;
    // A crash is mapped to -1, because exitCode() means nothing unless the process ended normally.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Values set through standard input show as the store reads them; the code itself never shows.
void TestSettingsCli::setThenShow()
{
    // An empty store is not an error: show exits with 0 and marks what is missing.
    Run run = cli({QStringLiteral("show")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("activation-code: not stored\ncnpj: \ncert-type: -1 (not stored)\n"
                                     "uf: -1 (not stored)\n"));

    const QByteArray code("Secret-Code 123");
    // Only the first line counts, and its CR LF is dropped. The comparison at the end of this test
    // proves it: the deciphered record must equal the code exactly, without "\r" or "second line".
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("activation-code")}, code + "\r\nsecond line\n").exitCode, 0);
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("cnpj")}, "11.222.333/0001-81\n").exitCode, 0);
    // No line end here: a last line closed by end of file is accepted too.
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("cert-type")}, "1 - AC-SAT").exitCode, 0);
    // Just the leading number is shown later, so "47 - VL - VALDERA" reads back as 47.
    run = cli({QStringLiteral("set"), QStringLiteral("uf")}, "47 - VL - VALDERA\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("uf saved\n"));

    run = cli({QStringLiteral("show")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("activation-code: stored\ncnpj: 11222333000181\ncert-type: 1\nuf: 47\n"));
    // Standard output was compared whole above, so only the error text is left to search for the
    // code.
    QVERIFY(!run.err.contains(QString::fromUtf8(code)));

    // No key was configured: the one the tool made is in its own file, not in the settings.
    const QString keyFile = Register::settingsFolder() + QStringLiteral("/orv-tools.key");
    QFile key(keyFile);
    QVERIFY(key.open(QIODevice::ReadOnly));
    // The key file holds a signed decimal number as text. The cipher takes 64 unsigned bits, so
    // the number is sign-extended through qint64 first: -42 becomes 18446744073709551574.
    // Converting it through an unsigned 32-bit type instead would give another key for every
    // negative number.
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
    // The same sign extension worked out for a configured key: 18446744073709551616 - 559038737 =
    // 18446744073150512879. Writing the constant out pins the conversion, so a change to it that
    // would orphan existing stores fails here.
    QCOMPARE(SimpleCrypt(Q_UINT64_C(18446744073150512879)).decryptToString(record), QStringLiteral("11222333000181"));
    QVERIFY(!QFile::exists(Register::settingsFolder() + QStringLiteral("/orv-tools.key")));
}

// A cipher_key that is not a 32-bit integer stops both commands with status 1.
void TestSettingsCli::malformedKey()
{
    // Stores a value under a good key first, so that there is a file whose bytes can be compared
    // after the refused commands.
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("uf")}, "47 - VL - VALDERA\n").exitCode, 0);
    QFile settingsFile(Register::settingsFilePath());
    QVERIFY(settingsFile.open(QIODevice::ReadOnly));
    const QByteArray before = settingsFile.readAll();
    settingsFile.close();

    // 4294967296 is 2 to the power 32, which cut down to 32 bits is 0. A parser that truncated
    // instead of checking the range would accept it as the key 0.
    writeConfig("[settings]\ncipher_key=4294967296\n");
    Run run = cli({QStringLiteral("set"), QStringLiteral("uf")}, "12 - XX - OTHER\n");
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("cipher_key")), qPrintable(run.err));
    run = cli({QStringLiteral("show")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("cipher_key is not a signed 32-bit integer")), qPrintable(run.err));
    QCOMPARE(run.out, QString());

    QVERIFY(settingsFile.open(QIODevice::ReadOnly));
    // The refused set must not have rewritten the file, not even with equivalent content, hence
    // the comparison byte by byte.
    QCOMPARE(settingsFile.readAll(), before);
}

void TestSettingsCli::cnpjChecked_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    // What show must print afterwards. In the refused rows it is 11222333000181, the number
    // cnpjChecked() stores beforehand, so those rows prove that the old value survives.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");
    QTest::newRow("masked") << QByteArray("12.345.678/0001-95\n") << 0 << QStringLiteral("12345678000195") << QString();
    QTest::newRow("digits only") << QByteArray("12345678000195") << 0 << QStringLiteral("12345678000195") << QString();
    QTest::newRow("empty line clears") << QByteArray("\n") << 0 << QString() << QString();
    // For 123456780001 the first weighted sum is 222, remainder 2 modulo 11, giving 9; the second,
    // with that 9 included, is 237, remainder 6, giving 5. The number must therefore end in 95,
    // and 94 is wrong in its last digit only.
    QTest::newRow("wrong check digit") << QByteArray("12.345.678/0001-94\n") << 1 << QStringLiteral("11222333000181")
                                       << QStringLiteral("os dígitos verificadores (os dois últimos) não conferem");
    QTest::newRow("partial") << QByteArray("12.345.678\n") << 1 << QStringLiteral("11222333000181")
                             << QStringLiteral("CNPJ incompleto: tem 8 dos 14 algarismos.");
    // Fourteen valid digits are present, but letters are not skipped the way punctuation and
    // blanks are.
    QTest::newRow("letters") << QByteArray("CNPJ 12345678000195\n") << 1 << QStringLiteral("11222333000181")
                             << QStringLiteral("use só os 14 algarismos");
    // blanks of any kind go, as the mask's punctuation does; blanks alone are no CNPJ
    QTest::newRow("digits with blanks, a tab and a no-break space")
        << QByteArray("12 345\t678\xc2\xa0""0001 95\n") << 0 << QStringLiteral("12345678000195") << QString();
    QTest::newRow("blanks alone clear") << QByteArray("  \t\xc2\xa0 \n") << 0 << QString() << QString();
    // U+200B is not white space in Unicode, so it is refused where the no-break space above is
    // dropped. The literal is split after \x8b because a hexadecimal escape would otherwise
    // swallow the digits that follow.
    QTest::newRow("zero-width space is refused") << QByteArray("12345678\xe2\x80\x8b""000195\n") << 1
                                                 << QStringLiteral("11222333000181") << QStringLiteral("use só os 14 algarismos");
}

// A CNPJ is refused, and the stored one kept, unless its check digits agree.
void TestSettingsCli::cnpjChecked()
{
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("cnpj")}, "11222333000181\n").exitCode, 0);

    const Run run = cli({QStringLiteral("set"), QStringLiteral("cnpj")}, input);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(run.out, QStringLiteral("cnpj saved\n"));
    } else {
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.contains(QStringLiteral("cnpj not saved: ")) && run.err.contains(message), qPrintable(run.err));
    }
    // The line end is part of the search, so an expected empty value matches only "cnpj: " with
    // nothing after it.
    QVERIFY(cli({QStringLiteral("show")}).out.contains(QStringLiteral("cnpj: ") + stored + QLatin1Char('\n')));
}

void TestSettingsCli::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    // Status 2 stands for a command line that is wrong in itself; status 1 is for a well-formed
    // command that could not be carried out, such as set without any input.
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
    // init() removed the folder, so a settings file here could only come from the command that was
    // refused.
    QVERIFY(!QFile::exists(Register::settingsFilePath()));
}

// Values stored under a key that is gone, or another, are never shown as
// "not stored" and never joined by values under a new key; reset starts afresh.
void TestSettingsCli::lostKey_data()
{
    // Both rows leave the settings file intact and spoil only the key: either it is gone, or it is
    // well formed but not the one the values were stored with.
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
        // -42 parses as a key, so the tool can notice the mismatch only by failing to decipher the
        // stored values.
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

    // cert-type has no stored value yet, so nothing would be overwritten; it must be refused all
    // the same, or the file would hold values under two different keys.
    run = cli({QStringLiteral("set"), QStringLiteral("cert-type")}, "1 - AC-SAT\n");
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("cert-type not saved")) && run.err.contains(keyFile())
                 && run.err.contains(QStringLiteral("orv-tools-cli settings reset")),
             qPrintable(run.err));
    // With the key file deleted, the failed set must not have made a new one, since that would
    // turn "is missing" into a mismatch on the next run. In the other row the file is still there.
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
    // The CNPJ stored before the reset must be gone as well, not merely the UF that was set again.
    QCOMPARE(run.out, QStringLiteral("activation-code: not stored\ncnpj: \ncert-type: -1 (not stored)\nuf: 12\n"));
}

// With the key from the configuration the same: show names the configuration;
// reset removes only the values and makes no key of its own.
void TestSettingsCli::configuredKeyDecipheringNone()
{
    writeConfig("[settings]\ncipher_key=1234\n");
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("cnpj")}, "11222333000181\n").exitCode, 0);
    // Changing the configured key after a value was stored orphans it, just as replacing the key
    // file does.
    writeConfig("[settings]\ncipher_key=4321\n");
    Run run = cli({QStringLiteral("show")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("cipher_key")) && run.err.contains(m_config), qPrintable(run.err));
    // The message may name the entry and its file, but neither the current key nor the earlier
    // one.
    QVERIFY(!run.err.contains(QStringLiteral("4321")) && !run.err.contains(QStringLiteral("1234")));
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("uf")}, "47 - VL - VALDERA\n").exitCode, 1);

    run = cli({QStringLiteral("reset")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("stored values removed from %1\nthe key is still [settings] cipher_key of %2\n")
                          .arg(Register::settingsFilePath(), m_config));
    QVERIFY(!QFile::exists(keyFile()));
    // The configured key 4321, refused above while the old record was there, works once the store
    // is empty.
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
    // A separate home, so that handing files to another user leaves the one shared by the other
    // tests alone.
    QTemporaryDir otherHome;
    QVERIFY(otherHome.isValid());
    const QString home = root ? otherHome.path() : m_home;
    // Spelled out rather than taken from Register, whose paths follow this process's home and not
    // otherHome.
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
    // Mode 0 comes after the content is written. It shuts out even the owner, unless that is root.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0) == 0);

    QStringList wrapper;
    if (root) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("running as root without setpriv to run the tool as another user");
        // The folders have to change hands too: QTemporaryDir creates its folder for the owner
        // only, so the other user could not even reach the settings file, and the test would fail
        // for the wrong reason. The settings file keeps its mode 0.
        for (const QString &path : QStringList{home, home + QStringLiteral("/config"), folder, file, config})
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        // Supplementary groups are dropped as well, since the child would otherwise keep root's
        // groups and the access they give.
        wrapper = QStringList{setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups")};
    }
    const Run run = cli({QStringLiteral("show")}, QByteArray(), home, config, wrapper);
    // 126 and 127 are the customary statuses for a program that cannot be executed or found. They
    // mean that the tool never ran, so the row is skipped rather than failed; without root no
    // wrapper is involved and nothing is skipped here.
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
    // A FIFO as configuration is reported but not fatal: the key is in its own file, so the stored
    // UF still deciphers. A key FIFO stops show, yet reset can replace it; a settings FIFO stops
    // both.
    QTest::newRow("configuration file") << QStringLiteral("configuration") << 0 << 0;
    QTest::newRow("key file") << QStringLiteral("key") << 1 << 0;
    QTest::newRow("settings file") << QStringLiteral("settings") << 1 << 1;
}

void TestSettingsCli::fifos()
{
    QFETCH(QString, which);
    QFETCH(int, showStatus);
    QFETCH(int, resetStatus);
    // Creates the key and settings files, so whichever path is chosen exists and can be removed;
    // mkfifo() fails on a path that is taken.
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("uf")}, "47 - VL - VALDERA\n").exitCode, 0);
    const QString path = which == QLatin1String("configuration") ? m_config
                         : which == QLatin1String("key")         ? keyFile()
                                                                 : Register::settingsFilePath();
    QVERIFY(QFile::remove(path));
    // Nothing ever opens the other end, so a plain blocking open in the tool would hang until the
    // guard in cli() expires and come back as -1.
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
    // reset names the configuration or settings FIFO in its error text, but says nothing there
    // about a key file it has just replaced.
    QCOMPARE(run.err.contains(path), which != QLatin1String("key"));
    if (which == QLatin1String("key")) {
        // The FIFO made way for a new key; the values went with the old one.
        QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("uf")}, "12 - XX - OTHER\n").exitCode, 0);
        QCOMPARE(cli({QStringLiteral("show")}).out,
                 QStringLiteral("activation-code: not stored\ncnpj: \ncert-type: -1 (not stored)\nuf: 12\n"));
    }
    // The configuration lies outside the folder init() clears. Left in place, its FIFO would block
    // writeConfig() in the next test, as opening a FIFO for writing waits for a reader.
    QFile::remove(path);
}

// A value longer than its entry keeps is refused with its length, and the
// store stays readable: show, set and reset go on working.
void TestSettingsCli::oversizedValueRefused_data()
{
    // The bare string literals in the rows below are stored by Qt Test as QString, so this column
    // and message must have that type.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");
    QTest::newRow("20 MB activation code") << "activation-code" << QByteArray(20 * 1024 * 1024, 'A') + '\n'
                                           << "longer than 65536 bytes";
    // Without a line end to find, the reader has to give up by size alone.
    QTest::newRow("20 MB without a line end") << "activation-code" << QByteArray(20 * 1024 * 1024, 'A')
                                              << "longer than 65536 bytes";
    QTest::newRow("activation code of 4097 bytes") << "activation-code" << QByteArray(4097, 'A') + '\n'
                                                   << "4097 bytes long; at most 4096";
    // The limit counts UTF-8 bytes: 2049 letters of two bytes make 4098, although a count of
    // characters would stay under 4096.
    QTest::newRow("activation code of 2049 two-byte letters") << "activation-code"
                                                              << QString(2049, QChar(0xe7)).toUtf8() + '\n'
                                                              << "4098 bytes long; at most 4096";
    // The text is 19 characters without its line end, one more than the entry keeps.
    QTest::newRow("certificate type of 19 characters") << "cert-type" << QByteArray("1 - AC-SAT-ABCDEFGH\n")
                                                       << "19 characters long; at most 18";
    QTest::newRow("UF of 40 characters") << "uf" << QByteArray(40, 'U') + '\n' << "40 characters long; at most 18";
}

void TestSettingsCli::oversizedValueRefused()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    // A value stored beforehand shows whether the refused one damaged the store: uf must still
    // read 47.
    QCOMPARE(cli({QStringLiteral("set"), QStringLiteral("uf")}, "47 - VL - VALDERA\n").exitCode, 0);

    const Run refused = cli({QStringLiteral("set"), setting}, input);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(setting + QStringLiteral(" not saved")) && refused.err.contains(message),
             qPrintable(refused.err));
    QVERIFY(refused.out.isEmpty());
    const Run show = cli({QStringLiteral("show")});
    QCOMPARE(show.exitCode, 0);
    QVERIFY2(show.out.contains(QStringLiteral("uf: 47\n")), qPrintable(show.out + show.err));
    // At the bound itself the value is kept.
    if (setting == QLatin1String("activation-code")) {
        // 4096 bytes plus the line end must pass, so the line end is not counted and the bound is
        // inclusive.
        QCOMPARE(cli({QStringLiteral("set"), setting}, QByteArray(4096, 'A') + '\n').exitCode, 0);
        QVERIFY(cli({QStringLiteral("show")}).out.contains(QStringLiteral("activation-code: stored")));
    }
    QCOMPARE(cli({QStringLiteral("reset")}).exitCode, 0);
}

// A settings file too large to be read (written by an older version, or by
// hand) stops show, but reset clears it, keeping whatever else it held when
// that can be read.
void TestSettingsCli::resetWorksOnAnOversizedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("kept");
    const QByteArray huge(20 * 1024 * 1024, 'Q');
    // The huge value sits in the group reset clears, so once that is dropped the rest is small
    // enough to keep: the bare group header and [other] with its entry.
    QTest::newRow("20 MB stored value")
        << QByteArray("[GROUP_SETTINGS]\nACTIVATION_COD=" + huge + "\nUF_FED=x\n[other]\nkeep=1\n")
        << "[GROUP_SETTINGS]\n[other]\nkeep=1\n";
    // Here the bulk is outside the cleared group and cannot be dropped. The empty kept column
    // tells the test to expect the whole file set aside instead.
    QTest::newRow("20 MB of something else")
        << QByteArray("[GROUP_SETTINGS]\nUF_FED=x\n[other]\njunk=" + huge + '\n') << QString();
}

void TestSettingsCli::resetWorksOnAnOversizedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, kept);
    // init() removed the folder and no command has run yet to create it.
    QVERIFY(QDir().mkpath(Register::settingsFolder()));
    QFile file(Register::settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
    file.close();

    const Run show = cli({QStringLiteral("show")});
    QCOMPARE(show.exitCode, 1);
    QVERIFY2(show.err.contains(QStringLiteral("too large")) && show.err.contains(QStringLiteral("settings reset")),
             qPrintable(show.err));
    const Run reset = cli({QStringLiteral("reset")});
    QCOMPARE(reset.exitCode, 0);
    const Run after = cli({QStringLiteral("show")});
    QCOMPARE(after.exitCode, 0);
    QVERIFY(after.out.contains(QStringLiteral("uf: -1 (not stored)")));
    // size() is 0 for a file that does not exist, so this one comparison checks both that the copy
    // is there and that it is complete.
    if (kept.isEmpty()) {
        // kept aside, whole, beside the new empty store
        QCOMPARE(QFileInfo(Register::settingsFilePath() + QStringLiteral(".too-large")).size(), qint64(content.size()));
    } else {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), kept);
    }
}

// What the settings commands say must reach the reader: a full standard
// output is a failure (status 1, as for the commands' other failures).
void TestSettingsCli::standardOutputFailures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("show") << QStringList{QStringLiteral("show")} << QByteArray();
    QTest::newRow("set") << QStringList{QStringLiteral("set"), QStringLiteral("uf")} << QByteArray("47 - VL - VALDERA\n");
    QTest::newRow("reset") << QStringList{QStringLiteral("reset")} << QByteArray();
}

void TestSettingsCli::standardOutputFailures()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    // After sh -c, the first argument becomes $0 and the rest $@, so cli()'s appended tool path
    // and arguments are run unchanged. exec replaces the shell, which makes the status that of the
    // tool. Every write to /dev/full fails with ENOSPC.
    const QStringList toFullDevice{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                   QStringLiteral("exec \"$0\" \"$@\" > /dev/full")};
    const Run run = cli(args, input, m_home, m_config, toFullDevice);
    QCOMPARE(run.exitCode, 1);
    // The reason is taken from strerror() because its wording depends on the platform and locale.
    QVERIFY2(run.err.contains(QStringLiteral("cannot write to standard output: "))
                 && run.err.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(run.err));
}

int main(int argc, char **argv)
{
    // The tool and this test look at the same private settings, never the user's own.
    QTemporaryDir home;
    // Runs before the application object and the first use of Register's paths; if it fails, no
    // test starts, as they delete the settings folder.
    if (!TestSupport::usePrivateHome(home))
        return 1;

    QCoreApplication app(argc, argv);
    // home was declared before the application and the test, so its folder is removed only after
    // both are destroyed.
    TestSettingsCli test(home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingscli.moc"
