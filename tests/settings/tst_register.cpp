/*
 * Exercises Register, the store that keeps four settings as enciphered records in an INI file,
 * together with CipherKey, which supplies the key from the configuration or from a key file beside
 * the settings. Tests act through the public slots and then look at the files themselves: content,
 * mode, owner, links and leftovers. main() points HOME and the system folders into a temporary
 * directory, and init() empties the folders used before each run, so tests share no stored values.
 * Started with ORV_TEST_SAVE_LOOP set, the same program becomes the child process that
 * crashDuringSave() kills.
 */
#include "app/qmlsetup.h"
#include "client/httpsclient.h"
#include "settings/cipherkey.h"
#include "settings/register.h"
#include "settings/simplecrypt.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Positive, so widening it to 64 bits gives the same number with or without sign extension; tests
// about anything but the sign use this one.
const qint32 kKey = 1234567891;
const qint32 kNegativeKey = -559038737; // 0xDEADBEEF as a signed number

// The section the store uses; the helpers below put it in front of an entry's name to form the
// path QSettings expects.
const QString kGroup = QStringLiteral("GROUP_SETTINGS");

// Gives the permission bits together with the set-id and sticky bits, or -1 if the path cannot be
// examined. It follows links, so for a linked settings file it tells the mode of the target.
int modeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// A file that cannot be opened gives the same empty array as an empty file, so tests that must
// tell them apart check for existence as well.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mode is set by chmod() after writing, so the umask cannot narrow it and an existing file
// takes it too. False if any step fails.
bool writeFile(const QString &path, const QByteArray &content, int mode = 0600)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Follows links and gives the owner of the target; uid_t(-1) stands for a failed call.
uid_t ownerOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// Uses lstat(), so a link that leads to a FIFO is not taken for one: the question is what stands
// at the path itself.
bool isFifo(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Ends the test program with a message should a call under it hang. A guard
// only: a call that works returns at once and the guard never fires.
class HangGuard
{
public:
    // Starts the watching thread at once; the code under guard runs in the constructing thread
    // until the object goes out of scope. The text is turned into bytes here, so the other thread
    // only has to print it.
    explicit HangGuard(const QString &what)
        : m_what(what.toLocal8Bit())
        , m_thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Waiting releases the mutex, so the destructor can set the flag. The predicate also
            // covers a destructor that was faster than this thread: the flag is already true and
            // the wait ends at once, although the notification went unheard.
            if (!m_done.wait_for(lock, std::chrono::seconds(60), [this] { return m_finished; })) {
                std::fprintf(stderr, "FAIL! %s did not return\n", m_what.constData());
                // The guarded thread is stuck in a call and cannot be unwound, so the process ends
                // without destructors or exit handlers.
                std::_Exit(1);
            }
        })
    {
    }
    ~HangGuard()
    {
        {
            // The flag changes under the mutex, or the change could fall between the predicate's
            // check and the start of the wait, and the thread would sleep on for the full 60
            // seconds.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        // A std::thread destroyed while still joinable ends the program, and the thread uses the
        // members, so it must be finished before they go.
        m_thread.join();
    }

private:
    QByteArray m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Must stay the last member: members are initialised in the order of declaration, and the
    // thread uses the text, the mutex, the condition and the flag as soon as it starts.
    std::thread m_thread;
};

// Reads an entry as it stands in the file, still enciphered, and past the store. An entry that is
// not there gives an invalid QVariant.
QVariant storedValue(const QString &entry)
{
    return TestSupport::iniValue(Register::settingsFilePath(), kGroup + QLatin1Char('/') + entry);
}

// Writes an entry without enciphering it, making the folder if needed. A failing QVERIFY here
// returns from this helper alone: the test is marked as failed, but the caller runs on.
void putValue(const QString &entry, const QVariant &value)
{
    QVERIFY(QDir().mkpath(Register::settingsFolder()));
    QVERIFY(TestSupport::setIniValue(Register::settingsFilePath(), kGroup + QLatin1Char('/') + entry, value));
}

// Undoes the Base64 under which records are stored; a missing entry gives an empty array.
QByteArray storedRecord(const QString &entry)
{
    return QByteArray::fromBase64(storedValue(entry).toString().toLatin1());
}

// Text that does not compress, so that each save writes a large file.
QString incompressibleText(quint32 seed, int length)
{
    // The seed alone decides the text, so parent and child process get the same two texts without
    // passing them along.
    QRandomGenerator generator(seed);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString text;
    text.reserve(length);
    // bounded() stays below its argument, so with 62 characters the index runs from 0 to 61.
    for (int i = 0; i < length; ++i)
        text += alphabet.at(int(generator.bounded(alphabet.size())));
    return text;
}

// The largest activation code the store keeps: the largest file a save writes.
const int kLoopTextLength = 4096;

// Run as a child process by crashDuringSave: saves two large values in turn until it is killed.
int saveLoop()
{
    // The parent uses the same key; with another one it could not read what this process saved.
    Register reg(CipherKey::configured(kKey));
    const QString texts[2] = {incompressibleText(1, kLoopTextLength), incompressibleText(2, kLoopTextLength)};
    // Starts at 1, so the first save writes the second text: the parent has already stored the
    // first one. There is no way out of the loop but the kill.
    for (int i = 1;; ++i)
        reg.saveActivationCode(texts[i % 2]);
}

// Holds what was logged during one test and the message handler to put back afterwards.
struct CapturedLog
{
    QStringList lines;
    QtMessageHandler previous = nullptr;
};
// A Qt message handler is a plain function and can carry no object, hence the global pointer. It
// must point to a log for as long as captureMessage() is installed.
CapturedLog *g_log = nullptr;

// Puts the category in front, giving lines such as "orv.settings: text", so a test can also tell
// which part of the program spoke. It drops the message type.
void captureMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    g_log->lines << QString::fromLatin1(context.category) + QLatin1String(": ") + message;
}

} // namespace

class TestRegister : public QObject
{
    Q_OBJECT

public:
    explicit TestRegister(const QString &home)
        : m_home(home)
    {
    }

private slots:
    void initTestCase();
    void init();

    void readsWithoutFile();
    void valuesBounded_data();
    void valuesBounded();
    void cnpjReadsDigits_data();
    void cnpjReadsDigits();
    void leadingNumber_data();
    void leadingNumber();
    void storedRecords_data();
    void storedRecords();
    void savingTwice();
    void changedRecord();
    void anotherKey();
    void negativeKey();
    void keyCryptUntouched();
    void generatedKeyFile();
    void damagedKeyFile();
    void settingsFileMode();
    void damagedSettingsFile();
    void settingsFileNotWritable();
    void unusableKey_data();
    void unusableKey();
    void saveReplacesFileWhole();
    void crashDuringSave();
    void noSecretsInLog();
    void publishedToQml();

    void fileOfAnotherUserUntouched_data();
    void fileOfAnotherUserUntouched();
    void folderOfAnotherUser();
    void ownLinkFollowed();
    void privateFoldersUnderOpenUmask();
    void lostKey_data();
    void lostKey();
    void configuredKeyDecipheringNone();
    void someValuesUnreadable();
    void unreadableSettingsFile_data();
    void unreadableSettingsFile();
    void fifoInPlaceOfAFile_data();
    void fifoInPlaceOfAFile();
    void damagedRecordLeavesOthers_data();
    void damagedRecordLeavesOthers();
    void fallbackFiles_data();
    void fallbackFiles();
    void problemAndResetFromQml();

private:
    QString folder() const { return Register::settingsFolder(); }
    QString settingsFile() const { return Register::settingsFilePath(); }
    // The key file lies in the same folder as the settings, so removing that folder loses key and
    // values together.
    QString keyFile() const { return folder() + QLatin1Char('/') + CipherKey::keyFileName(); }

    // The temporary HOME made by main(), without a slash at the end.
    QString m_home;
};

void TestRegister::initTestCase()
{
    // Everything happens inside the private HOME set up by main().
    QVERIFY(settingsFile().startsWith(m_home + QLatin1Char('/')));
    // Spelled out in full, so that a changed folder or file name shows up: stored settings would
    // no longer be found under another path.
    QCOMPARE(settingsFile(), m_home + QStringLiteral("/config/DIVEZ-IV/ORV-TOOLS.conf"));
    // The very file QSettings would use, found without opening it.
    QVERIFY(!QFile::exists(settingsFile()));
    QCOMPARE(settingsFile(), QSettings(QStringLiteral("DIVEZ-IV"), QStringLiteral("ORV-TOOLS")).fileName());
}

// QtTest calls this before each test function and, where there is a table, before each row.
// Removing a folder that is not there counts as success. Files put directly into the HOME are not
// cleared and must be removed by the test that made them.
void TestRegister::init()
{
    for (const char *dir : {"config", "xdg1", "xdg2", "elsewhere"})
        QVERIFY(QDir(m_home + QLatin1Char('/') + QLatin1String(dir)).removeRecursively());
}

void TestRegister::readsWithoutFile()
{
    Register reg(CipherKey::keyFileIn(folder()));
    QCOMPARE(reg.readActivationCode(), QString());
    QCOMPARE(reg.readCNPJCompany(), QString());
    // -1 means never stored. An entry that is stored but cannot be deciphered reads as 0, and the
    // later tests rely on that difference.
    QCOMPARE(reg.readCertType(), -1);
    QCOMPARE(reg.readUF(), -1);
    // Reading needs no key, so none is made.
    QVERIFY(!QFile::exists(settingsFile()));
    QVERIFY(!QFile::exists(keyFile()));
}

// Each entry keeps a bounded value, so the file can always be read back; a
// longer one is refused and the stored one stays.
void TestRegister::valuesBounded_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("kept");
    QTest::newRow("activation code of 4096 bytes") << "code" << QString(4096, QLatin1Char('A')) << true;
    QTest::newRow("activation code of 4097 bytes") << "code" << QString(4097, QLatin1Char('A')) << false;
    // The letter takes three bytes in UTF-8, so 1366 of them make 4098 bytes. The limit of 4096
    // counts bytes, not characters.
    QTest::newRow("activation code of 1366 three-byte letters") << "code" << QString(1366, QChar(0x20ac)) << false;
    QTest::newRow("certificate type of 18 characters") << "cert" << QStringLiteral("1 - AC-SAT-ABCDEFG") << true;
    QTest::newRow("certificate type of 19 characters") << "cert" << QStringLiteral("1 - AC-SAT-ABCDEFGH") << false;
    // The blank at the end brings the text to exactly 18 characters, the longest that is kept.
    QTest::newRow("UF of 18 characters") << "uf" << QStringLiteral("47 - VL - VALDERA ") << true;
    QTest::newRow("UF of 1 MB") << "uf" << QString(1 << 20, QLatin1Char('U')) << false;
}

void TestRegister::valuesBounded()
{
    QFETCH(QString, entry);
    QFETCH(QString, value);
    QFETCH(bool, kept);
    Register reg(CipherKey::configured(kKey));
    // Gives all three entries known values first, so that a refused save can be shown to have
    // touched none of them.
    reg.saveActivationCode(QStringLiteral("before"));
    reg.saveCertType(QStringLiteral("2 - before"));
    reg.saveUF(QStringLiteral("12 - before"));
    QVERIFY(reg.lastSaveSucceeded());
    if (entry == QLatin1String("code"))
        reg.saveActivationCode(value);
    else if (entry == QLatin1String("cert"))
        reg.saveCertType(value);
    else
        reg.saveUF(value);
    QCOMPARE(reg.lastSaveSucceeded(), kept);
    if (!kept) {
        QCOMPARE(int(reg.lastSaveProblem().kind), int(StoreProblem::Kind::ValueTooLong));
        QVERIFY2(reg.lastSaveProblem().dialogText().contains(QStringLiteral("Nada foi gravado")),
                 qPrintable(reg.lastSaveProblem().dialogText()));
        // All three are read, not just the one refused. The certificate type and UF come back as
        // the numbers at the front of their texts, 2 and 12.
        QCOMPARE(reg.readActivationCode(), QStringLiteral("before"));
        QCOMPARE(reg.readCertType(), 2);
        QCOMPARE(reg.readUF(), 12);
    } else if (entry == QLatin1String("code")) {
        // Only the activation code reads back as whole text; the other two give a number, which
        // would not show a cut-off value.
        QCOMPARE(reg.readActivationCode(), value);
    }
}

// The CNPJ is kept and read without full stops, slashes, hyphens and blanks
// of any kind, as the request carries it; anything else stays.
void TestRegister::cnpjReadsDigits_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("read");
    QTest::newRow("typed through the mask") << QStringLiteral("11.222.333/0001-81") << QStringLiteral("11222333000181");
    QTest::newRow("digits only") << QStringLiteral("11222333000181") << QStringLiteral("11222333000181");
    QTest::newRow("blanks go, other characters stay") << QStringLiteral("11 222.333/0001-8x")
                                                      << QStringLiteral("1122233300018x");
    // The escapes put a real tab and a U+00A0 into the text, which a filter for the plain blank
    // alone would let through.
    QTest::newRow("tab and no-break space go") << QStringLiteral("11\t222\u00a0333 0001 81")
                                               << QStringLiteral("11222333000181");
    QTest::newRow("blanks alone are none") << QStringLiteral(" \t\u00a0 ") << QString();
}

void TestRegister::cnpjReadsDigits()
{
    QFETCH(QString, saved);
    QFETCH(QString, read);
    Register reg(CipherKey::configured(kKey));
    reg.saveCnpjCompany(saved);
    QVERIFY(reg.lastSaveSucceeded());
    QCOMPARE(reg.readCNPJCompany(), read);
}

// Certificate type and federal unit read as the number before the first blank.
void TestRegister::leadingNumber_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<int>("read");
    QTest::newRow("certificate type") << QStringLiteral("1 - AC-SAT") << 1;
    QTest::newRow("federal unit") << QStringLiteral("47 - VL - VALDERA") << 47;
    QTest::newRow("no number") << QStringLiteral("AC-SAT") << 0;
    // The text before the first blank is empty here, and an empty text is no number, hence 0
    // although a 1 follows.
    QTest::newRow("blank before the number") << QStringLiteral(" 1 - AC-SAT") << 0;
    // An empty text is still a stored entry, so it reads as 0 and not as the -1 of an entry that
    // is absent.
    QTest::newRow("empty text") << QString() << 0;
}

void TestRegister::leadingNumber()
{
    QFETCH(QString, saved);
    QFETCH(int, read);
    Register reg(CipherKey::configured(kKey));
    reg.saveCertType(saved);
    // The same text goes into both entries, since both follow the same rule for reading.
    reg.saveUF(saved);
    QCOMPARE(reg.readCertType(), read);
    QCOMPARE(reg.readUF(), read);
}

// Entries are SHA-1 records any reader of the format can decipher with the key.
void TestRegister::storedRecords_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("flags");
    QTest::newRow("activation code") << QStringLiteral("AB12-cd34-ção") << 0x04;
    QTest::newRow("empty") << QString() << 0x04;
    // Ten characters twenty times make 200. This row expects bit 0x01 set beside the 0x04 that the
    // short texts have.
    QTest::newRow("long repetitive") << QStringLiteral("0123456789").repeated(20) << 0x05;
}

void TestRegister::storedRecords()
{
    QFETCH(QString, code);
    QFETCH(int, flags);
    Register reg(CipherKey::configured(kKey));
    reg.saveActivationCode(code);
    QVERIFY(reg.lastSaveSucceeded());
    QCOMPARE(reg.readActivationCode(), code);

    // The record must lie in the file as plain text; stored as a byte array it would come back
    // with another type.
    QCOMPARE(storedValue(QStringLiteral("ACTIVATION_COD")).userType(), int(QMetaType::QString));
    const QByteArray record = storedRecord(QStringLiteral("ACTIVATION_COD"));
    // At least 23 bytes: the two for version and flags, one more, and the 20 of a SHA-1 digest.
    // Without this check the access to the first two bytes could run past a short record.
    QVERIFY(record.size() >= 2 + 1 + 20);
    QCOMPARE(int(record.at(0)), 0x03);
    QCOMPARE(int(record.at(1)), flags);
    // Deciphers without the store, to show that the key alone is enough. The braces are needed:
    // with round ones this line would declare a function.
    SimpleCrypt reader{quint64(kKey)};
    QCOMPARE(reader.decryptToString(record), code);
    QCOMPARE(reader.lastStatus(), SimpleCrypt::StatusOk);
}

void TestRegister::savingTwice()
{
    Register reg(CipherKey::configured(kKey));
    QSet<QString> records;
    for (int i = 0; i < 4; ++i) {
        reg.saveActivationCode(QStringLiteral("SAME"));
        // Collects the stored texts in a set, where equal ones fall together: more than one member
        // proves that saving the same value again gives a different record.
        records << storedValue(QStringLiteral("ACTIVATION_COD")).toString();
        QCOMPARE(reg.readActivationCode(), QStringLiteral("SAME"));
    }
    QVERIFY(records.size() > 1); // all four random bytes equal: 1 in 16 million
}

// Any byte changed behind version and flags makes the entry undecipherable.
void TestRegister::changedRecord()
{
    Register reg(CipherKey::configured(kKey));
    reg.saveActivationCode(QStringLiteral("CODE-1"));
    reg.saveCertType(QStringLiteral("1 - AC-SAT"));
    const QByteArray code = storedRecord(QStringLiteral("ACTIVATION_COD"));
    const QByteArray certType = storedRecord(QStringLiteral("CERT_TYPE"));
    // Starts behind version and flags, bytes 0 and 1. One byte at a time is changed, always from
    // the intact copy, so changes do not add up.
    for (int i = 2; i < code.size(); ++i) {
        QByteArray changed = code;
        // Exclusive or with one set bit always gives a different byte, whatever stood there.
        changed[i] = char(changed.at(i) ^ 0x20);
        putValue(QStringLiteral("ACTIVATION_COD"), QString::fromLatin1(changed.toBase64()));
        QCOMPARE(reg.readActivationCode(), QString());
    }
    for (int i = 2; i < certType.size(); ++i) {
        QByteArray changed = certType;
        changed[i] = char(changed.at(i) ^ 0x01);
        putValue(QStringLiteral("CERT_TYPE"), QString::fromLatin1(changed.toBase64()));
        // 0 and not -1, because the entry is there, only unreadable.
        QCOMPARE(reg.readCertType(), 0);
    }
}

void TestRegister::anotherKey()
{
    Register writer(CipherKey::configured(kKey));
    writer.saveActivationCode(QStringLiteral("CODE-1"));
    writer.saveUF(QStringLiteral("47 - VL - VALDERA"));
    // The next number as key: a difference of one must already be enough to make the records
    // unreadable.
    Register reader(CipherKey::configured(kKey + 1));
    QCOMPARE(reader.readActivationCode(), QString());
    QCOMPARE(reader.readUF(), 0);
}

// A negative key is widened by sign extension, as entries in the field were made.
void TestRegister::negativeKey()
{
    // A reference record made with the widened key 18446744073150512879.
    putValue(QStringLiteral("CNPJ_COMPANY"), QStringLiteral("AwQsIFvltm2sh6p75uNuWeMHA4VL96lnqXilKbZGikaKWoULlnmrbKI="));
    Register reg(CipherKey::configured(kNegativeKey));
    QCOMPARE(reg.readCNPJCompany(), QStringLiteral("11222333000181"));

    reg.saveActivationCode(QStringLiteral("CODE-2"));
    const QByteArray record = storedRecord(QStringLiteral("ACTIVATION_COD"));
    // The other direction: what the store writes with the negative key can be read with the
    // widened one.
    QCOMPARE(SimpleCrypt(Q_UINT64_C(18446744073150512879)).decryptToString(record), QStringLiteral("CODE-2"));
    // Going through quint32 fills the upper half with zeros and gives 3735928559. The record must
    // fail its integrity check under that key, which shows that the two ways of widening are
    // really told apart.
    SimpleCrypt zeroExtended{quint64(quint32(kNegativeKey))};
    QCOMPARE(zeroExtended.decryptToString(record), QString());
    QCOMPARE(zeroExtended.lastStatus(), SimpleCrypt::StatusIntegrityFailed);
}

void TestRegister::keyCryptUntouched()
{
    // An entry in the store's own section that is not one of its four; the saves below must carry
    // it along unchanged.
    putValue(QStringLiteral("KEY_CRYPT"), QStringLiteral("left by an earlier installation"));
    Register reg(CipherKey::configured(kKey));
    reg.saveActivationCode(QStringLiteral("CODE-3"));
    reg.saveCnpjCompany(QStringLiteral("11222333000181"));
    QCOMPARE(reg.readActivationCode(), QStringLiteral("CODE-3"));
    QCOMPARE(storedValue(QStringLiteral("KEY_CRYPT")).toString(), QStringLiteral("left by an earlier installation"));
}

// Without a configured key the first save makes a private key file that later runs reuse.
void TestRegister::generatedKeyFile()
{
    {
        // The inner block lets the first store go before the file is looked at; the one further
        // down stands for a later run of the program.
        Register reg(CipherKey::keyFileIn(folder()));
        QCOMPARE(reg.readActivationCode(), QString());
        QVERIFY(!QFile::exists(keyFile()));
        reg.saveActivationCode(QStringLiteral("CODE-4"));
        QVERIFY(reg.lastSaveSucceeded());
        QVERIFY(reg.keyProblem().isEmpty());
    }
    QCOMPARE(modeOf(keyFile()), 0600);
    const QByteArray keyText = contentOf(keyFile());
    bool ok = false;
    // The file holds the key as a decimal number in text, with blanks or a line end around it
    // allowed for.
    const qint32 key = keyText.trimmed().toInt(&ok);
    QVERIFY(ok);
    // The key must not lie beside the values it protects in the same file.
    QVERIFY(!contentOf(settingsFile()).contains(keyText.trimmed()));
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("orv-tools.key")),
             QStringList(CipherKey::keyFileName())); // no temporary file left behind

    Register later(CipherKey::keyFileIn(folder()));
    QCOMPARE(later.readActivationCode(), QStringLiteral("CODE-4"));
    later.saveUF(QStringLiteral("47 - VL - VALDERA"));
    // A save with a key file already there must reuse it, or the entries written before would
    // become unreadable.
    QCOMPARE(contentOf(keyFile()), keyText);
    // The key goes through qint64 first, so that a negative one is widened with its sign, as the
    // store does.
    QCOMPARE(SimpleCrypt(quint64(qint64(key))).decryptToString(storedRecord(QStringLiteral("UF_FED"))),
             QStringLiteral("47 - VL - VALDERA"));
}

// A damaged key file is an error, never replaced by a new key.
void TestRegister::damagedKeyFile()
{
    // Its save makes the key file, so there is a stored value that depends on the key about to be
    // damaged.
    Register writer(CipherKey::keyFileIn(folder()));
    writer.saveActivationCode(QStringLiteral("CODE-5"));
    QFile file(keyFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a number\n");
    file.close();
    const QByteArray settingsBefore = contentOf(settingsFile());

    Register reg(CipherKey::keyFileIn(folder()));
    // Must come before the call that logs. The test also fails if the expected warning does not
    // arrive, so these lines check the wording as well as silence it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings entry ACTIVATION_COD not read: cipher key file .* does not hold")));
    QCOMPARE(reg.readActivationCode(), QString());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings entry UF_FED not saved: cipher key file")));
    reg.saveUF(QStringLiteral("47 - VL - VALDERA"));
    QVERIFY(!reg.lastSaveSucceeded());
    QVERIFY(reg.keyProblem().contains(keyFile()));
    QCOMPARE(contentOf(keyFile()), QByteArray("not a number\n"));
    // A refused save leaves the settings file byte for byte as it was, and the entry under the old
    // key stays readable should that key be restored.
    QCOMPARE(contentOf(settingsFile()), settingsBefore);
}

// The settings file is private to its owner from its first save on.
void TestRegister::settingsFileMode()
{
    Register reg(CipherKey::configured(kKey));
    reg.saveActivationCode(QStringLiteral("CODE-6"));
    QCOMPARE(modeOf(settingsFile()), 0600);
    reg.saveCnpjCompany(QStringLiteral("11222333000181"));
    QCOMPARE(modeOf(settingsFile()), 0600);
    // The configured key must not turn up in the settings file, not even as decimal digits.
    QVERIFY(!contentOf(settingsFile()).contains(QByteArray::number(kKey)));

    // A file an older installation left readable by others is narrowed on the next save.
    QVERIFY(QFile::setPermissions(settingsFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                      | QFile::ReadOther));
    // The save replaces the file, and the new one must be private instead of taking over the wider
    // mode of the old.
    reg.saveUF(QStringLiteral("47 - VL - VALDERA"));
    QCOMPARE(modeOf(settingsFile()), 0600);
    QCOMPARE(reg.readActivationCode(), QStringLiteral("CODE-6"));
}

// A settings file that is not valid INI is still saved into, and what could
// not be read stays as it was.
void TestRegister::damagedSettingsFile()
{
    Register reg(CipherKey::configured(kKey));
    reg.saveCertType(QStringLiteral("1 - AC-SAT"));
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::Append));
    const QByteArray junk("[broken\n\xff\x00=\n");
    file.write(junk);
    file.close();

    // UF_FED is new to the file and belongs to the store's section, so it has to go above the
    // appended bytes for the file still to end with them.
    reg.saveUF(QStringLiteral("47 - VL - VALDERA"));
    QVERIFY(reg.lastSaveSucceeded());
    QCOMPARE(reg.readUF(), 47);
    QCOMPARE(reg.readCertType(), 1);
    QVERIFY(contentOf(settingsFile()).endsWith(junk));
}

void TestRegister::settingsFileNotWritable()
{
    QVERIFY(QDir().mkpath(settingsFile())); // a folder where the file should be
    Register reg(CipherKey::configured(kKey));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings entry UF_FED not saved: settings file")));
    reg.saveUF(QStringLiteral("47 - VL - VALDERA"));
    QVERIFY(!reg.lastSaveSucceeded());
    // Nothing was stored, so the entry reads as absent, not as unreadable.
    QCOMPARE(reg.readUF(), -1);
}

// A malformed configured key, or none given: nothing is written and stored
// entries read as undecipherable, never through some other key.
void TestRegister::unusableKey_data()
{
    QTest::addColumn<bool>("malformed");
    QTest::newRow("malformed cipher_key") << true;
    QTest::newRow("no key given") << false;
}

void TestRegister::unusableKey()
{
    QFETCH(bool, malformed);
    {
        // Stores two of the four entries, so that the reads below meet both kinds: present but
        // unreadable, and absent.
        Register writer(CipherKey::configured(kKey));
        writer.saveActivationCode(QStringLiteral("CODE-7"));
        writer.saveCertType(QStringLiteral("1 - AC-SAT"));
    }
    const QByteArray before = contentOf(settingsFile());

    // The two cases need different constructors, so the object is made on the heap; the scoped
    // pointer deletes it even when a check returns early.
    QScopedPointer<Register> reg(
        malformed ? new Register(CipherKey::resolve(Configuration::CipherKeyState::Malformed, 0, folder()))
                  : new Register());
    if (malformed)
        QVERIFY(reg->keyProblem().contains(QStringLiteral("cipher_key")));
    QVERIFY(!reg->keyProblem().isEmpty());

    const QRegularExpression notRead(QStringLiteral("^Settings entry \\w+ not read: "));
    // One expected warning is used up by one message, so it is announced anew before the next
    // read. Reading the absent UF is not announced, as it needs no key.
    QTest::ignoreMessage(QtWarningMsg, notRead);
    QCOMPARE(reg->readActivationCode(), QString());
    QTest::ignoreMessage(QtWarningMsg, notRead);
    QCOMPARE(reg->readCertType(), 0);
    QCOMPARE(reg->readUF(), -1); // absent entries still read as absent

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings entry ACTIVATION_COD not saved: ")));
    reg->saveActivationCode(QStringLiteral("CODE-8"));
    QVERIFY(!reg->lastSaveSucceeded());
    QCOMPARE(contentOf(settingsFile()), before);
    // A configured key that cannot be used must not lead to a generated one, or values would end
    // up under a key that nobody configured.
    QVERIFY(!QFile::exists(keyFile()));
}

// A save writes a new file and renames it over the old one: the old file is
// never changed in place, so at any moment the path holds the old or the new content.
void TestRegister::saveReplacesFileWhole()
{
    Register reg(CipherKey::configured(kKey));
    reg.saveActivationCode(QStringLiteral("OLD"));
    const QByteArray oldContent = contentOf(settingsFile());
    const QString oldLink = m_home + QStringLiteral("/old-settings");
    // The file lies directly in the HOME, which init() does not clear, so one left by a failed run
    // could be in the way of link().
    QFile::remove(oldLink);
    // A hard link is a second name for the same file, not a copy. Writing in place would show
    // through it; after a rename it still leads to the old content.
    QCOMPARE(::link(QFile::encodeName(settingsFile()).constData(), QFile::encodeName(oldLink).constData()), 0);

    reg.saveActivationCode(QStringLiteral("NEW"));
    QVERIFY(reg.lastSaveSucceeded());
    QCOMPARE(contentOf(oldLink), oldContent);
    QVERIFY(contentOf(settingsFile()) != oldContent);
    QCOMPARE(reg.readActivationCode(), QStringLiteral("NEW"));
    QCOMPARE(modeOf(settingsFile()), 0600);
    QFile::remove(oldLink);
}

// A process killed in the middle of a save, while its new file is being
// written, leaves the settings file whole, holding the previous or the next
// value; the leftover of the interrupted write is private too.
void TestRegister::crashDuringSave()
{
    const QString texts[2] = {incompressibleText(1, kLoopTextLength), incompressibleText(2, kLoopTextLength)};
    Register reg(CipherKey::configured(kKey));
    // Puts the first text in place, so that from the first kill on the file must hold one of the
    // two. It also makes the folder, which has to exist before it can be watched.
    reg.saveActivationCode(texts[0]);

    // inotify tells the moment the saving process creates its new file.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(folder()).constData(), IN_CREATE) >= 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // main() sees the variable and runs saveLoop() in the child, which inherits the private HOME
    // and so saves into the same file.
    env.insert(QStringLiteral("ORV_TEST_SAVE_LOOP"), QStringLiteral("1"));

    int interruptedWrites = 0;
    // Goes on until two kills have left an unfinished file behind, but for 40 rounds at the most,
    // since no round is sure to do so.
    for (int round = 0; round < 40 && interruptedWrites < 2; ++round) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted());

        // Let the child finish a few saves, then kill it as its next new file appears.
        int created = 0;
        // The kill comes at the first, second or third new file by turns: round 0 waits until one
        // is counted, round 2 until three are.
        while (created <= round % 3) {
            pollfd pfd{watch, POLLIN, 0};
            // Waits up to 30 seconds, so a child that saves nothing fails the test instead of
            // blocking it.
            QVERIFY2(::poll(&pfd, 1, 30000) == 1, "the saving process made no new file");
            // Events are read as structures straight from the buffer, so it needs their alignment.
            // One read can bring several.
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            QVERIFY(n > 0);
            for (char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<inotify_event *>(p);
                // An event without a name has length 0, and the name field must not be used then.
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                // The new file carries the settings file's name with something appended. The lock
                // file begins the same way but says nothing about a write.
                if (name.startsWith(QLatin1String("ORV-TOOLS.conf.")) && !name.contains(QLatin1String(".lock")))
                    ++created;
                // An event is as long as its fixed part plus the length given for the name, so the
                // next one starts there.
                p += sizeof(inotify_event) + event->len;
            }
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        // Only when the child is gone can nothing change between the checks below.
        QVERIFY(child.waitForFinished(30000));

        const QString code = reg.readActivationCode();
        QVERIFY2(code == texts[0] || code == texts[1], qPrintable(QString::number(code.size())));
        QCOMPARE(modeOf(settingsFile()), 0600);
        // What the killed save left behind. The expression keeps the names that do not contain
        // ".lock".
        const QStringList leftovers = QDir(folder()).entryList({QStringLiteral("ORV-TOOLS.conf.*")}, QDir::Files)
                                          .filter(QRegularExpression(QStringLiteral("^(?!.*\\.lock)")));
        for (const QString &leftover : leftovers) {
            ++interruptedWrites;
            QCOMPARE(modeOf(folder() + QLatin1Char('/') + leftover), 0600);
            // Removed so that the next round does not count it again.
            QFile::remove(folder() + QLatin1Char('/') + leftover);
        }
    }
    ::close(watch);
    // Whether a kill lands inside a write depends on the machine's speed, so
    // the count is reported, not required; saveReplacesFileWhole() proves the
    // replace-whole property without timing.
    qInfo("%d of the kills landed while a new file was being written", interruptedWrites);
}

// Neither the store nor the cipher ever logs a key, the activation code or a deciphered value.
void TestRegister::noSecretsInLog()
{
    CapturedLog log;
    // Set before the handler is installed, as the handler uses it on the very first message.
    g_log = &log;
    // Debug messages are often switched off by default; a secret logged there would go unnoticed
    // without this.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\n*.info=true"));
    log.previous = qInstallMessageHandler(captureMessage);

    const QString code = QStringLiteral("SECRET-CODE-24680");
    {
        Register reg(CipherKey::configured(kNegativeKey));
        reg.saveActivationCode(code);
        reg.saveCnpjCompany(QStringLiteral("98.765.432/0001-10"));
        reg.saveCertType(QStringLiteral("1 - AC-SAT"));
        reg.saveUF(QStringLiteral("47 - VL - VALDERA"));
        // The results are not looked at: these calls are here for what they might log on the way.
        reg.readActivationCode();
        reg.readCNPJCompany();
        reg.readCertType();
        reg.readUF();
        // Reading under a wrong key and, below, saving with a malformed one take the paths that do
        // report something.
        Register(CipherKey::configured(kKey)).readActivationCode();
        Register(CipherKey::resolve(Configuration::CipherKeyState::Malformed, 0, folder())).saveActivationCode(code);
    }
    putValue(QStringLiteral("UF_FED"), QStringLiteral("AgS1BI0r/il39JGuKvq8zQaUXxLaL0UxIBLJMawSTQ=="));
    Register(CipherKey::configured(kKey)).readUF();
    // Takes away both values and key, so that the next store starts from nothing and has to
    // generate its key.
    QDir(folder()).removeRecursively();
    Register generated(CipherKey::keyFileIn(folder()));
    generated.saveActivationCode(code);
    generated.readActivationCode();
    // Kept now, because the file is deleted below and a reset puts another key in its place.
    const QByteArray generatedKey = contentOf(keyFile()).trimmed();
    // A lost key, refused saves, a reset and the key made by it.
    QFile::remove(keyFile());
    generated.saveActivationCode(code);
    generated.readActivationCode();
    generated.problem();
    generated.reset();
    generated.saveActivationCode(code);
    const QByteArray renewedKey = contentOf(keyFile()).trimmed();

    // The handler goes back and the pointer is cleared before the first check: a failing check
    // returns at once, and later messages would otherwise be written into a log that no longer
    // exists.
    qInstallMessageHandler(log.previous);
    QLoggingCategory::setFilterRules(QString());
    g_log = nullptr;

    // The handler did see the store's and the cipher's messages.
    QVERIFY(log.lines.contains(QStringLiteral("orv.settings: Invalid version or not a cyphertext.")));
    // Finding these messages shows that the calls above took the paths meant: a refused save, a
    // new key, a missing key and a reset. An empty log would contain no secrets either and prove
    // nothing.
    QVERIFY(!log.lines.filter(QStringLiteral("not saved")).isEmpty());
    QVERIFY(!log.lines.filter(QStringLiteral("new settings cipher key")).isEmpty());
    QVERIFY(!log.lines.filter(QStringLiteral("is missing, but values are stored")).isEmpty());
    QVERIFY(!log.lines.filter(QStringLiteral("Stored settings removed")).isEmpty());

    // Lists the forms in which a value might appear: the CNPJ with and without its mask, the
    // negative key without its sign, widened and in hex, and both generated keys without a minus.
    const QStringList secrets = {code,
                                 QStringLiteral("98765432000110"),
                                 QStringLiteral("98.765.432/0001-10"),
                                 QStringLiteral("AC-SAT"),
                                 QStringLiteral("VALDERA"),
                                 QString::number(kKey),
                                 QString::number(kNegativeKey).mid(1),
                                 QStringLiteral("18446744073150512879"),
                                 QStringLiteral("deadbeef"),
                                 QString::fromLatin1(generatedKey).remove(QLatin1Char('-')),
                                 QString::fromLatin1(renewedKey).remove(QLatin1Char('-'))};
    for (const QString &line : qAsConst(log.lines))
        for (const QString &secret : secrets)
            QVERIFY2(!line.contains(secret, Qt::CaseInsensitive), qPrintable(line));
}

// QML sees the store as g_reg, with its eight slots under their own names
// and the two calls of the settings dialog.
void TestRegister::publishedToQml()
{
    const QStringList slotNames = {QStringLiteral("saveActivationCode(QString)"), QStringLiteral("readActivationCode()"),
                                   QStringLiteral("saveUF(QString)"), QStringLiteral("saveCertType(QString)"),
                                   QStringLiteral("saveCnpjCompany(QString)"), QStringLiteral("readCNPJCompany()"),
                                   QStringLiteral("readCertType()"), QStringLiteral("readUF()")};
    const QStringList invokableNames = {QStringLiteral("problem()"), QStringLiteral("reset()"),
                                        QStringLiteral("lastSaveProblemText()")};
    const QMetaObject &meta = Register::staticMetaObject;
    QStringList declaredSlots;
    QStringList declaredInvokables;
    // Starts at the class's own methods, leaving out those inherited from QObject.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        // Anything else, such as a signal, would be a new part of what QML can see and has to fail
        // here.
        QVERIFY(m.methodType() == QMetaMethod::Slot || m.methodType() == QMetaMethod::Method);
        QCOMPARE(m.access(), QMetaMethod::Public);
        (m.methodType() == QMetaMethod::Slot ? declaredSlots : declaredInvokables)
            << QString::fromLatin1(m.methodSignature());
        if (m.parameterCount() == 1)
            QCOMPARE(m.parameterNames().first(), QByteArray("data"));
    }
    // Compares whole lists, so a method added, renamed or declared in another order is noticed.
    QCOMPARE(declaredSlots, slotNames);
    QCOMPARE(declaredInvokables, invokableNames);
    QCOMPARE(meta.method(meta.indexOfMethod("problem()")).returnType(), int(QMetaType::QString));
    QCOMPARE(meta.method(meta.indexOfMethod("reset()")).returnType(), int(QMetaType::Bool));

    HttpsClient client;
    Register reg(CipherKey::configured(kKey));
    QQmlEngine engine;
    QmlSetup::publish(engine, &client, &reg);
    // Calls the slots by name from QML, as the user interface does, which also shows that the
    // texts arrive as QString.
    QQmlExpression save(engine.rootContext(), nullptr,
                        QStringLiteral("g_reg.saveCnpjCompany('11.222.333/0001-81'); g_reg.saveUF('47 - VL - VALDERA')"));
    save.evaluate();
    QVERIFY(!save.hasError());
    QQmlExpression read(engine.rootContext(), nullptr,
                        QStringLiteral("[g_reg.readActivationCode(), g_reg.readCNPJCompany(), g_reg.readCertType(), g_reg.readUF()]"));
    const QVariantList values = read.evaluate().toList();
    QVERIFY(!read.hasError());
    // Two entries were saved and two were not, so the list mixes stored values with the answers
    // for absent ones: an empty text and -1.
    QCOMPARE(values, (QVariantList{QString(), QStringLiteral("11222333000181"), -1, 47}));
}

// A file put in the settings file's place by another user: the store writes
// nothing to it, changes nothing of it, and names it.
void TestRegister::fileOfAnotherUserUntouched_data()
{
    QTest::addColumn<QString>("placement");
    QTest::addColumn<int>("kind");
    QTest::newRow("link to a file of another user") << QStringLiteral("link to foreign file")
                                                    << int(StoreProblem::Kind::OwnedByOther);
    QTest::newRow("link made by another user") << QStringLiteral("foreign link") << int(StoreProblem::Kind::LinkByOther);
    QTest::newRow("file of another user") << QStringLiteral("foreign file") << int(StoreProblem::Kind::OwnedByOther);
}

void TestRegister::fileOfAnotherUserUntouched()
{
    QFETCH(QString, placement);
    QFETCH(int, kind);
    const QString elsewhere = m_home + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(folder()));
    const QByteArray content("[Theirs]\nown=content\n");
    // Two paths are kept apart: victim is the file whose content must survive, foreign is what
    // gets another owner. For a plain file both are the settings path; for a foreign link only the
    // link changes hands.
    QString victim = elsewhere + QStringLiteral("/victim.conf");
    QString foreign = victim;
    if (placement == QLatin1String("foreign file")) {
        victim = foreign = settingsFile();
    } else {
        // The link is made before its target exists, which symbolic links allow; the target is
        // written a few lines below.
        QVERIFY(QFile::link(victim, settingsFile()));
        if (placement == QLatin1String("foreign link"))
            foreign = settingsFile();
    }
    QVERIFY(writeFile(victim, content, 0644));
    // Run as root, the test gives the file (or link) to nobody; others cannot give files away.
    if (!TestSupport::giveToAnotherUser(foreign))
        QSKIP("only root can make a file of another user; run as root to check this");
    // Taken after the change of owner, so the comparison at the end shows that the store did not
    // alter it.
    const uid_t victimOwner = ownerOf(victim);

    Register reg(CipherKey::keyFileIn(folder()));
    QCOMPARE(int(reg.status().kind), kind);
    const QString problem = reg.problem();
    QVERIFY2(problem.contains(settingsFile()) && problem.contains(QStringLiteral("outro usuário")), qPrintable(problem));
    // Both a text entry and, below, a number entry are tried; neither save may succeed, and the
    // reason must be the same one that status() gives.
    reg.saveActivationCode(QStringLiteral("CODE-X"));
    QVERIFY(!reg.lastSaveSucceeded());
    QCOMPARE(int(reg.lastSaveProblem().kind), kind);
    reg.saveUF(QStringLiteral("47 - VL - VALDERA"));
    QVERIFY(!reg.lastSaveSucceeded());
    QCOMPARE(reg.readActivationCode(), QString());
    QCOMPARE(reg.readUF(), -1);
    QVERIFY(!reg.reset());

    QCOMPARE(contentOf(victim), content);
    QCOMPARE(modeOf(victim), 0644);
    QCOMPARE(ownerOf(victim), victimOwner);
    QCOMPARE(QFileInfo(settingsFile()).isSymLink(), placement != QLatin1String("foreign file"));
    // A save that is refused must not make a key either, although this store is set up to generate
    // one.
    QVERIFY(!QFile::exists(keyFile()));
    // Counts the files beside the link's target: one for the target itself and no temporary file.
    // The folder is empty where no link is used.
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden).size(), placement == QLatin1String("foreign file") ? 0 : 1);
}

// A settings folder of another user's (planted where an open configuration
// folder let them) is neither read from nor written into, nor narrowed.
void TestRegister::folderOfAnotherUser()
{
    QVERIFY(QDir().mkpath(folder()));
    // Mode 0777 would let a save through, so it is the owner that must stop it.
    QVERIFY(::chmod(QFile::encodeName(folder()).constData(), 0777) == 0);
    if (!TestSupport::giveToAnotherUser(folder()))
        QSKIP("only root can make a folder of another user; run as root to check this");

    Register reg(CipherKey::keyFileIn(folder()));
    QCOMPARE(int(reg.status().kind), int(StoreProblem::Kind::OwnedByOther));
    const QString problem = reg.problem();
    QVERIFY2(problem.contains(folder()) && problem.contains(QStringLiteral("outro usuário")), qPrintable(problem));
    reg.saveCnpjCompany(QStringLiteral("11222333000181"));
    QVERIFY(!reg.lastSaveSucceeded());
    QVERIFY(!reg.reset());
    // For a folder of the user's own a save would narrow this to 0700; here it has to stay.
    QCOMPARE(modeOf(folder()), 0777);
    // Looks for hidden and special files too, so a key, lock or temporary file would be found.
    QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

// A link of the user's own to a file of the user's own is followed: that file
// takes the new content, the link stays.
void TestRegister::ownLinkFollowed()
{
    const QString elsewhere = m_home + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(folder()));
    const QString target = elsewhere + QStringLiteral("/ORV-TOOLS.conf");
    // Has one entry already, so the check below can tell added content from replaced content.
    QVERIFY(writeFile(target, "[GROUP_SETTINGS]\nKEY_CRYPT=kept\n"));
    QVERIFY(QFile::link(target, settingsFile()));

    Register reg(CipherKey::configured(kKey));
    QVERIFY(reg.problem().isEmpty());
    reg.saveCnpjCompany(QStringLiteral("11222333000181"));
    QVERIFY(reg.lastSaveSucceeded());
    QVERIFY(QFileInfo(settingsFile()).isSymLink());
    // The new entry follows the old one in the same section of the target file, so the save read
    // the target through the link before writing.
    QVERIFY(contentOf(target).startsWith("[GROUP_SETTINGS]\nKEY_CRYPT=kept\nCNPJ_COMPANY="));
    QCOMPARE(modeOf(target), 0600);
    QCOMPARE(reg.readCNPJCompany(), QStringLiteral("11222333000181"));
    // The replacement has to happen in the target's folder. A temporary file left there, or a
    // second settings file, would show up in this list.
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList(QStringLiteral("ORV-TOOLS.conf")));
}

// Folders the store makes are the user's alone whatever the umask; one that
// an older installation left open to others is closed on the next save.
void TestRegister::privateFoldersUnderOpenUmask()
{
    const QString configHome = QFileInfo(folder()).absolutePath();
    // init() has removed this folder, so the store has to make both levels itself, and both modes
    // are its doing.
    QVERIFY(!QFile::exists(configHome));
    // With umask 0 nothing narrows a mode but the store itself. The umask belongs to the whole
    // process, so the modes are collected first and compared after it is restored.
    const mode_t previous = ::umask(0);
    {
        Register reg(CipherKey::keyFileIn(folder()));
        reg.saveActivationCode(QStringLiteral("CODE-U"));
        QVERIFY(reg.lastSaveSucceeded());
    }
    const int configHomeMode = modeOf(configHome);
    const int folderMode = modeOf(folder());
    const int settingsMode = modeOf(settingsFile());
    const int keyMode = modeOf(keyFile());
    // Opens the folder again to stand for one left by an older installation; the next save has to
    // close it.
    QVERIFY(::chmod(QFile::encodeName(folder()).constData(), 0777) == 0);
    Register(CipherKey::keyFileIn(folder())).saveUF(QStringLiteral("47 - VL - VALDERA"));
    const int narrowedMode = modeOf(folder());
    ::umask(previous);

    QCOMPARE(configHomeMode, 0700);
    QCOMPARE(folderMode, 0700);
    QCOMPARE(settingsMode, 0600);
    QCOMPARE(keyMode, 0600);
    QCOMPARE(narrowedMode, 0700);
}

// Values stored under a key that is gone, or another: never "not stored",
// never joined by values under a new key; a reset starts afresh.
void TestRegister::lostKey_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("key file deleted") << true;
    QTest::newRow("another valid key in the key file") << false;
}

void TestRegister::lostKey()
{
    QFETCH(bool, deleted);
    {
        // Fills all four entries, so the checks below do not depend on which of them the store
        // tries.
        Register writer(CipherKey::keyFileIn(folder()));
        writer.saveActivationCode(QStringLiteral("CODE-L"));
        writer.saveCnpjCompany(QStringLiteral("11222333000181"));
        writer.saveCertType(QStringLiteral("1 - AC-SAT"));
        writer.saveUF(QStringLiteral("47 - VL - VALDERA"));
        QVERIFY(writer.lastSaveSucceeded());
    }
    // Not one of the store's values: it must neither hide the lost key nor be removed by the
    // reset.
    putValue(QStringLiteral("KEY_CRYPT"), QStringLiteral("left by an earlier installation"));
    if (deleted)
        QVERIFY(QFile::remove(keyFile()));
    else
        QVERIFY(writeFile(keyFile(), "123456789\n"));
    const QByteArray settingsBefore = contentOf(settingsFile());
    const QByteArray keyBefore = contentOf(keyFile());
    // A key that is gone and a key that does not fit are different problems with different
    // messages, but they block saving in the same way.
    const auto expected = deleted ? StoreProblem::Kind::KeyMissing : StoreProblem::Kind::KeyMismatch;

    Register reg(CipherKey::keyFileIn(folder()));
    QCOMPARE(int(reg.status().kind), int(expected));
    const QString problem = reg.problem();
    QVERIFY2(problem.contains(keyFile()) && problem.contains(settingsFile()), qPrintable(problem));
    // Stored, but unreadable: not the answers for values never saved.
    QCOMPARE(reg.readActivationCode(), QString());
    // 0 tells the caller that something is stored. -1 would invite saving over values that the
    // right key could still read.
    QCOMPARE(reg.readCertType(), 0);
    QCOMPARE(reg.readUF(), 0);

    using SaveSlot = void (Register::*)(const QString &);
    // Goes through the four save slots by member pointer, so that none of them can slip past the
    // check for a usable key.
    for (SaveSlot save : {&Register::saveActivationCode, &Register::saveCnpjCompany, &Register::saveCertType,
                          &Register::saveUF}) {
        (reg.*save)(QStringLiteral("12 - XX - OTHER"));
        QVERIFY(!reg.lastSaveSucceeded());
        QCOMPARE(int(reg.lastSaveProblem().kind), int(expected));
    }
    QCOMPARE(contentOf(settingsFile()), settingsBefore);
    // Where the key file was deleted it must not come back: a new key made quietly would end all
    // hope of reading the old values.
    QCOMPARE(QFile::exists(keyFile()), !deleted);
    QCOMPARE(contentOf(keyFile()), keyBefore);

    // Only this explicit call may give up the old values. It removes the four entries, puts a new
    // key in place and clears the problem.
    QVERIFY(reg.reset());
    QCOMPARE(reg.problem(), QString());
    QCOMPARE(storedValue(QStringLiteral("KEY_CRYPT")).toString(), QStringLiteral("left by an earlier installation"));
    for (const char *entry : {"ACTIVATION_COD", "CNPJ_COMPANY", "CERT_TYPE", "UF_FED"})
        QVERIFY(!storedValue(QLatin1String(entry)).isValid());
    const QByteArray newKey = contentOf(keyFile());
    QVERIFY(!newKey.trimmed().isEmpty());
    // Differs from the key before the reset, also in the row where a well-formed key file was
    // there already.
    QVERIFY(newKey != keyBefore);
    QCOMPARE(modeOf(keyFile()), 0600);
    QCOMPARE(reg.readActivationCode(), QString());
    // After the reset the entry is absent and no longer unreadable, so the answer changes from 0
    // to -1.
    QCOMPARE(reg.readUF(), -1);
    reg.saveUF(QStringLiteral("47 - VL - VALDERA"));
    QVERIFY(reg.lastSaveSucceeded());
    // A second store on the same folder reads the value, so the new key was written to its file
    // and not just held in memory.
    QCOMPARE(Register(CipherKey::keyFileIn(folder())).readUF(), 47);
}

// A configured key that deciphers none of the stored values is refused the
// same way, naming the configuration; a reset then removes only the values.
void TestRegister::configuredKeyDecipheringNone()
{
    {
        Register writer(CipherKey::configured(kKey));
        writer.saveActivationCode(QStringLiteral("CODE-C"));
        writer.saveUF(QStringLiteral("47 - VL - VALDERA"));
    }
    const QByteArray before = contentOf(settingsFile());
    // Serves as a name to be shown in the message; this test makes no such file.
    const QString config = m_home + QStringLiteral("/orv-tools.ini");
    Register reg(CipherKey::configured(kKey + 1, config));
    QCOMPARE(int(reg.status().kind), int(StoreProblem::Kind::KeyMismatch));
    const QString problem = reg.problem();
    QVERIFY2(problem.contains(QStringLiteral("cipher_key")) && problem.contains(config)
                 && problem.contains(settingsFile()),
             qPrintable(problem));
    reg.saveCnpjCompany(QStringLiteral("11222333000181"));
    QVERIFY(!reg.lastSaveSucceeded());
    QCOMPARE(contentOf(settingsFile()), before);

    QVERIFY(reg.reset());
    QVERIFY(reg.problem().isEmpty());
    // With a configured key a reset has no key to renew, so no key file may appear.
    QVERIFY(!QFile::exists(keyFile()));
    QVERIFY(!storedValue(QStringLiteral("ACTIVATION_COD")).isValid());
    reg.saveCnpjCompany(QStringLiteral("11222333000181"));
    QVERIFY(reg.lastSaveSucceeded());
    // Uses the key that was refused before: with the old values gone it is as good as any other.
    QCOMPARE(Register(CipherKey::configured(kKey + 1)).readCNPJCompany(), QStringLiteral("11222333000181"));
}

// One value the key cannot read beside one it can is a damaged entry, not a
// lost key: no problem, and saving goes on.
void TestRegister::someValuesUnreadable()
{
    Register reg(CipherKey::configured(kKey));
    reg.saveCnpjCompany(QStringLiteral("11222333000181"));
    // Goes in beside a CNPJ that the key reads. That one readable entry is what keeps the store
    // from reporting a mismatch.
    putValue(QStringLiteral("ACTIVATION_COD"), QStringLiteral("AwRnYXJiYWdl"));
    QCOMPARE(reg.problem(), QString());
    reg.saveUF(QStringLiteral("47 - VL - VALDERA"));
    QVERIFY(reg.lastSaveSucceeded());
    QCOMPARE(reg.readActivationCode(), QString());
    QCOMPARE(reg.readUF(), 47);
}

// A settings file that cannot be read is said, naming it, and never saved over.
void TestRegister::unreadableSettingsFile_data()
{
    QTest::addColumn<bool>("modeNone");
    QTest::newRow("mode 000") << true;
    QTest::newRow("link that leads to itself") << false;
}

void TestRegister::unreadableSettingsFile()
{
    QFETCH(bool, modeNone);
    Register reg(CipherKey::configured(kKey));
    reg.saveUF(QStringLiteral("47 - VL - VALDERA"));
    const QByteArray before = contentOf(settingsFile());
    const QByteArray native = QFile::encodeName(settingsFile());
    if (modeNone) {
        // Root passes over permission bits, so the first case cannot be made for it; the link
        // below fails for root as well.
        if (::geteuid() == 0)
            QSKIP("root reads a file whatever its mode; the other row, and the command-line test run as nobody, "
                  "cover an unreadable file");
        QVERIFY(::chmod(native.constData(), 0) == 0);
    } else {
        // The name has to be free first, since symlink() does not replace a file. Following the
        // new link leads back to itself until the system gives up.
        QVERIFY(QFile::remove(settingsFile()));
        QVERIFY(::symlink(native.constData(), native.constData()) == 0);
    }

    QCOMPARE(int(reg.status().kind), int(StoreProblem::Kind::Unreadable));
    const QString problem = reg.problem();
    QVERIFY2(problem.contains(settingsFile()) && problem.contains(QStringLiteral("não pode ser lido")),
             qPrintable(problem));
    // Without access to the file the store cannot know of any entry, so the answer is the one for
    // absent values; problem() is where the difference shows.
    QCOMPARE(reg.readUF(), -1);
    reg.saveUF(QStringLiteral("12 - XX - OTHER"));
    QVERIFY(!reg.lastSaveSucceeded());
    // Even a reset, which may discard values, refuses a file it cannot read: it could not tell
    // what else is in there.
    QVERIFY(!reg.reset());

    if (modeNone) {
        QCOMPARE(modeOf(settingsFile()), 0);
        // Opened again only now, after the mode has been checked, because the content could not be
        // compared otherwise.
        QVERIFY(::chmod(native.constData(), 0600) == 0);
        QCOMPARE(contentOf(settingsFile()), before);
    } else {
        QCOMPARE(QFileInfo(settingsFile()).symLinkTarget(), settingsFile());
    }
}

// A FIFO in the place of a file is never opened: no wait for a writer that
// never comes, but a problem naming it (or, for a file QSettings only falls
// back on, a warning).
void TestRegister::fifoInPlaceOfAFile_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("settings file") << QStringLiteral("settings");
    QTest::newRow("key file") << QStringLiteral("key");
    QTest::newRow("organisation file beside the settings") << QStringLiteral("organisation");
}

void TestRegister::fifoInPlaceOfAFile()
{
    QFETCH(QString, which);
    {
        Register writer(CipherKey::keyFileIn(folder()));
        writer.saveCnpjCompany(QStringLiteral("11222333000181"));
    }
    // The last choice is a file beside the settings folder that serves only for values missing
    // from the user's own file.
    const QString path = which == QLatin1String("settings") ? settingsFile()
                         : which == QLatin1String("key") ? keyFile()
                                                         : m_home + QStringLiteral("/config/DIVEZ-IV.conf");
    // Clears the way for mkfifo(), which does not replace a file. The result is not checked, as
    // the organisation file does not exist.
    QFile::remove(path);
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    const bool fallbackOnly = which == QLatin1String("organisation");

    // Opening a FIFO for reading waits until someone opens it for writing. The guard lives to the
    // end of the function and so covers the reset as well.
    HangGuard guard(QStringLiteral("the settings store with a FIFO as its %1 file").arg(which));
    Register reg(CipherKey::keyFileIn(folder()));
    const QString problem = reg.problem();
    if (fallbackOnly) {
        QCOMPARE(problem, QString());
    } else {
        QVERIFY2(problem.contains(path) && problem.contains(QStringLiteral("FIFO")), qPrintable(problem));
        QCOMPARE(int(reg.status().kind), int(StoreProblem::Kind::NotRegular));
    }
    // The value was saved before the FIFO came. It is lost to view if settings or key cannot be
    // read, but a bad fallback file must not affect it.
    QCOMPARE(reg.readCNPJCompany(), fallbackOnly ? QStringLiteral("11222333000181") : QString());
    reg.saveUF(QStringLiteral("47 - VL - VALDERA"));
    QCOMPARE(reg.lastSaveSucceeded(), fallbackOnly);
    // Still a FIFO: neither a refused save nor a successful one has replaced it.
    QVERIFY(isFifo(path));

    if (which == QLatin1String("key")) {
        // Starting afresh puts a key file in the FIFO's place.
        QVERIFY(reg.reset());
        QVERIFY(!isFifo(path));
        QCOMPARE(reg.problem(), QString());
        reg.saveUF(QStringLiteral("47 - VL - VALDERA"));
        QVERIFY(reg.lastSaveSucceeded());
        QCOMPARE(reg.readUF(), 47);
        // The reset gave up the old values along with the key, so the CNPJ saved at the start is
        // gone.
        QCOMPARE(reg.readCNPJCompany(), QString());
    } else if (which == QLatin1String("settings")) {
        // A reset has to rewrite the settings file and will not do so over something that is not a
        // regular file, unlike a key file, which it replaces.
        QVERIFY(!reg.reset());
        QVERIFY(isFifo(path));
    }
}

// A record that lost its closing quote, or more, spoils only its own entry:
// the entries below it still read, a save writes them back as they were, and
// saving the damaged entry anew mends the file for any reader.
void TestRegister::damagedRecordLeavesOthers_data()
{
    QTest::addColumn<int>("lost");
    QTest::addColumn<bool>("codeReadable");
    // How many characters are cut from the end of the record's line. One takes just the quote and
    // leaves the record whole; eight also take seven characters of Base64, and the record no
    // longer deciphers.
    QTest::newRow("closing quote lost") << 1 << true;
    QTest::newRow("quote and the record's end lost") << 8 << false;
}

void TestRegister::damagedRecordLeavesOthers()
{
    QFETCH(int, lost);
    QFETCH(bool, codeReadable);
    const QString code = QStringLiteral("CODE-DAMAGED");
    {
        Register writer(CipherKey::configured(kKey));
        writer.saveActivationCode(code);
        writer.saveCnpjCompany(QStringLiteral("11222333000181"));
        writer.saveCertType(QStringLiteral("1 - AC-SAT"));
        writer.saveUF(QStringLiteral("47 - VL - VALDERA"));
    }
    // The whole file as QSettings writes it, with a group of someone else's below ours.
    putValue(QStringLiteral("KEY_CRYPT"), QStringLiteral("left by an earlier installation"));
    // Stands below the store's section, to show that the damage and its repair are confined beyond
    // that section too.
    QVERIFY(TestSupport::setIniValue(settingsFile(), QStringLiteral("Other/x"), 1));

    QList<QByteArray> lines = contentOf(settingsFile()).split('\n');
    int codeLine = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith("ACTIVATION_COD="))
            codeLine = i;
    }
    QVERIFY(codeLine >= 0);
    // The test is about a lost quote, so the record must have one. QSettings quotes it for the
    // equals signs of its Base64 padding.
    QVERIFY2(lines.at(codeLine).endsWith('"'), lines.at(codeLine).constData());
    // Edits the copy in memory; joining the lines again gives the same file apart from this one
    // ending.
    lines[codeLine].chop(lost);
    const QByteArray damaged = lines.join('\n');
    QVERIFY(writeFile(settingsFile(), damaged));
    // Read by QSettings, the damaged value runs over every entry below it.
    QVERIFY(!TestSupport::iniValue(settingsFile(), QStringLiteral("GROUP_SETTINGS/UF_FED")).isValid());
    QVERIFY(!TestSupport::iniValue(settingsFile(), QStringLiteral("Other/x")).isValid());

    Register reg(CipherKey::configured(kKey));
    // One bad record among readable ones does not count as a problem of the key or the file.
    QCOMPARE(reg.problem(), QString());
    QCOMPARE(reg.readActivationCode(), codeReadable ? code : QString());
    QCOMPARE(reg.readCNPJCompany(), QStringLiteral("11222333000181"));
    QCOMPARE(reg.readCertType(), 1);
    QCOMPARE(reg.readUF(), 47);

    reg.saveUF(QStringLiteral("12 - XX - OTHER"));
    QVERIFY(reg.lastSaveSucceeded());
    const QList<QByteArray> after = contentOf(settingsFile()).split('\n');
    const QList<QByteArray> before = damaged.split('\n');
    // Checked before the loop, which uses one index for both lists.
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        // Only the line of the saved entry may differ. The damaged line has to stay as it is too:
        // saving another entry does not mend it.
        if (before.at(i).startsWith("UF_FED="))
            QVERIFY(after.at(i).startsWith("UF_FED=") && after.at(i) != before.at(i));
        else
            QCOMPARE(after.at(i), before.at(i));
    }
    QCOMPARE(reg.readUF(), 12);
    QCOMPARE(reg.readCertType(), 1);

    reg.saveActivationCode(code);
    QVERIFY(reg.lastSaveSucceeded());
    // QSettings failed on this entry before. That it reads it now shows that the new record has
    // its closing quote and no longer runs on.
    QCOMPARE(TestSupport::iniValue(settingsFile(), QStringLiteral("Other/x")).toString(), QStringLiteral("1"));
    QCOMPARE(SimpleCrypt(quint64(kKey)).decryptToString(storedRecord(QStringLiteral("CNPJ_COMPANY"))),
             QStringLiteral("11222333000181"));
    QCOMPARE(storedValue(QStringLiteral("KEY_CRYPT")).toString(), QStringLiteral("left by an earlier installation"));
    QCOMPARE(reg.readActivationCode(), code);
}

// Values missing from the user's file are read where QSettings reads them
// then: the organisation's file beside it, then, for each system folder in
// XDG_CONFIG_DIRS, the application's files before the organisation's.
void TestRegister::fallbackFiles_data()
{
    QTest::addColumn<QStringList>("placed");
    QTest::addColumn<QString>("wins");
    const QString user = QStringLiteral("config/DIVEZ-IV/ORV-TOOLS.conf");
    const QString userOrganisation = QStringLiteral("config/DIVEZ-IV.conf");
    const QString system1 = QStringLiteral("xdg1/DIVEZ-IV/ORV-TOOLS.conf");
    const QString system1Organisation = QStringLiteral("xdg1/DIVEZ-IV.conf");
    const QString system2 = QStringLiteral("xdg2/DIVEZ-IV/ORV-TOOLS.conf");
    const QString system2Organisation = QStringLiteral("xdg2/DIVEZ-IV.conf");
    QTest::newRow("user's file first") << QStringList{user, userOrganisation, system1} << user;
    QTest::newRow("then the organisation's beside it") << QStringList{userOrganisation, system1} << userOrganisation;
    QTest::newRow("then the first system folder") << QStringList{system1, system2} << system1;
    // The application's file in the second system folder beats the organisation's file in the
    // first: the kind of file counts before the order of folders.
    QTest::newRow("application files before organisation files")
        << QStringList{system1Organisation, system2} << system2;
    QTest::newRow("last, the system's organisation files") << QStringList{system2Organisation} << system2Organisation;
}

void TestRegister::fallbackFiles()
{
    QFETCH(QStringList, placed);
    QFETCH(QString, wins);
    // The files are made without the store, which writes only to the user's own file.
    SimpleCrypt crypt{quint64(kKey)};
    crypt.setIntegrityMode(SimpleCrypt::IntegritySha1);
    for (const QString &file : qAsConst(placed)) {
        const QString path = m_home + QLatin1Char('/') + file;
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // Each file stores its own relative path as the value, so what is read tells which file it
        // came from. The quotes are there because Base64 padding contains equals signs.
        QVERIFY(writeFile(path, "[GROUP_SETTINGS]\nCNPJ_COMPANY=\"" + crypt.encryptToString(file).toLatin1() + "\"\n"));
    }
    Register reg(CipherKey::configured(kKey));
    // Reading the CNPJ drops full stops, slashes and hyphens, so the expected path is stripped the
    // same way. What is left still differs between the six paths.
    QCOMPARE(reg.readCNPJCompany(), QString(wins).remove(QRegularExpression(QStringLiteral("[./-]"))));
    QCOMPARE(reg.problem(), QString());
}

// The settings dialog asks g_reg.problem() and starts afresh with g_reg.reset().
void TestRegister::problemAndResetFromQml()
{
    {
        Register writer(CipherKey::keyFileIn(folder()));
        writer.saveUF(QStringLiteral("47 - VL - VALDERA"));
    }
    // Leaves a stored value without its key, the state in which a problem is reported and a reset
    // is needed.
    QVERIFY(QFile::remove(keyFile()));

    HttpsClient client;
    Register reg(CipherKey::keyFileIn(folder()));
    QQmlEngine engine;
    QmlSetup::publish(engine, &client, &reg);
    QQmlExpression problem(engine.rootContext(), nullptr, QStringLiteral("g_reg.problem()"));
    const QString text = problem.evaluate().toString();
    QVERIFY(!problem.hasError());
    QVERIFY2(text.contains(keyFile()), qPrintable(text));
    QQmlExpression reset(engine.rootContext(), nullptr, QStringLiteral("g_reg.reset()"));
    QCOMPARE(reset.evaluate(), QVariant(true));
    QVERIFY(!reset.hasError());
    // Evaluates the same expression a second time; the answer has to come from the store's present
    // state, not from the first call.
    QCOMPARE(problem.evaluate().toString(), QString());
    QQmlExpression read(engine.rootContext(), nullptr, QStringLiteral("g_reg.readUF()"));
    // The old UF went with the reset, so it reads as never stored.
    QCOMPARE(read.evaluate().toInt(), -1);
    QVERIFY(QFile::exists(keyFile()));
}

int main(int argc, char **argv)
{
    // Must come before the private HOME is set up: the child has inherited the parent's, and one
    // of its own would make it save where nobody looks.
    if (qEnvironmentVariableIsSet("ORV_TEST_SAVE_LOOP"))
        return saveLoop();

    // Never the user's own settings: a private HOME and XDG_CONFIG_HOME before QSettings first looks.
    QTemporaryDir home;
    // Without the private HOME the tests would work on the user's real settings, so the program
    // stops instead.
    if (!TestSupport::usePrivateHome(home))
        return 1;
    // And system folders of its own, where QSettings also looks.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(home.path() + QStringLiteral("/xdg1:") + home.path()
                                                 + QStringLiteral("/xdg2")));

    // Made after the environment is set, so that nothing in Qt can have looked up the old paths
    // before.
    QCoreApplication app(argc, argv);
    TestRegister test(home.path());
    // Runs the object directly instead of through a QTEST macro, because the test class needs the
    // HOME path in its constructor.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_register.moc"
