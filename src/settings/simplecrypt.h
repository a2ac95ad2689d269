#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

/// A small symmetric cipher for values kept in the user's settings. It turns
/// text or bytes into a self-describing record (version, flags, a body that is
/// optionally compressed and protected by a CRC-16 or a SHA-1 digest, led by a
/// random byte and scrambled with a 64-bit key by a chained XOR). Deciphering
/// follows the record's own flags. Failures give an empty result and a status.
/// A compressed payload holds at most 64 MiB and exactly the length it states:
/// a larger plaintext is stored uncompressed, and any other record is damage.
class SimpleCrypt
{
public:
    enum CompressionPolicy {
        CompressWhenSmaller = 0,
        CompressAlways = 1,
        CompressNever = 2
    };
    enum IntegrityMode {
        IntegrityNone = 0,
        IntegrityChecksum = 1,
        IntegritySha1 = 2
    };
    enum Status {
        StatusOk = 0,
        StatusNoKey = 1,
        StatusBadVersion = 2,
        StatusIntegrityFailed = 3
    };

    SimpleCrypt();
    explicit SimpleCrypt(quint64 key);
    ~SimpleCrypt();

    void setKey(quint64 key);
    void setCompressionPolicy(CompressionPolicy policy) { m_compressionPolicy = policy; }
    CompressionPolicy compressionPolicy() const { return m_compressionPolicy; }
    void setIntegrityMode(IntegrityMode mode) { m_integrityMode = mode; }
    IntegrityMode integrityMode() const { return m_integrityMode; }
    /// Outcome of the last call; a decipher call on fewer than 3 bytes leaves it as it was.
    Status lastStatus() const { return m_lastStatus; }

    QByteArray encryptToByteArray(const QByteArray &plaintext);
    QByteArray encryptToByteArray(const QString &plaintext);
    QString encryptToString(const QString &plaintext);
    QString encryptToString(const QByteArray &plaintext);

    QByteArray decryptToByteArray(const QByteArray &cypher);
    QByteArray decryptToByteArray(const QString &cyphertext);
    QString decryptToString(const QByteArray &cypher);
    QString decryptToString(const QString &cyphertext);

private:
    void splitKey();

    quint64 m_key = 0;
    QVector<char> m_keyBytes;
    CompressionPolicy m_compressionPolicy = CompressWhenSmaller;
    IntegrityMode m_integrityMode = IntegrityChecksum;
    Status m_lastStatus = StatusOk;
};
