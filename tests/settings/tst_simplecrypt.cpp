/*
 * Checks SimpleCrypt from two sides: records it writes are read by a separate decoder, and records
 * it reads come from a vector file or a separate encoder. The Format namespace holds that second
 * reader and writer; they share the key stream and the CRC, and the reference vectors check the
 * decoder before it judges fresh records. Tests with a _data function run once per row, the others
 * once. Each test builds its own SimpleCrypt objects, so key, modes and last status do not carry
 * over, but within a test the order of calls matters because the status describes an earlier call.
 */
#include "settings/simplecrypt.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>

// The numeric values of the three enums are pinned at compile time, so inserting or reordering an
// enumerator stops the build instead of silently changing a number.
static_assert(SimpleCrypt::CompressWhenSmaller == 0 && SimpleCrypt::CompressAlways == 1
              && SimpleCrypt::CompressNever == 2, "compression policy values");
static_assert(SimpleCrypt::IntegrityNone == 0 && SimpleCrypt::IntegrityChecksum == 1
              && SimpleCrypt::IntegritySha1 == 2, "integrity mode values");
static_assert(SimpleCrypt::StatusOk == 0 && SimpleCrypt::StatusNoKey == 1 && SimpleCrypt::StatusBadVersion == 2
              && SimpleCrypt::StatusIntegrityFailed == 3, "status values");

// QtTest carries column values through QMetaType, so addColumn and QFETCH need these enums
// declared as metatypes. The macro specialises a Qt template and therefore has to stand at global
// scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(SimpleCrypt::CompressionPolicy)
Q_DECLARE_METATYPE(SimpleCrypt::IntegrityMode)
Q_DECLARE_METATYPE(SimpleCrypt::Status)

namespace {

// The record format, written here from its description alone so that what
// SimpleCrypt makes is checked by a second reader and writer.
namespace Format {

// Bits of the second record byte, which may be combined: 0x05 is a compressed payload with a SHA-1
// digest, 0x03 a compressed payload with a checksum.
const quint8 kCompressed = 0x01;
const quint8 kChecksum = 0x02;
const quint8 kSha1 = 0x04;

// CRC-16 of ISO 3309 / X.25, bit by bit: reflected 0x1021, start 0xFFFF, complemented.
quint16 crc16(const QByteArray &data)
{
    // Starting at 0xFFFF and complementing at the end makes the CRC of empty data 0x0000. The cast
    // to quint8 matters because char may be signed, and a negative value would set the high bits
    // of the register.
    quint16 crc = 0xFFFF;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return quint16(~crc);
}

// Spreads the key into eight bytes, lowest first: 0x0123456789ABCDEF becomes EF CD AB 89 67 45 23
// 01. Both encode and decode index this with the body position modulo 8, so the order must stay
// the same for both.
QByteArray keyBytes(quint64 key)
{
    QByteArray bytes;
    for (int i = 0; i < 8; ++i)
        bytes.append(char(key >> (8 * i)));
    return bytes;
}

// Result of decode. A caller must look at ok before using plaintext, which is filled only on
// success. The flags are already set when a later check fails, and storedCrc is set only for
// records with the checksum flag.
struct Decoded
{
    bool ok = false;
    quint8 flags = 0;
    QByteArray plaintext;
    quint16 storedCrc = 0;
};

// Undoes the cipher, then peels the body from the front: random byte, integrity field, payload.
// Integrity is checked before inflating because the checksum and the digest cover the payload as
// stored, compressed or not.
Decoded decode(const QByteArray &record, quint64 key)
{
    Decoded d;
    // Three bytes are the minimum: version, flags and the random byte. The size test has to come
    // first, since at(0) on an empty array is out of range.
    if (record.size() < 3 || quint8(record.at(0)) != 0x03)
        return d;
    d.flags = quint8(record.at(1));
    const QByteArray k = keyBytes(key);
    QByteArray plain;
    for (int i = 2; i < record.size(); ++i) {
        const int j = i - 2;
        // Each body byte was chained with the encrypted byte before it, so the previous value
        // comes from the record and not from the deciphered text. With kKey, body bytes FE 4B give
        // FE ^ EF = 11, then 4B ^ CD ^ FE = 78, the letter x.
        const quint8 previous = j == 0 ? 0 : quint8(record.at(i - 1));
        plain.append(char(quint8(record.at(i)) ^ quint8(k.at(j % 8)) ^ previous));
    }
    // The random byte only starts the chain and carries no data, so it is dropped. For a
    // three-byte record this leaves an empty payload.
    QByteArray rest = plain.mid(1);
    // The checksum is tried first and the digest only in its absence. With both flags set, the
    // bytes of a digest are therefore not removed from the payload.
    if (d.flags & kChecksum) {
        if (rest.size() < 2)
            return d;
        d.storedCrc = quint16((quint8(rest.at(0)) << 8) | quint8(rest.at(1)));
        rest = rest.mid(2);
        if (crc16(rest) != d.storedCrc)
            return d;
    } else if (d.flags & kSha1) {
        if (rest.size() < 20)
            return d;
        const QByteArray digest = rest.left(20);
        rest = rest.mid(20);
        if (QCryptographicHash::hash(rest, QCryptographicHash::Sha1) != digest)
            return d;
    }
    if (d.flags & kCompressed) {
        // The qCompress form: the plaintext's length, big-endian, then a zlib stream.
        if (rest.size() < 4)
            return d;
        const quint32 length = qFromBigEndian<quint32>(rest.constData());
        // A stated length of zero gives an empty result without inflating. For other lengths a
        // failed qUncompress returns an empty array, which the size comparison below turns into a
        // failure.
        rest = length == 0 ? QByteArray() : qUncompress(rest);
        if (quint32(rest.size()) != length)
            return d;
    }
    d.plaintext = rest;
    d.ok = true;
    return d;
}

// Builds a record with any flags and an already prepared body (random byte,
// integrity field, payload), for records SimpleCrypt would never make.
QByteArray encode(quint8 flags, const QByteArray &plainBody, quint64 key)
{
    // Mirror of decode: previous holds the encrypted byte just written and feeds the next one. The
    // body 11 78 under kKey becomes 11 ^ EF = FE, then 78 ^ CD ^ FE = 4B. Nothing is validated, so
    // the caller must supply a body whose layout suits its flags.
    const QByteArray k = keyBytes(key);
    QByteArray record;
    record.append(char(0x03));
    record.append(char(flags));
    quint8 previous = 0;
    for (int i = 0; i < plainBody.size(); ++i) {
        previous = quint8(plainBody.at(i)) ^ quint8(k.at(i % 8)) ^ previous;
        record.append(char(previous));
    }
    return record;
}

// High byte first, as decode reads the checksum field: 0x906E becomes 90 6E.
QByteArray bigEndian16(quint16 value)
{
    return QByteArray(1, char(value >> 8)) + char(value & 0xFF);
}

} // namespace Format

// All eight bytes of this key differ, so a wrong byte order or a wrong index into the key changes
// the result.
const quint64 kKey = Q_UINT64_C(0x0123456789ABCDEF);

// 9 bytes repeated 40 times make 360 bytes, repetitive enough that compression shortens them even
// with the length prefix.
QByteArray longRepetitiveText()
{
    return QByteArray("log line\n").repeated(40);
}

// Any name not listed, a misspelt one included, maps to StatusOk. The special word "unchanged"
// must be handled by the caller before it gets here.
SimpleCrypt::Status statusNamed(const QString &name)
{
    if (name == QLatin1String("StatusNoKey"))
        return SimpleCrypt::StatusNoKey;
    if (name == QLatin1String("StatusBadVersion"))
        return SimpleCrypt::StatusBadVersion;
    if (name == QLatin1String("StatusIntegrityFailed"))
        return SimpleCrypt::StatusIntegrityFailed;
    return SimpleCrypt::StatusOk;
}

} // namespace

class TestSimpleCrypt : public QObject
{
    Q_OBJECT

private slots:
    void referenceVectors_data();
    void referenceVectors();
    void readByIndependentDecoder_data();
    void readByIndependentDecoder();
    void checksumCheckValues();
    void bothIntegrityFlags();
    void tampering_data();
    void tampering();
    void anotherKey();
    void base64WithBlanks();
    void emptyPlaintext();
    void shortInputKeepsStatus();
    void noKey();
    void randomByteRunsThroughBody();
    void utf8Text();
    void damagedCompressedPayload_data();
    void damagedCompressedPayload();
};

// Records from an independent implementation decipher as stated.
void TestSimpleCrypt::referenceVectors_data()
{
    QTest::addColumn<quint64>("key");
    QTest::addColumn<QString>("record");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<QVariant>("text");

    // ORV_CIPHER_VECTORS has to expand to a string literal holding the path of the vector file,
    // since QStringLiteral accepts nothing else.
    QFile file(QStringLiteral(ORV_CIPHER_VECTORS));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const QJsonArray vectors = QJsonDocument::fromJson(file.readAll()).array();
    // Unparsable JSON yields an empty array, so without a lower bound the test could run with no
    // rows and check nothing.
    QVERIFY(vectors.size() >= 12);
    for (const QJsonValue &v : vectors) {
        const QJsonObject o = v.toObject();
        bool ok = false;
        // The key is a decimal string because a JSON number is read as a double, which cannot hold
        // every 64-bit integer exactly. The ok flag catches text that is not a number or does not
        // fit.
        const quint64 key = o.value(QStringLiteral("key")).toString().toULongLong(&ok, 10);
        QVERIFY(ok);
        // Where this value is not a string, the column gets an invalid QVariant, and the test then
        // skips its text comparison.
        const QJsonValue text = o.value(QStringLiteral("plaintext_utf8"));
        QTest::newRow(qPrintable(o.value(QStringLiteral("name")).toString()))
            << key << o.value(QStringLiteral("record_base64")).toString()
            << o.value(QStringLiteral("flags")).toInt() << o.value(QStringLiteral("status")).toString()
            << QByteArray::fromHex(o.value(QStringLiteral("plaintext_hex")).toString().toLatin1())
            << (text.isString() ? QVariant(text.toString()) : QVariant());
    }
}

void TestSimpleCrypt::referenceVectors()
{
    QFETCH(quint64, key);
    QFETCH(QString, record);
    QFETCH(int, flags);
    QFETCH(QString, status);
    QFETCH(QByteArray, plaintext);
    QFETCH(QVariant, text);

    const QByteArray bytes = QByteArray::fromBase64(record.toLatin1());
    // Reading index 1 comes before any size check, so even the short vectors need at least two
    // bytes. The cast through quint8 keeps flags of 0x80 and above positive.
    QCOMPARE(int(quint8(bytes.at(1))), flags);
    SimpleCrypt crypt(key);

    if (status == QLatin1String("unchanged")) {
        // A short input leaves whatever the previous call said.
        QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
        // Version byte 0x02 provokes StatusBadVersion first. A fresh object's status would not
        // show whether the short input left the status alone or set it.
        crypt.decryptToByteArray(QByteArray("\x02\x04\x00", 3));
        QCOMPARE(crypt.lastStatus(), SimpleCrypt::StatusBadVersion);
        QVERIFY(crypt.decryptToByteArray(record).isEmpty());
        QCOMPARE(crypt.lastStatus(), SimpleCrypt::StatusBadVersion);
        return;
    }

    const SimpleCrypt::Status expected = statusNamed(status);
    // The expected warning must be registered before the call that emits it. QtTest also fails the
    // row if the warning never comes, so this checks the message as well as hiding it.
    if (expected == SimpleCrypt::StatusBadVersion)
        QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    QCOMPARE(crypt.decryptToByteArray(record), plaintext);
    QCOMPARE(crypt.lastStatus(), expected);
    if (text.isValid()) {
        QCOMPARE(crypt.decryptToString(record), text.toString());
        QCOMPARE(crypt.lastStatus(), expected);
    }

    // The test's own decoder agrees, so it can be trusted with our records below.
    const Format::Decoded decoded = Format::decode(bytes, key);
    QCOMPARE(decoded.ok, expected == SimpleCrypt::StatusOk);
    if (decoded.ok)
        QCOMPARE(decoded.plaintext, plaintext);
}

// What SimpleCrypt makes under every policy and mode is read by the test's own decoder.
void TestSimpleCrypt::readByIndependentDecoder_data()
{
    QTest::addColumn<quint64>("key");
    QTest::addColumn<SimpleCrypt::CompressionPolicy>("policy");
    QTest::addColumn<SimpleCrypt::IntegrityMode>("mode");
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<int>("flags");

    const QByteArray code("12345678");
    // Sign extension of a negative 32-bit number: -559038737 is 0xDEADBEEF and widens to
    // 0xFFFFFFFFDEADBEEF, so the upper four key bytes are all 0xFF.
    const quint64 negative = quint64(qint64(qint32(-559038737)));
    QTest::newRow("store: short text stays plain") << kKey << SimpleCrypt::CompressWhenSmaller
                                                   << SimpleCrypt::IntegritySha1 << code << 0x04;
    QTest::newRow("store: long text compressed") << negative << SimpleCrypt::CompressWhenSmaller
                                                 << SimpleCrypt::IntegritySha1 << longRepetitiveText() << 0x05;
    QTest::newRow("store: empty") << kKey << SimpleCrypt::CompressWhenSmaller << SimpleCrypt::IntegritySha1
                                  << QByteArray() << 0x04;
    QTest::newRow("defaults") << kKey << SimpleCrypt::CompressWhenSmaller << SimpleCrypt::IntegrityChecksum
                              << code << 0x02;
    QTest::newRow("always compress, checksum") << kKey << SimpleCrypt::CompressAlways
                                               << SimpleCrypt::IntegrityChecksum << code << 0x03;
    QTest::newRow("always compress, empty") << kKey << SimpleCrypt::CompressAlways << SimpleCrypt::IntegritySha1
                                            << QByteArray() << 0x05;
    QTest::newRow("never compress, long") << kKey << SimpleCrypt::CompressNever << SimpleCrypt::IntegritySha1
                                          << longRepetitiveText() << 0x04;
    // The explicit length 4 keeps the zero byte and what follows it; without it the array would
    // end after the first letter. With key 0 and no integrity field, only the chaining from the
    // random byte changes the bytes.
    QTest::newRow("no integrity, key 0, zero bytes") << quint64(0) << SimpleCrypt::CompressNever
                                                     << SimpleCrypt::IntegrityNone << QByteArray("a\0b\xff", 4)
                                                     << 0x00;
    QTest::newRow("all key bits") << ~quint64(0) << SimpleCrypt::CompressWhenSmaller
                                  << SimpleCrypt::IntegrityChecksum << longRepetitiveText() << 0x03;
}

void TestSimpleCrypt::readByIndependentDecoder()
{
    QFETCH(quint64, key);
    QFETCH(SimpleCrypt::CompressionPolicy, policy);
    QFETCH(SimpleCrypt::IntegrityMode, mode);
    QFETCH(QByteArray, plaintext);
    QFETCH(int, flags);

    SimpleCrypt crypt(key);
    crypt.setCompressionPolicy(policy);
    crypt.setIntegrityMode(mode);
    const QByteArray record = crypt.encryptToByteArray(plaintext);
    QCOMPARE(crypt.lastStatus(), SimpleCrypt::StatusOk);
    const Format::Decoded decoded = Format::decode(record, key);
    QVERIFY(decoded.ok);
    QCOMPARE(int(decoded.flags), flags);
    QCOMPARE(decoded.plaintext, plaintext);

    // The text form is the same record in standard Base64.
    const QString text = crypt.encryptToString(plaintext);
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$")).match(text).hasMatch());
    // encryptToString encrypts anew and may draw another random byte, so the decoded plaintexts
    // are compared and not the two records.
    QCOMPARE(Format::decode(QByteArray::fromBase64(text.toLatin1()), key).plaintext, plaintext);
}

// The integrity field holds Qt's ISO 3309 CRC-16, big-endian.
void TestSimpleCrypt::checksumCheckValues()
{
    QCOMPARE(Format::crc16("123456789"), quint16(0x906E));
    QCOMPARE(Format::crc16(QByteArray()), quint16(0x0000));

    SimpleCrypt crypt(kKey);
    // The checksum covers the payload as stored, so compression is switched off to have it cover
    // the nine digits themselves. The integrity mode is left at its default, which must be the
    // checksum for storedCrc to be filled.
    crypt.setCompressionPolicy(SimpleCrypt::CompressNever);
    Format::Decoded d = Format::decode(crypt.encryptToByteArray(QByteArray("123456789")), kKey);
    QVERIFY(d.ok);
    QCOMPARE(d.storedCrc, quint16(0x906E));
    d = Format::decode(crypt.encryptToByteArray(QByteArray()), kKey);
    QVERIFY(d.ok);
    QCOMPARE(d.storedCrc, quint16(0x0000));
}

// Flags 0x02 and 0x04 together: only the checksum is checked and the digest
// bytes, here not even a valid digest, stay part of the payload.
void TestSimpleCrypt::bothIntegrityFlags()
{
    const QByteArray payload = QByteArray(20, '\x5a') + "abc";
    // The checksum is valid for all 23 payload bytes, the 20 filler bytes included. A reader that
    // also honoured the digest flag would fail here or return only "abc".
    const QByteArray body = QByteArray(1, '\x11') + Format::bigEndian16(Format::crc16(payload)) + payload;
    SimpleCrypt crypt(kKey);
    QCOMPARE(crypt.decryptToByteArray(Format::encode(0x06, body, kKey)), payload);
    QCOMPARE(crypt.lastStatus(), SimpleCrypt::StatusOk);
}

// A changed body byte fails the integrity check; without one it damages the plaintext silently.
void TestSimpleCrypt::tampering_data()
{
    QTest::addColumn<SimpleCrypt::IntegrityMode>("mode");
    QTest::addColumn<SimpleCrypt::Status>("status");
    QTest::newRow("sha1") << SimpleCrypt::IntegritySha1 << SimpleCrypt::StatusIntegrityFailed;
    QTest::newRow("checksum") << SimpleCrypt::IntegrityChecksum << SimpleCrypt::StatusIntegrityFailed;
    QTest::newRow("none") << SimpleCrypt::IntegrityNone << SimpleCrypt::StatusOk;
}

void TestSimpleCrypt::tampering()
{
    QFETCH(SimpleCrypt::IntegrityMode, mode);
    QFETCH(SimpleCrypt::Status, status);

    const QByteArray plaintext("11222333000181");
    SimpleCrypt crypt(kKey);
    crypt.setIntegrityMode(mode);
    const QByteArray record = crypt.encryptToByteArray(plaintext);
    // Starts after version and flags, which the integrity field does not cover. Because of the
    // chaining, a flipped bit in record byte i changes deciphered bytes i and i + 1. So even a
    // change to the random byte at index 2 reaches the field after it, or the first plaintext byte
    // when there is no integrity field.
    for (int i = 2; i < record.size(); ++i) {
        QByteArray changed = record;
        changed[i] = char(changed.at(i) ^ 0x01);
        const QByteArray result = crypt.decryptToByteArray(changed);
        QCOMPARE(crypt.lastStatus(), status);
        if (status == SimpleCrypt::StatusOk) {
            QCOMPARE(result.size(), plaintext.size());
            QVERIFY(result != plaintext);
        } else {
            QVERIFY(result.isEmpty());
        }
    }
}

void TestSimpleCrypt::anotherKey()
{
    SimpleCrypt writer(kKey);
    writer.setIntegrityMode(SimpleCrypt::IntegritySha1);
    const QString record = writer.encryptToString(QStringLiteral("ACTIVATION-123"));
    // Flips one bit in the second key byte, CD to CC. Decryption then goes wrong at body positions
    // 1, 9 and 17, which all lie inside the digest, and at every eighth byte after them.
    SimpleCrypt reader(kKey ^ 0x100);
    QCOMPARE(reader.decryptToString(record), QString());
    QCOMPARE(reader.lastStatus(), SimpleCrypt::StatusIntegrityFailed);
}

// Characters outside the Base64 alphabet are skipped.
void TestSimpleCrypt::base64WithBlanks()
{
    SimpleCrypt crypt(kKey);
    crypt.setIntegrityMode(SimpleCrypt::IntegritySha1);
    const QString record = crypt.encryptToString(QStringLiteral("47 - VL - VALDERA"));
    QString spaced;
    for (int i = 0; i < record.size(); ++i) {
        spaced += record.at(i);
        // Puts a blank after every character, cycling through space, line feed, tab, carriage
        // return and line feed, so that each group of four Base64 characters is broken up.
        spaced += QStringLiteral(" \n\t\r\n").at(i % 5);
    }
    QCOMPARE(crypt.decryptToString(QStringLiteral("\n  ") + spaced + QStringLiteral("\r\n")),
             QStringLiteral("47 - VL - VALDERA"));
    QCOMPARE(crypt.lastStatus(), SimpleCrypt::StatusOk);
}

// An empty plaintext makes a real record; reading it gives "" with StatusOk,
// which lastStatus tells apart from a failure.
void TestSimpleCrypt::emptyPlaintext()
{
    SimpleCrypt crypt(kKey);
    crypt.setIntegrityMode(SimpleCrypt::IntegritySha1);
    const QString record = crypt.encryptToString(QString());
    // Version and flags, the random byte and the SHA-1 digest of nothing; no payload bytes follow.
    QCOMPARE(QByteArray::fromBase64(record.toLatin1()).size(), 2 + 1 + 20);
    QCOMPARE(crypt.decryptToString(record), QString());
    QCOMPARE(crypt.lastStatus(), SimpleCrypt::StatusOk);
    // kKey + 1 changes only the lowest key byte, EF to F0. That damages the random byte and also
    // body positions 8 and 16 inside the digest, so the read fails. QString comparison treats null
    // and empty as equal, so the text alone looks like the successful read above.
    QCOMPARE(SimpleCrypt(kKey + 1).decryptToString(record), QString());
}

void TestSimpleCrypt::shortInputKeepsStatus()
{
    SimpleCrypt crypt(kKey);
    crypt.setIntegrityMode(SimpleCrypt::IntegritySha1);
    const QByteArray record = crypt.encryptToByteArray(QByteArray("x"));
    QByteArray changed = record;
    // Damages the last payload byte to leave StatusIntegrityFailed behind. The short inputs below
    // must keep that value, which shows that they neither reset the status to StatusOk nor set one
    // of their own.
    changed[record.size() - 1] = char(changed.at(record.size() - 1) ^ 0x40);
    crypt.decryptToByteArray(changed);
    QCOMPARE(crypt.lastStatus(), SimpleCrypt::StatusIntegrityFailed);
    for (const QByteArray &shortInput : {QByteArray(), QByteArray("\x03"), QByteArray("\x03\x04")}) {
        QVERIFY(crypt.decryptToByteArray(shortInput).isEmpty());
        QCOMPARE(crypt.lastStatus(), SimpleCrypt::StatusIntegrityFailed);
    }
    // Three bytes are a record: version, flags and the random byte.
    QVERIFY(crypt.decryptToByteArray(Format::encode(0x00, QByteArray(1, '\x7f'), kKey)).isEmpty());
    // A complete record does replace the old status, so the failure left from before is gone.
    QCOMPARE(crypt.lastStatus(), SimpleCrypt::StatusOk);
}

void TestSimpleCrypt::noKey()
{
    // Built without a key, which is a state of its own: both directions warn, return nothing and
    // report StatusNoKey. setKey(0) below ends that state, so the absence of a key cannot be
    // recognised by the value 0.
    SimpleCrypt crypt;
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QCOMPARE(crypt.encryptToString(QStringLiteral("x")), QString());
    QCOMPARE(crypt.lastStatus(), SimpleCrypt::StatusNoKey);

    SimpleCrypt keyed(0); // key 0 is a key like any other
    const QByteArray record = keyed.encryptToByteArray(QByteArray("x"));
    QCOMPARE(keyed.lastStatus(), SimpleCrypt::StatusOk);

    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QVERIFY(crypt.decryptToByteArray(record).isEmpty());
    QCOMPARE(crypt.lastStatus(), SimpleCrypt::StatusNoKey);

    crypt.setKey(0);
    QCOMPARE(crypt.decryptToByteArray(record), QByteArray("x"));
    QCOMPARE(crypt.lastStatus(), SimpleCrypt::StatusOk);
}

// Two records of one plaintext differ in every body byte once their random bytes differ.
void TestSimpleCrypt::randomByteRunsThroughBody()
{
    SimpleCrypt crypt(kKey);
    const QByteArray first = crypt.encryptToByteArray(QByteArray("same plaintext"));
    QByteArray second;
    // Two random bytes may coincide, so encryption is repeated up to 100 times until they differ.
    // The isEmpty test comes first because second has no byte 2 before the first attempt.
    for (int attempt = 0; attempt < 100 && (second.isEmpty() || second.at(2) == first.at(2)); ++attempt)
        second = crypt.encryptToByteArray(QByteArray("same plaintext"));
    QVERIFY(second.at(2) != first.at(2));
    QCOMPARE(second.size(), first.size());
    // Plaintext, key and integrity field are equal in both records, so the chaining carries the
    // difference of the random bytes on unchanged: 0x10 against 0x13 gives a difference of 0x03 at
    // every body index.
    for (int i = 2; i < first.size(); ++i)
        QVERIFY2(first.at(i) != second.at(i), qPrintable(QString::number(i)));
    QCOMPARE(crypt.decryptToByteArray(second), QByteArray("same plaintext"));
}

void TestSimpleCrypt::utf8Text()
{
    SimpleCrypt crypt(kKey);
    const QString text = QStringLiteral("Código de Ativação ✓");
    const QByteArray record = crypt.encryptToByteArray(text);
    QCOMPARE(Format::decode(record, kKey).plaintext, text.toUtf8());
    QCOMPARE(crypt.decryptToString(record), text);
    // Every deciphered byte reaches the text, zero bytes too.
    const QByteArray withZero("a\0b", 3);
    // The expected string is built with an explicit length of 3, since fromUtf8 without one would
    // stop at the zero byte.
    QCOMPARE(crypt.decryptToString(crypt.encryptToByteArray(withZero)), QString::fromUtf8(withZero.constData(), 3));
}

// A compressed payload that cannot be inflated is a failure, never an empty success.
void TestSimpleCrypt::damagedCompressedPayload_data()
{
    QTest::addColumn<QByteArray>("payload");
    // True means that a warning starting with qUncompress must appear; false only means that none
    // is awaited.
    QTest::addColumn<bool>("qtWarns");
    QTest::addColumn<SimpleCrypt::Status>("status");
    QByteArray broken = qCompress(QByteArray("some text to lose"), 9);
    // Bytes 0 to 3 are the length and 4 to 5 the zlib header, so index 6 is the first byte of the
    // deflate data. The stated length stays correct and only the stream is damaged.
    broken[6] = char(broken.at(6) ^ 0x55);
    QTest::newRow("broken stream") << broken << true << SimpleCrypt::StatusIntegrityFailed;
    QTest::newRow("shorter than its length") << QByteArray("\x00\x00", 2) << true
                                             << SimpleCrypt::StatusIntegrityFailed;
    QTest::newRow("impossible length") << QByteArray("\x7f\xff\xff\xff\x78\x9c\x03\x00", 8) << false
                                       << SimpleCrypt::StatusIntegrityFailed;
    QTest::newRow("empty, as qCompress makes it") << QByteArray(4, '\0') << false << SimpleCrypt::StatusOk;
    // A stated length other than the stream's, and more than a stored value may hold.
    QByteArray understated = qCompress(QByteArray(4000, 'a'), 9);
    // Overwrites the four-byte length in place and leaves the stream intact: it now claims 1 byte
    // while the stream inflates to 4000. The overstated row claims 5000 for the same stream.
    qToBigEndian(quint32(1), understated.data());
    QTest::newRow("stream longer than its length") << understated << false << SimpleCrypt::StatusIntegrityFailed;
    QByteArray overstated = qCompress(QByteArray(4000, 'a'), 9);
    qToBigEndian(quint32(5000), overstated.data());
    QTest::newRow("stream shorter than its length") << overstated << false << SimpleCrypt::StatusIntegrityFailed;
    // Length and stream agree here, at 67108865 bytes, so the size is the only reason to refuse
    // it.
    QTest::newRow("64 MiB and a byte") << qCompress(QByteArray(64 * 1024 * 1024 + 1, '\0'), 1) << false
                                       << SimpleCrypt::StatusIntegrityFailed;
}

void TestSimpleCrypt::damagedCompressedPayload()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, qtWarns);
    QFETCH(SimpleCrypt::Status, status);

    // The digest is computed over the damaged payload and is therefore valid. The record passes
    // the integrity check, and a failure can come only from the inflating step, which reports the
    // same StatusIntegrityFailed.
    const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    const QByteArray record = Format::encode(0x05, QByteArray(1, '\x42') + digest + payload, kKey);
    if (qtWarns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^qUncompress")));
    SimpleCrypt crypt(kKey);
    QVERIFY(crypt.decryptToByteArray(record).isEmpty());
    QCOMPARE(crypt.lastStatus(), status);
}

// Runs the tests under a QCoreApplication, without a display. The moc file included after it is
// needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSimpleCrypt)
#include "tst_simplecrypt.moc"
