/*
 * Checks where the configuration is looked for, how its keys become options, and what is reported
 * when a file or key cannot be used. Each test writes an INI file into a temporary folder, loads
 * it with fromFile() or, where the search itself matters, with locate() or load() and an
 * environment built by hand, and compares the values and the list of problems. The real
 * environment is not consulted for the paths, but a system-wide file can still be found, which one
 * test has to allow for. Several tests also check that a secret's value does not turn up in a
 * problem's text.
 */
#include "config/configuration.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class tst_Configuration : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in this order and pairs a test with its rows by the _data
    // suffix, so the two names must be changed together.
    void lookupOrder();
    void readsEveryKey();
    void cipherKey_data();
    void cipherKey();
    void warnsAboutReadableSecrets_data();
    void warnsAboutReadableSecrets();
    void missingFileIsNotFatal();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void keysGivenTwiceOrUnknown_data();
    void keysGivenTwiceOrUnknown();
    void hugeFileSaysTooLarge();

private:
    // Returns the path, so that a call can stand inside fromFile(), or a null string when the
    // write fails. The permissions are set after the content is written, which makes them
    // independent of the umask and allows modes without write permission.
    static QString write(const QString &path, const QByteArray &text, QFile::Permissions perms)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return QString();
        f.close();
        f.setPermissions(perms);
        return path;
    }
    // Owner-only access, so that tests about other things do not get the warning about readable
    // secrets in their problem lists.
    const QFile::Permissions m_private = QFile::ReadOwner | QFile::WriteOwner;
};

// Both files exist at once and differ in their port, so the port that load() returns tells which
// of them was really read. The variable that names a file directly has to win over the one that
// names a folder.
void tst_Configuration::lookupOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString xdg = dir.filePath(QStringLiteral("xdg"));
    QVERIFY(QDir().mkpath(xdg + QStringLiteral("/DIVEZ-IV")));
    const QString user = write(xdg + QStringLiteral("/DIVEZ-IV/orv-tools.ini"), "[driver]\nport=1\n", m_private);
    const QString explicitFile = write(dir.filePath(QStringLiteral("mine.ini")), "[driver]\nport=2\n", m_private);

    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg);
    QCOMPARE(Configuration::locate(env), user);
    env.insert(QStringLiteral("ORV_TOOLS_CONFIG"), explicitFile);
    QCOMPARE(Configuration::locate(env), explicitFile);
    // Port 2 shows that load() follows the same order as locate(); port 1 would mean the file in
    // the XDG folder was taken.
    QCOMPARE(Configuration::load(env).clientOptions().driverPort, quint16(2));

    // without XDG_CONFIG_HOME the user's ~/.config is looked at
    QProcessEnvironment homeOnly;
    homeOnly.insert(QStringLiteral("HOME"), dir.path());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral(".config/DIVEZ-IV"))));
    // An empty file is enough here: being located depends on the file being there, not on what it
    // holds.
    const QString fromHome = write(dir.filePath(QStringLiteral(".config/DIVEZ-IV/orv-tools.ini")), "", m_private);
    QCOMPARE(Configuration::locate(homeOnly), fromHome);
}

// Sets each key this test knows to a value that is not its default, so a key that is not read
// shows up as a wrong value. A new key needs a line in the text and a comparison below.
void tst_Configuration::readsEveryKey()
{
    QTemporaryDir dir;
    const QString path = write(dir.filePath(QStringLiteral("c.ini")),
                               "[identity]\n"
                               "certificate = certs/client.pem\n"
                               "private_key = /abs/client.key\n"
                               "passphrase = 12,345678\n"
                               "ca_certificates = ca.pem\n"
                               "[driver]\nport = 19015\n"
                               "[servers]\nweb_service = ws.example:8443\nntp = 127.0.0.1:1123\n"
                               "integrator_api = api.example\nblob_storage = [::1]:8080\n"
                               "[settings]\ncipher_key = -42\n"
                               "[app]\norganisation_domain = example.org\n"
                               "[logs]\ncommunicator = /srv/driver/cco-ser.log\nhttps_service = logs/https.log\n",
                               m_private);
    const Configuration c = Configuration::fromFile(path);
    // An empty list also shows that each key in the text is known to the program, since an unknown
    // one would be listed as a problem.
    QCOMPARE(c.problems(), QStringList());
    const ClientOptions o = c.clientOptions();
    // A relative path counts from the folder of the INI file, not from the working directory:
    // certs/client.pem becomes the temporary folder plus certs/client.pem, while /abs/client.key
    // below stays as it is.
    QCOMPARE(o.identity.certificateFile, dir.filePath(QStringLiteral("certs/client.pem")));
    QCOMPARE(o.identity.privateKeyFile, QStringLiteral("/abs/client.key"));
    QCOMPARE(o.identity.caCertificatesFile, dir.filePath(QStringLiteral("ca.pem")));
    // An unquoted comma makes QSettings return a list of strings, here 12 and 345678. The pass
    // phrase must come back as the one text that was written.
    QCOMPARE(o.identity.passphrase, QByteArray("12,345678"));
    QCOMPARE(o.driverPort, quint16(19015));
    QCOMPARE(o.webService, QStringLiteral("ws.example:8443"));
    QCOMPARE(o.ntpServer, QStringLiteral("127.0.0.1:1123"));
    QCOMPARE(o.integratorApi, QStringLiteral("api.example"));
    // The brackets keep the colons of an IPv6 address apart from the one before the port, and they
    // must survive the reading.
    QCOMPARE(o.blobStorage, QStringLiteral("[::1]:8080"));
    QCOMPARE(c.cipherKeyState(), Configuration::CipherKeyState::Valid);
    QCOMPARE(c.cipherKey(), -42);
    QCOMPARE(c.organisationDomain(), QStringLiteral("example.org"));
    QCOMPARE(c.communicatorLog(), QStringLiteral("/srv/driver/cco-ser.log"));
    QCOMPARE(c.httpsServiceLog(), dir.filePath(QStringLiteral("logs/https.log")));
}

// A key that is not a signed 32-bit integer is an error, never another key.
void tst_Configuration::cipherKey_data()
{
    // Enum values travel as int, which Qt Test can store and print without the type being
    // registered.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("key");
    QTest::newRow("absent") << QByteArray() << int(Configuration::CipherKeyState::Absent) << 0;
    QTest::newRow("max") << QByteArray("cipher_key = 2147483647") << int(Configuration::CipherKeyState::Valid) << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so the literal with a minus
    // sign before it would have a wider type.
    QTest::newRow("min") << QByteArray("cipher_key = -2147483648") << int(Configuration::CipherKeyState::Valid) << int(-2147483647 - 1);
    // One more than the largest 32-bit value; wrapped instead of refused, it would become
    // -2147483648, which is a valid key.
    QTest::newRow("too-big") << QByteArray("cipher_key = 2147483648") << int(Configuration::CipherKeyState::Malformed) << 0;
    QTest::newRow("text") << QByteArray("cipher_key = secret") << int(Configuration::CipherKeyState::Malformed) << 0;
    QTest::newRow("empty") << QByteArray("cipher_key =") << int(Configuration::CipherKeyState::Malformed) << 0;
    // Only decimal digits count: a reader that detects the base would turn this into 16.
    QTest::newRow("hex") << QByteArray("cipher_key = 0x10") << int(Configuration::CipherKeyState::Malformed) << 0;
}

// The key is 0 in the absent and malformed rows alike, so a caller has to look at the state and
// cannot tell from the number whether a key was given.
void tst_Configuration::cipherKey()
{
    QFETCH(QByteArray, line);
    QFETCH(int, state);
    QFETCH(int, key);
    QTemporaryDir dir;
    const Configuration c = Configuration::fromFile(
        write(dir.filePath(QStringLiteral("c.ini")), "[settings]\n" + line + '\n', m_private));
    QCOMPARE(int(c.cipherKeyState()), state);
    QCOMPARE(c.cipherKey(), key);
    if (c.cipherKeyState() == Configuration::CipherKeyState::Malformed) {
        // The problem has to name the key so that the user finds it, but not repeat the value: in
        // the text row that value is the word secret.
        QCOMPARE(c.problems().size(), 1);
        QVERIFY(c.problems().first().contains(QLatin1String("cipher_key")));
        QVERIFY(!c.problems().first().contains(QLatin1String("secret")));
    }
}

void tst_Configuration::warnsAboutReadableSecrets_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("perms");
    QTest::addColumn<bool>("warns");
    // Readable by the group and by others, which is what should cause the warning when the file
    // also holds a secret.
    const int shared = int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const int owner = int(QFile::ReadOwner | QFile::WriteOwner);
    QTest::newRow("passphrase-shared") << QByteArray("[identity]\npassphrase=87654321\n") << shared << true;
    QTest::newRow("key-shared") << QByteArray("[settings]\ncipher_key=7\n") << shared << true;
    QTest::newRow("passphrase-private") << QByteArray("[identity]\npassphrase=87654321\n") << owner << false;
    // The same open mode without a secret in the file must stay quiet, so the warning depends on
    // both the mode and the content.
    QTest::newRow("no-secret-shared") << QByteArray("[driver]\nport=9015\n") << shared << false;
}

// One problem or none is expected. The exact count matters, because a second message about the
// same file would also be wrong.
void tst_Configuration::warnsAboutReadableSecrets()
{
    QFETCH(QByteArray, text);
    QFETCH(int, perms);
    QFETCH(bool, warns);
    QTemporaryDir dir;
    const QString path = write(dir.filePath(QStringLiteral("c.ini")), text, QFile::Permissions(perms));
    const QStringList problems = Configuration::fromFile(path).problems();
    QCOMPARE(problems.size(), warns ? 1 : 0);
    if (warns) {
        // The warning has to say which file to protect, and must not carry the pass phrase into a
        // log or onto a screen.
        QVERIFY(problems.first().contains(path));
        QVERIFY(!problems.first().contains(QLatin1String("87654321")));
    }
}

void tst_Configuration::missingFileIsNotFatal()
{
    QTemporaryDir dir;
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), dir.path());
    // A folder that does not exist, so this step of the search fails on the folder and not just on
    // the file.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("nothing")));
    const Configuration c = Configuration::load(env);
    // With both user folders empty the search can still reach this file. Its values would then
    // replace the defaults compared below, so the test steps aside.
    if (QFileInfo::exists(QStringLiteral("/etc/orv-tools/orv-tools.ini")))
        QSKIP("a system-wide configuration exists on this machine");
    QVERIFY(c.sourcePath().isEmpty());
    QCOMPARE(c.clientOptions().driverPort, quint16(9015));
    QVERIFY(c.clientOptions().identity.certificateFile.isEmpty());
    // The driver's own log paths, the first spelt as the log page has always shown it.
    QCOMPARE(c.communicatorLog(), QStringLiteral("//var//log//cco-ser.log"));
    QCOMPARE(c.httpsServiceLog(), QStringLiteral("/var/log/orvhttps.log"));

    // A file asked for by name is different from a search that finds nothing: when it is missing,
    // that is reported as one problem.
    const Configuration named = Configuration::fromFile(dir.filePath(QStringLiteral("absent.ini")));
    QCOMPARE(named.problems().size(), 1);
}

// Only a regular file is read: a FIFO (which would wait for a writer for
// ever), a device or a folder is a problem naming it, and the program goes on
// as without a file. A link to a regular file is fine: it is never written.
void tst_Configuration::onlyRegularFilesAreRead_data()
{
    // setup names the thing to put at the path, and onlyRegularFilesAreRead() turns the name into
    // calls. A name it does not know falls into its last branch and makes a link to a regular
    // file.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("read");
    QTest::newRow("FIFO") << QStringLiteral("fifo") << false;
    QTest::newRow("link to a FIFO") << QStringLiteral("link to fifo") << false;
    QTest::newRow("device") << QStringLiteral("device") << false;
    QTest::newRow("folder") << QStringLiteral("folder") << false;
    QTest::newRow("larger than 1 MiB") << QStringLiteral("large") << false;
    QTest::newRow("link to a regular file") << QStringLiteral("link") << true;
}

// The thing is placed where the search looks in the XDG folder, so load() has to find it first and
// then decide whether to read it.
void tst_Configuration::onlyRegularFilesAreRead()
{
    QFETCH(QString, setup);
    QFETCH(bool, read);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString xdg = dir.filePath(QStringLiteral("xdg"));
    QVERIFY(QDir().mkpath(xdg + QStringLiteral("/DIVEZ-IV")));
    const QString path = xdg + QStringLiteral("/DIVEZ-IV/orv-tools.ini");
    const QByteArray native = QFile::encodeName(path);
    const QString real = dir.filePath(QStringLiteral("real.ini"));
    if (setup == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else if (setup == QLatin1String("link to fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(real).constData(), 0600) == 0);
        QVERIFY(QFile::link(real, path));
    } else if (setup == QLatin1String("device")) {
        // An endless source of zero bytes: reading it to its end would never finish.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (setup == QLatin1String("large")) {
        // 17 bytes of text, 1048576 of filler and a line end make 1048594 bytes, 18 more than 1
        // MiB. The valid port at the top would show as 1 if the file were read in part.
        QVERIFY(!write(path, "[driver]\nport=1\n;" + QByteArray(1024 * 1024, 'x') + '\n', m_private).isEmpty());
    } else {
        QVERIFY(!write(real, "[driver]\nport=1\n", m_private).isEmpty());
        QVERIFY(QFile::link(real, path));
    }

    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg);
    // A guard only: reading a FIFO would block here, and the alarm ends the test instead.
    ::alarm(30);
    // The alarm is set back to 0 right after this call, so it covers the loading alone and not the
    // comparisons.
    const Configuration c = Configuration::load(env);
    ::alarm(0);
    if (read) {
        QCOMPARE(c.problems(), QStringList());
        QCOMPARE(c.clientOptions().driverPort, quint16(1));
    } else {
        QCOMPARE(c.problems().size(), 1);
        QVERIFY2(c.problems().first().contains(path), qPrintable(c.problems().first()));
        // sourcePath() names a file that was used and locatedPath() one that was found. A refused
        // file has only the second, and the port falls back to 9015.
        QVERIFY(c.sourcePath().isEmpty());
        // named as the file found, with the reason it was not used
        QCOMPARE(c.locatedPath(), path);
        QCOMPARE(c.clientOptions().driverPort, quint16(9015));
    }
}

// Each key given twice or unknown to the program is named once, with its
// line, never with its value (which may be a secret).
void tst_Configuration::keysGivenTwiceOrUnknown_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("said"); // one entry per expected problem, each contained in it
    QTest::addColumn<int>("port");
    QTest::newRow("every key known once") << QByteArray("[driver]\nport = 7\n[servers]\nntp = n\n") << QStringList() << 7;
    // Lines that are commented out must count neither as a key nor as a second port, with or
    // without a space after the semicolon.
    QTest::newRow("comments and blank lines") << QByteArray("; port = 9\n\n# x = 1\n[driver]\n;port=8\nport=7\n")
                                              << QStringList() << 7;
    QTest::newRow("key given twice, the later used")
        << QByteArray("[driver]\nport = 7\n\nport = 8\n")
        << QStringList{QStringLiteral("line 4: [driver] port is given again (first on line 2)")} << 8;
    QTest::newRow("misspelt key") << QByteArray("[driver]\nport = 7\n[servers]\nnpt = n\n")
                                  << QStringList{QStringLiteral("line 4: [servers] npt is no key")} << 7;
    QTest::newRow("unknown section") << QByteArray("[identiy]\npassphrase = hunter2\n[driver]\nport = 7\n")
                                     << QStringList{QStringLiteral("line 2: [identiy] passphrase is no key")} << 7;
    // Outside a section the key is named without brackets, and the later [driver] port is still
    // read as 7.
    QTest::newRow("key outside any section") << QByteArray("port = 5\n[driver]\nport = 7\n")
                                             << QStringList{QStringLiteral("line 1: port is no key")} << 7;
    QTest::newRow("secret given twice") << QByteArray("[identity]\npassphrase = hunter1\npassphrase = hunter2\n")
                                        << QStringList{QStringLiteral("line 3: [identity] passphrase is given again")}
                                        << 9015;
}

// The problems are compared by position, so they must come in the order of the rows' lists. Each
// has to contain the expected words and the path of the file.
void tst_Configuration::keysGivenTwiceOrUnknown()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, said);
    QFETCH(int, port);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = write(dir.filePath(QStringLiteral("orv-tools.ini")), content, m_private);
    QVERIFY(!path.isEmpty());
    const Configuration c = Configuration::fromFile(path);
    QCOMPARE(c.problems().size(), said.size());
    for (int i = 0; i < said.size(); ++i) {
        QVERIFY2(c.problems().at(i).contains(said.at(i)) && c.problems().at(i).contains(path),
                 qPrintable(c.problems().at(i)));
        // The secrets in the rows all begin with this word, so one check covers a misspelt section
        // as well as a repeated pass phrase.
        QVERIFY(!c.problems().at(i).contains(QLatin1String("hunter")));
    }
    // The port shows that a problem with one key does not stop the others from being read.
    QCOMPARE(int(c.clientOptions().driverPort), port);
}

// A configuration of 100 MB is named as too large, not taken for no file at all.
void tst_Configuration::hugeFileSaysTooLarge()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("orv-tools.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(100 * 1024 * 1024)); // sparse: no disk is filled
    file.close();
    QProcessEnvironment env;
    env.insert(QStringLiteral("ORV_TOOLS_CONFIG"), path);
    const Configuration c = Configuration::load(env);
    QVERIFY(c.sourcePath().isEmpty());
    // The path is still known although nothing was read, and so the message can name the file.
    QCOMPARE(c.locatedPath(), path);
    QCOMPARE(c.problems().size(), 1);
    QVERIFY2(c.problems().first().contains(QLatin1String("too large")), qPrintable(c.problems().first()));

    // Both lines must be set before report() runs. Qt Test fails the test when an expected message
    // does not come, so these check the output as well as keeping it out of the log.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Configuration file .* could not be used")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("too large")));
    c.report();
}

// Starts the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_Configuration)
#include "tst_configuration.moc"
