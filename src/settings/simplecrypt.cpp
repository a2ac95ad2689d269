#include "settings/simplecrypt.h"

#include "settings/settingslog.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtEndian>

namespace {

const char kVersion = 0x03;

enum Flag : char {
    FlagCompressed = 0x01,
    FlagChecksum = 0x02,
    FlagSha1 = 0x04
};

const int kChecksumSize = 2;
const int kSha1Size = 20;
const quint64 kMaxDeflateRatio = 1040;
// The most a compressed payload may hold. Stored values are a few hundred
// bytes; without a bound a one-megabyte record could inflate to more than a
// QString holds, and decryptToString() then ended the program.
const quint32 kMaxInflated = 64 * 1024 * 1024;
// Beyond this qUncompress refuses to allocate (QByteArray's own limit).
const quint64 kMaxQtBuffer = 0x7fff0000;

// The leading random byte only makes equal plaintexts give different records;
// it is no secret, so a per-thread generator seeded once from Qt's suffices.
char randomByte()
{
    thread_local QRandomGenerator generator(QRandomGenerator::global()->generate());
    return char(generator.generate() & 0xFF);
}

QByteArray sha1(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

// CRC-16/CCITT as qChecksum gives it; its pointer-and-length form is
// deprecated in Qt 6, its view form absent from Qt 5.
quint16 checksum(const QByteArray &data)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return qChecksum(QByteArrayView(data));
#else
    return qChecksum(data.constData(), uint(data.size()));
#endif
}

} // namespace

SimpleCrypt::SimpleCrypt() = default;

SimpleCrypt::SimpleCrypt(quint64 key)
    : m_key(key)
{
    splitKey();
}

SimpleCrypt::~SimpleCrypt()
{
    m_keyBytes.fill(0);
    m_key = 0;
}

void SimpleCrypt::setKey(quint64 key)
{
    m_key = key;
    splitKey();
}

void SimpleCrypt::splitKey()
{
    m_keyBytes.clear();
    m_keyBytes.reserve(8);
    for (int i = 0; i < 8; ++i)
        m_keyBytes.append(char((m_key >> (8 * i)) & 0xFF));
}

QByteArray SimpleCrypt::encryptToByteArray(const QByteArray &plaintext)
{
    if (m_keyBytes.isEmpty()) {
        qCWarning(lcSettings, "No key set.");
        m_lastStatus = StatusNoKey;
        return QByteArray();
    }

    char flags = 0;
    QByteArray payload = plaintext;
    // A reader refuses to inflate beyond kMaxInflated: larger plaintexts stay plain.
    if (m_compressionPolicy != CompressNever && quint64(plaintext.size()) <= kMaxInflated) {
        const QByteArray compressed = qCompress(plaintext, 9);
        if (m_compressionPolicy == CompressAlways || compressed.size() < plaintext.size()) {
            payload = compressed;
            flags |= FlagCompressed;
        }
    }

    QByteArray integrity;
    if (m_integrityMode == IntegrityChecksum) {
        flags |= FlagChecksum;
        const quint16 crc = checksum(payload);
        integrity.resize(kChecksumSize);
        qToBigEndian(crc, integrity.data());
    } else if (m_integrityMode == IntegritySha1) {
        flags |= FlagSha1;
        integrity = sha1(payload);
    }

    QByteArray body;
    body.reserve(1 + integrity.size() + payload.size());
    body.append(randomByte());
    body.append(integrity);
    body.append(payload);

    // Chained XOR: each byte also depends on the previous scrambled byte.
    char last = 0;
    for (int i = 0; i < body.size(); ++i) {
        body[i] = char(body.at(i) ^ m_keyBytes.at(i % 8) ^ last);
        last = body.at(i);
    }

    QByteArray record;
    record.reserve(2 + body.size());
    record.append(kVersion);
    record.append(flags);
    record.append(body);
    m_lastStatus = StatusOk;
    return record;
}

QByteArray SimpleCrypt::encryptToByteArray(const QString &plaintext)
{
    return encryptToByteArray(plaintext.toUtf8());
}

QString SimpleCrypt::encryptToString(const QString &plaintext)
{
    return encryptToString(plaintext.toUtf8());
}

QString SimpleCrypt::encryptToString(const QByteArray &plaintext)
{
    return QString::fromLatin1(encryptToByteArray(plaintext).toBase64());
}

QByteArray SimpleCrypt::decryptToByteArray(const QByteArray &cypher)
{
    if (m_keyBytes.isEmpty()) {
        qCWarning(lcSettings, "No key set.");
        m_lastStatus = StatusNoKey;
        return QByteArray();
    }
    if (cypher.size() < 3)
        return QByteArray();
    if (cypher.at(0) != kVersion) {
        m_lastStatus = StatusBadVersion;
        qCWarning(lcSettings, "Invalid version or not a cyphertext.");
        return QByteArray();
    }

    const char flags = cypher.at(1);
    QByteArray body = cypher.mid(2);
    char last = 0;
    for (int i = 0; i < body.size(); ++i) {
        const char scrambled = body.at(i);
        body[i] = char(scrambled ^ m_keyBytes.at(i % 8) ^ last);
        last = scrambled;
    }
    body.remove(0, 1); // the random byte

    if (flags & FlagChecksum) {
        if (body.size() < kChecksumSize) {
            m_lastStatus = StatusIntegrityFailed;
            return QByteArray();
        }
        const quint16 stored = qFromBigEndian<quint16>(body.constData());
        body.remove(0, kChecksumSize);
        if (checksum(body) != stored) {
            m_lastStatus = StatusIntegrityFailed;
            return QByteArray();
        }
    } else if (flags & FlagSha1) {
        if (body.size() < kSha1Size) {
            m_lastStatus = StatusIntegrityFailed;
            return QByteArray();
        }
        const QByteArray stored = body.left(kSha1Size);
        body.remove(0, kSha1Size);
        if (sha1(body) != stored) {
            m_lastStatus = StatusIntegrityFailed;
            return QByteArray();
        }
    }

    if (flags & FlagCompressed) {
        const quint32 declared = body.size() >= 4 ? qFromBigEndian<quint32>(body.constData()) : 0;
        // Deflate never shrinks data more than about 1032:1, so a larger declared
        // length is damage; refusing it spares qUncompress a huge allocation.
        const quint64 mostPossible = quint64(body.size()) * kMaxDeflateRatio;
        if (declared > kMaxInflated || declared > mostPossible) {
            m_lastStatus = StatusIntegrityFailed;
            return QByteArray();
        }
        // qUncompress sizes its buffer by the stated length and, while the
        // stream goes on, doubles it and inflates everything again: many passes
        // over a stream that understates. Stating the most the stream can hold
        // makes one pass enough; the length recorded is checked below.
        QByteArray stream = body;
        if (stream.size() > 4)
            qToBigEndian(quint32(qMin<quint64>(mostPossible, kMaxQtBuffer)), stream.data());
        const QByteArray inflated = qUncompress(stream);
        // qCompress records the exact length. Any other result is damage: a
        // broken stream (qUncompress answers it with nothing) or one longer or
        // shorter than its length says.
        if (body.size() < 4 || inflated.size() != int(declared)) {
            m_lastStatus = StatusIntegrityFailed;
            return QByteArray();
        }
        body = inflated;
    }

    m_lastStatus = StatusOk;
    return body;
}

QByteArray SimpleCrypt::decryptToByteArray(const QString &cyphertext)
{
    return decryptToByteArray(QByteArray::fromBase64(cyphertext.toLatin1()));
}

QString SimpleCrypt::decryptToString(const QByteArray &cypher)
{
    const QByteArray plain = decryptToByteArray(cypher);
    // The pointer-and-size form keeps bytes after an embedded zero.
    return QString::fromUtf8(plain.constData(), plain.size());
}

QString SimpleCrypt::decryptToString(const QString &cyphertext)
{
    return decryptToString(QByteArray::fromBase64(cyphertext.toLatin1()));
}
