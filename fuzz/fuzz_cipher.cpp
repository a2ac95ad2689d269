// Bytes as a cipher record through every decipher overload, with any key; a
// record that deciphers is enciphered again and must come back unchanged.
//
// Input: 8 bytes of key (least significant first), then the record. Fewer
// than 8 bytes: the whole input is the record, read by an object without a key.
#include "fuzzcheck.h"
#include "settings/simplecrypt.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {

constexpr char kVersion = 0x03;

bool known(SimpleCrypt::Status status)
{
    return status == SimpleCrypt::StatusOk || status == SimpleCrypt::StatusNoKey
           || status == SimpleCrypt::StatusBadVersion || status == SimpleCrypt::StatusIntegrityFailed;
}

QString utf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

// Deciphers the record's bytes and checks what the status may be.
QByteArray decipher(SimpleCrypt &crypt, const QByteArray &record)
{
    const SimpleCrypt::Status before = crypt.lastStatus();
    const QByteArray plain = crypt.decryptToByteArray(record);
    const SimpleCrypt::Status status = crypt.lastStatus();
    FUZZ_CHECK(known(status));
    FUZZ_CHECK(status == SimpleCrypt::StatusOk || plain.isEmpty());
    if (record.size() < 3) {
        FUZZ_CHECK(status == before && plain.isEmpty());
    } else if (record.at(0) != kVersion) {
        FUZZ_CHECK(status == SimpleCrypt::StatusBadVersion);
    } else {
        // Only an integrity field or a compressed payload can fail a version-3 record.
        FUZZ_CHECK(status == SimpleCrypt::StatusOk
                   || (status == SimpleCrypt::StatusIntegrityFailed && (record.at(1) & 0x07) != 0));
    }
    return plain;
}

// The record through the byte form and, as its Base64 text, through the text
// form of both calls; all four must agree.
QByteArray decipherAll(SimpleCrypt &crypt, const QByteArray &record, SimpleCrypt::Status *status)
{
    const QByteArray plain = decipher(crypt, record);
    const SimpleCrypt::Status st = crypt.lastStatus();
    const QString base64 = QString::fromLatin1(record.toBase64());
    FUZZ_CHECK(crypt.decryptToByteArray(base64) == plain);
    FUZZ_CHECK(crypt.lastStatus() == st);
    FUZZ_CHECK(crypt.decryptToString(record) == utf8(plain));
    FUZZ_CHECK(crypt.lastStatus() == st);
    FUZZ_CHECK(crypt.decryptToString(base64) == utf8(plain));
    FUZZ_CHECK(crypt.lastStatus() == st);
    *status = st;
    return plain;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The cipher's warnings and qUncompress's complaints, by the thousand, are
    // not findings; dropping them keeps the run fast.
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    Q_UNUSED(quiet);

    const char *bytes = reinterpret_cast<const char *>(data);
    if (size < 8) {
        SimpleCrypt keyless;
        const QByteArray record(bytes, int(size));
        FUZZ_CHECK(keyless.decryptToByteArray(record).isEmpty());
        FUZZ_CHECK(keyless.lastStatus() == SimpleCrypt::StatusNoKey);
        FUZZ_CHECK(keyless.decryptToString(QString::fromLatin1(record.constData(), record.size())).isEmpty());
        FUZZ_CHECK(keyless.lastStatus() == SimpleCrypt::StatusNoKey);
        return 0;
    }

    quint64 key = 0;
    for (int i = 0; i < 8; ++i)
        key |= quint64(data[i]) << (8 * i);
    const QByteArray record(bytes + 8, int(size - 8));

    SimpleCrypt crypt(key);
    SimpleCrypt::Status status = SimpleCrypt::StatusOk;
    const QByteArray plain = decipherAll(crypt, record, &status);

    // The same bytes taken as hostile Base64 text (stray characters skipped)
    // must give what their decoding gives through the byte form.
    const QString text = QString::fromLatin1(record.constData(), record.size());
    const QByteArray decoded = QByteArray::fromBase64(record);
    const QByteArray decodedPlain = decipher(crypt, decoded);
    const SimpleCrypt::Status decodedStatus = crypt.lastStatus();
    FUZZ_CHECK(crypt.decryptToByteArray(text) == decodedPlain);
    FUZZ_CHECK(crypt.lastStatus() == decodedStatus);
    FUZZ_CHECK(crypt.decryptToString(text) == utf8(decodedPlain));
    FUZZ_CHECK(crypt.lastStatus() == decodedStatus);

    if (status != SimpleCrypt::StatusOk || record.size() < 3)
        return 0;

    // Enciphered again the way the record says it was made (flag 0x08, unused
    // by the format, picks the compress-when-smaller policy), then read back by
    // a fresh object with the same key.
    const char flags = record.at(1);
    SimpleCrypt writer(key);
    writer.setCompressionPolicy((flags & 0x01) ? SimpleCrypt::CompressAlways
                                : (flags & 0x08) ? SimpleCrypt::CompressWhenSmaller
                                                 : SimpleCrypt::CompressNever);
    writer.setIntegrityMode((flags & 0x02) ? SimpleCrypt::IntegrityChecksum
                            : (flags & 0x04) ? SimpleCrypt::IntegritySha1
                                             : SimpleCrypt::IntegrityNone);
    const QByteArray again = writer.encryptToByteArray(plain);
    FUZZ_CHECK(writer.lastStatus() == SimpleCrypt::StatusOk);
    FUZZ_CHECK(again.size() >= 3 && again.at(0) == kVersion);
    FUZZ_CHECK((again.at(1) & 0x06) == ((flags & 0x02) ? 0x02 : (flags & 0x04) ? 0x04 : 0));

    SimpleCrypt reader(key);
    SimpleCrypt::Status againStatus = SimpleCrypt::StatusIntegrityFailed;
    FUZZ_CHECK(decipherAll(reader, again, &againStatus) == plain);
    FUZZ_CHECK(againStatus == SimpleCrypt::StatusOk);
    return 0;
}
