#include "settings/simplecrypt.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// One text that must not appear. It is searched for as raw bytes, so a key is listed once for each
// form it could be printed in.
struct Secret
{
    QString name; // what a failure message shows; never the value
    QByteArray text;
};

// Output kept after its run, because the generated key is known only later and the earlier output
// has to be searched again for it.
struct Output
{
    QString label;
    QByteArray bytes;
};

// The mode bits of a file, -1 when it cannot be examined.
int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A missing file reads as empty. runs() relies on this: a run that must not write settings may
// start without a file, and then none with content may appear.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The parameters as a person would enter them. The tool shows shorter forms: "11222333000181" for
// the first, "1" and "47" for the other two.
const QString kCnpjTyped = QStringLiteral("11.222.333/0001-81");
const QString kCertType = QStringLiteral("1 - AC-SAT");
const QString kUf = QStringLiteral("47 - VL - VALDERA");

} // namespace

/// The programs as a technician runs them, with every logging category at
/// debug level: no pass phrase, activation code or cipher key may appear in
/// anything they print or write, except the enciphered settings and the
/// private configuration and key files themselves.
class tst_Secrets : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order they are declared here, and the later ones depend on it.
    void initTestCase();
    void cleanupTestCase();
    void runs_data();
    void runs();
    void noSecretInAnyOutput();
    void settingsHoldOnlyRecords();
    void noSecretInAnyOtherFile();

private:
    // There are two homes: "main" for the runs with a configured key, and "keyfile" for those
    // where the store must make its own. Kept apart, neither store can disturb the other.
    QString home(const QString &name) const { return m_root.filePath(QStringLiteral("home-") + name); }
    QString settingsFile(const QString &homeName) const
    {
        // Written out in full rather than asked of the program. It has to agree with the
        // XDG_CONFIG_HOME set in environment().
        return home(homeName) + QStringLiteral("/.config/DIVEZ-IV/ORV-TOOLS.conf");
    }
    QString keyFile(const QString &homeName) const
    {
        return home(homeName) + QStringLiteral("/.config/DIVEZ-IV/orv-tools.key");
    }
    QString config(const QString &name) const { return m_root.filePath(QStringLiteral("config/") + name + QStringLiteral(".ini")); }
    bool writeConfig(const QString &name, const QByteArray &passphrase, const QByteArray &settingsSection);
    QProcessEnvironment environment(const QString &homeName, const QString &configName) const;
    /// Names of the secrets that bytes hold, as "label: secret name".
    QStringList leaks(const QString &label, const QByteArray &bytes) const;
    bool addGeneratedKey();

    // Declared before m_simulator and so destroyed after it: the folder outlives the process that
    // uses it.
    QTemporaryDir m_root;
    QProcess m_simulator;
    QByteArray m_simulatorOut;
    QByteArray m_simulatorErr;
    // 0 until the simulator has named its port; writeConfig() copies it, so no configuration may
    // be written earlier.
    quint16 m_port = 0;

    const QByteArray m_activationCode = QByteArrayLiteral("46093178");
    // Negative on purpose of the checks below: widened to 64 bits, a negative key has quite
    // different digits. As an example, -5 becomes 18446744073709551611.
    const qint32 m_cipherKey = -1412567291;
    // The letter in the middle keeps it from being read as an integer.
    const QByteArray m_malformedKey = QByteArrayLiteral("7305x11942");
    const QByteArray m_wrongPassphrase = QByteArrayLiteral("58203917");
    // Not complete until addGeneratedKey() has run.
    QList<Secret> m_secrets;
    QList<Output> m_outputs;
};

// Writes one configuration file, which differs from the others in its pass phrase and in the
// [settings] section given, if any. False means that some step failed and the file may be
// incomplete.
bool tst_Secrets::writeConfig(const QString &name, const QByteArray &passphrase, const QByteArray &settingsSection)
{
    auto path = [](const char *file) { return QFile::encodeName(TestSupport::identityFile(QLatin1String(file))); };
    QFile file(config(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Private before the secrets go in.
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return false;
    // The pass phrase and the section go in as they stand, without quoting, so neither may break
    // the line structure of the file.
    const QByteArray text = "[identity]\ncertificate = " + path("client.pem") + "\nprivate_key = " + path("client.key")
                            + "\npassphrase = " + passphrase + "\nca_certificates = " + path("ca.pem")
                            + "\n\n[driver]\nport = " + QByteArray::number(m_port) + "\n\n" + settingsSection;
    // write() may only fill QFile's buffer; flush() brings an error from the disk to light while
    // it can still be returned.
    return file.write(text) == text.size() && file.flush();
}

QProcessEnvironment tst_Secrets::environment(const QString &homeName, const QString &configName) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home(homeName));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home(homeName) + QStringLiteral("/.config"));
    // Whatever a program puts in temporary files lands where this test looks.
    env.insert(QStringLiteral("TMPDIR"), m_root.filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    // Keeps a logging rules file named in the caller's environment from having a say in what is
    // printed.
    env.remove(QStringLiteral("QT_LOGGING_CONF"));
    // With an empty name, as for the simulator, the variable is left as it was inherited.
    if (!configName.isEmpty())
        env.insert(QStringLiteral("ORV_TOOLS_CONFIG"), config(configName));
    return env;
}

// Gives names and never values, so its result can go straight into a failure message, for example
// "show standard output: activation code". The exact bytes are searched for. An empty secret would
// match everything, which is why initTestCase() insists on a pass phrase.
QStringList tst_Secrets::leaks(const QString &label, const QByteArray &bytes) const
{
    QStringList found;
    for (const Secret &s : m_secrets) {
        if (bytes.contains(s.text))
            found << label + QStringLiteral(": ") + s.name;
    }
    return found;
}

void tst_Secrets::initTestCase()
{
    QVERIFY(m_root.isValid());
    // "tmp" has to exist before a program starts, as TMPDIR points to it.
    for (const char *dir : {"home-main/.config", "home-keyfile/.config", "config", "tmp"})
        QVERIFY(QDir(m_root.path()).mkpath(QLatin1String(dir)));

    const QByteArray passphrase = TestSupport::passphrase();
    QVERIFY(!passphrase.isEmpty());
    // Were the two equal, the "wrong pass phrase" run would be able to decrypt the key.
    QVERIFY(passphrase != m_wrongPassphrase);
    // The key is widened to qint64 before qAbs(), since the lowest 32-bit integer has no positive
    // counterpart in 32 bits.
    m_secrets = {
        {QStringLiteral("pass phrase"), passphrase},
        {QStringLiteral("wrong pass phrase"), m_wrongPassphrase},
        {QStringLiteral("activation code"), m_activationCode},
        // Its digits, whatever the sign, and the key as the cipher widens it.
        {QStringLiteral("cipher key"), QByteArray::number(qAbs(qint64(m_cipherKey)))},
        {QStringLiteral("cipher key, 64-bit"), QByteArray::number(quint64(qint64(m_cipherKey)))},
        {QStringLiteral("malformed cipher key"), m_malformedKey},
    };

    // Port 0 lets the system pick a free one, so that test runs side by side do not collide; the
    // number chosen is read back from the first line printed.
    m_simulator.setProgram(TestSupport::binaryDir() + QStringLiteral("/tools/driver-sim/orv-driver-sim"));
    m_simulator.setArguments({QStringLiteral("--verbose"), QStringLiteral("--identity-dir"), TestSupport::identityDir(),
                              QStringLiteral("--port"), QStringLiteral("0")});
    m_simulator.setProcessEnvironment(environment(QStringLiteral("main"), QString()));
    // Emptied as it arrives, so the pipe cannot fill up and stall the simulator. The slots run
    // from the event loop, which the QTRY macro below keeps turning.
    connect(&m_simulator, &QProcess::readyReadStandardOutput, this,
            [this] { m_simulatorOut += m_simulator.readAllStandardOutput(); });
    connect(&m_simulator, &QProcess::readyReadStandardError, this,
            [this] { m_simulatorErr += m_simulator.readAllStandardError(); });
    m_simulator.start();
    QVERIFY2(m_simulator.waitForStarted(), qPrintable(m_simulator.errorString()));
    // Also ends when the simulator exits, so that a failed start is reported at once, with its
    // error output, and not after ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(m_simulatorOut.contains('\n') || m_simulator.state() != QProcess::Running, 10000);
    const QByteArray first = m_simulatorOut.left(m_simulatorOut.indexOf('\n'));
    QVERIFY2(first.startsWith("listening on 127.0.0.1:"), QByteArray(first + m_simulatorErr).constData());
    // Takes what follows the last colon: a line ending in ":40123" gives 40123. Text that is not a
    // number gives 0, which the next check refuses.
    m_port = quint16(first.mid(first.lastIndexOf(':') + 1).toUInt());
    QVERIFY(m_port != 0);

    // Written only now because the files carry m_port. Each of the four serves some of the rows in
    // runs_data().
    QVERIFY(writeConfig(QStringLiteral("configured"), passphrase,
                        "[settings]\ncipher_key = " + QByteArray::number(m_cipherKey) + '\n'));
    QVERIFY(writeConfig(QStringLiteral("wrong-pass"), m_wrongPassphrase,
                        "[settings]\ncipher_key = " + QByteArray::number(m_cipherKey) + '\n'));
    QVERIFY(writeConfig(QStringLiteral("malformed"), passphrase, "[settings]\ncipher_key = " + m_malformedKey + '\n'));
    QVERIFY(writeConfig(QStringLiteral("no-key"), passphrase, QByteArray()));
}

void tst_Secrets::cleanupTestCase()
{
    if (m_simulator.state() != QProcess::NotRunning) {
        m_simulator.kill();
        m_simulator.waitForFinished(5000);
    }
}

// The order of the rows matters: the "show" rows print what the "set" rows before them saved in
// the same home.
void tst_Secrets::runs_data()
{
    QTest::addColumn<QString>("homeName");
    QTest::addColumn<QString>("configName");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("expected"); // in standard output
    // False requires the settings file to be byte for byte the same after the run.
    QTest::addColumn<bool>("writesSettings");

    const QString main = QStringLiteral("main");
    const QString keyFileHome = QStringLiteral("keyfile");
    const QString configured = QStringLiteral("configured");
    // Names the parameter but not its value, which goes into the input column and reaches the tool
    // on standard input.
    auto set = [](const char *name) { return QStringList{QStringLiteral("settings"), QStringLiteral("set"), QLatin1String(name)}; };
    const QStringList show{QStringLiteral("settings"), QStringLiteral("show")};
    const QStringList exec{QStringLiteral("exec"), QStringLiteral("-")};
    const QByteArray code = m_activationCode;
    // Three requests, one to a line, each carrying the activation code. The "exec with
    // CodAtivacao" row looks for the answer to the last of them.
    const QByteArray commands =
        "{\"Code\":\"AtivarSAT\",\"CodAtivacao\":\"" + code
        + "\",\"SubCmd\":1,\"CNPJContribuinte\":\"11222333000181\",\"UF\":47}\n"
          "{\"Code\":\"ConsultarStatusOperacionalORV\",\"CodAtivacao\":\"" + code + "\"}\n"
          "{\"Code\":\"ExtrairLogs\",\"CodAtivacao\":\"" + code + "\"}\n";

    // The activation parameters saved and shown with the configured key.
    QTest::newRow("set activation-code") << main << configured << set("activation-code") << code + '\n' << 0
                                         << QByteArray("activation-code saved") << true;
    QTest::newRow("set cnpj") << main << configured << set("cnpj") << kCnpjTyped.toUtf8() + '\n' << 0
                              << QByteArray("cnpj saved") << true;
    QTest::newRow("set cert-type") << main << configured << set("cert-type") << kCertType.toUtf8() + '\n' << 0
                                   << QByteArray("cert-type saved") << true;
    QTest::newRow("set uf") << main << configured << set("uf") << kUf.toUtf8() + '\n' << 0
                            << QByteArray("uf saved") << true;
    // The activation code is reported as "stored" only; the other three are shown in their short
    // forms.
    QTest::newRow("show") << main << configured << show << QByteArray() << 0
                          << QByteArray("activation-code: stored\ncnpj: 11222333000181\ncert-type: 1\nuf: 47\n")
                          << false;
    // The commands that carry the activation code, answered by the simulator.
    QTest::newRow("exec with CodAtivacao") << main << configured << exec << commands << 0
                                           << QByteArray("completed {\"Code\":\"ExtrairLogs\"") << false;
    // A request the tool rejects is not echoed back.
    QTest::newRow("exec of a broken request") << main << configured << exec
                                              << "{\"Code\":\"ExtrairLogs\",\"CodAtivacao\":\"" + code + "\"\n" << 2
                                              << QByteArray() << false;
    // The key cannot be decrypted: the command fails, nothing of the phrase shows.
    QTest::newRow("wrong pass phrase") << main << QStringLiteral("wrong-pass") << exec << commands << 1
                                       << QByteArray("error {") << false;
    // A cipher_key that is no number: nothing is read or written, the text never shows.
    QTest::newRow("malformed key: set") << main << QStringLiteral("malformed") << set("activation-code")
                                        << code + '\n' << 1 << QByteArray() << false;
    QTest::newRow("malformed key: show") << main << QStringLiteral("malformed") << show << QByteArray() << 1
                                         << QByteArray() << false;
    // The exit code is 0 here although the key is malformed: the requests bring their own
    // activation code, so they complete without one from the store.
    QTest::newRow("malformed key: exec") << main << QStringLiteral("malformed") << exec << commands << 0
                                         << QByteArray("completed {\"Code\":\"AtivarSAT\"") << false;
    // No key configured: the store makes its own key file.
    QTest::newRow("key file: set") << keyFileHome << QStringLiteral("no-key") << set("activation-code")
                                   << code + '\n' << 0 << QByteArray("activation-code saved") << true;
    // Depends on the row before it, which leaves the key file and the value in this home.
    QTest::newRow("key file: show") << keyFileHome << QStringLiteral("no-key") << show << QByteArray() << 0
                                    << QByteArray("activation-code: stored") << false;
}

void tst_Secrets::runs()
{
    QFETCH(QString, homeName);
    QFETCH(QString, configName);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, expected);
    QFETCH(bool, writesSettings);

    const QStringList arguments = QStringList{QStringLiteral("--verbose")} + args;
    // Secrets go in on standard input, never on a command line.
    QVERIFY2(leaks(QStringLiteral("command line"), arguments.join(QLatin1Char(' ')).toUtf8()).isEmpty(),
             "a secret on the command line");

    // Taken before the tool starts, for the comparison at the end.
    const QByteArray settingsBefore = readAll(settingsFile(homeName));
    QProcess cli;
    cli.setProcessEnvironment(environment(homeName, configName));
    cli.start(TestSupport::binaryDir() + QStringLiteral("/tools/cli/orv-tools-cli"), arguments);
    QVERIFY2(cli.waitForStarted(), qPrintable(cli.errorString()));
    cli.write(input);
    // Signals the end of the input; a tool that reads until then would otherwise wait until the
    // time limit.
    cli.closeWriteChannel();
    QVERIFY(cli.waitForFinished(60000));
    const QByteArray out = cli.readAllStandardOutput();
    const QByteArray err = cli.readAllStandardError();
    const QString label = QString::fromLatin1(QTest::currentDataTag());
    // Kept before any check can return, so the output of a failed run is searched again later as
    // well.
    m_outputs << Output{label + QStringLiteral(" (standard output)"), out}
              << Output{label + QStringLiteral(" (standard error)"), err};

    const QStringList found = leaks(label + QStringLiteral(" standard output"), out)
                              + leaks(label + QStringLiteral(" standard error"), err);
    // Has to come before the check of the expected text, whose failure message prints the whole
    // output: a secret in it would then be copied into the test's own log.
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    // An exit code means something only after a normal exit, so this is checked first.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), exitCode);
    QVERIFY2(out.contains(expected), out.constData());
    if (!writesSettings)
        QCOMPARE(readAll(settingsFile(homeName)), settingsBefore);
}

// Also the simulator's, and what every run printed, once the key file's key is known too.
void tst_Secrets::noSecretInAnyOutput()
{
    // First of all, so that the search below covers the generated key in the output of the earlier
    // runs too.
    QVERIFY2(addGeneratedKey(), "the key file holds no key");
    m_simulator.terminate();
    // Waits for the process to end, so that nothing can be printed after the search. The reads
    // that follow collect what the slots have not yet taken.
    QVERIFY(m_simulator.waitForFinished(10000));
    m_simulatorOut += m_simulator.readAllStandardOutput();
    m_simulatorErr += m_simulator.readAllStandardError();
    m_outputs << Output{QStringLiteral("simulator (standard output)"), m_simulatorOut}
              << Output{QStringLiteral("simulator (standard error)"), m_simulatorErr};

    // The runs did talk, and at debug level; otherwise this test would prove nothing.
    QVERIFY(m_simulatorOut.contains("ConsultarStatusOperacionalORV"));
    bool debugSeen = false;
    QStringList found;
    for (const Output &o : qAsConst(m_outputs)) {
        // A debug message in one output is enough; the rows that fail early need not have reached
        // the one looked for here.
        debugSeen = debugSeen || o.bytes.contains("Enviando Comando...");
        found += leaks(o.label, o.bytes);
    }
    QVERIFY(debugSeen);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
}

// The settings files are private and hold records only; the records hold what was saved.
void tst_Secrets::settingsHoldOnlyRecords()
{
    // Both the typed and the reduced form of the CNPJ, and a telling part of the other two values,
    // so that a partly readable record is noticed as well.
    const QList<QByteArray> plain{m_activationCode, kCnpjTyped.toUtf8(), QByteArrayLiteral("11222333000181"),
                                  QByteArrayLiteral("AC-SAT"), QByteArrayLiteral("VALDERA")};
    // The cipher takes a 64-bit key. Going through qint64 keeps the sign, giving the same widened
    // number as the one listed in m_secrets. For "keyfile", the key is read from the file the tool
    // made.
    const struct
    {
        QString home;
        quint64 key;
    } stores[] = {
        {QStringLiteral("main"), quint64(qint64(m_cipherKey))},
        {QStringLiteral("keyfile"), quint64(qint64(readAll(keyFile(QStringLiteral("keyfile"))).trimmed().toInt()))},
    };
    for (const auto &store : stores) {
        const QString path = settingsFile(store.home);
        QCOMPARE(modeOf(path), 0600);
        const QByteArray content = readAll(path);
        for (const QByteArray &p : plain)
            QVERIFY2(!content.contains(p), qPrintable(store.home + QStringLiteral(": plain text in the settings")));
        const QStringList found = leaks(store.home + QStringLiteral(" settings"), content);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));

        QSettings settings(path, QSettings::IniFormat);
        SimpleCrypt crypt(store.key);
        // Shows that the record really holds the value: a file with no plain text in it could just
        // as well hold nothing of use.
        QCOMPARE(crypt.decryptToString(settings.value(QStringLiteral("GROUP_SETTINGS/ACTIVATION_COD")).toString()),
                 QString::fromLatin1(m_activationCode));
    }
    QSettings main(settingsFile(QStringLiteral("main")), QSettings::IniFormat);
    // Braces, because with parentheses this line would be taken as the declaration of a function.
    SimpleCrypt crypt{quint64(qint64(m_cipherKey))};
    // the CNPJ is kept as the request carries it, its punctuation left out
    QCOMPARE(crypt.decryptToString(main.value(QStringLiteral("GROUP_SETTINGS/CNPJ_COMPANY")).toString()),
             QStringLiteral("11222333000181"));
    // The store keeps the full text of these two, even though "settings show" prints only their
    // numbers.
    QCOMPARE(crypt.decryptToString(main.value(QStringLiteral("GROUP_SETTINGS/CERT_TYPE")).toString()), kCertType);
    QCOMPARE(crypt.decryptToString(main.value(QStringLiteral("GROUP_SETTINGS/UF_FED")).toString()), kUf);

    // A configured key is never written down; a made one only in its own private file.
    QVERIFY(!QFile::exists(keyFile(QStringLiteral("main"))));
    QCOMPARE(modeOf(keyFile(QStringLiteral("keyfile"))), 0600);
}

// Walks all that the programs left under m_root except the files that are meant to hold secrets or
// records.
void tst_Secrets::noSecretInAnyOtherFile()
{
    // Matched as full paths. A configuration added to initTestCase() has to be added here too, or
    // its pass phrase is reported. The key file of "main" is left out because it must not exist.
    const QSet<QString> exempt{settingsFile(QStringLiteral("main")), settingsFile(QStringLiteral("keyfile")),
                               keyFile(QStringLiteral("keyfile")), config(QStringLiteral("configured")),
                               config(QStringLiteral("wrong-pass")), config(QStringLiteral("malformed")),
                               config(QStringLiteral("no-key"))};
    QStringList found;
    int examined = 0;
    // Without Hidden the walk would not enter the .config folders, where the programs keep their
    // files.
    QDirIterator it(m_root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (exempt.contains(path))
            continue;
        ++examined;
        // The path relative to m_root is enough to find the file and keeps the message short.
        found += leaks(QDir(m_root.path()).relativeFilePath(path), readAll(path));
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    qDebug() << examined << "other files examined";
}

// Adds the key from the "keyfile" home to m_secrets. It needs the "key file: set" run to have been
// made; a missing file, or one that holds no 32-bit integer, gives false and adds nothing.
bool tst_Secrets::addGeneratedKey()
{
    bool ok = false;
    const qint32 value = readAll(keyFile(QStringLiteral("keyfile"))).trimmed().toInt(&ok);
    if (!ok)
        return false;
    // A key of few digits (rarely drawn) would be found in any number; its 64-bit form is still checked.
    const QByteArray digits = QByteArray::number(qAbs(qint64(value)));
    // From seven digits on, as in 1234567, a chance match is unlikely; a key such as 123 could
    // turn up within a port or a length.
    if (digits.size() >= 7)
        m_secrets << Secret{QStringLiteral("generated cipher key"), digits};
    m_secrets << Secret{QStringLiteral("generated cipher key, 64-bit"), QByteArray::number(quint64(qint64(value)))};
    return true;
}

QTEST_GUILESS_MAIN(tst_Secrets)
#include "tst_secrets.moc"
