#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QSharedDataPointer>

class NtpReplyPrivate;

/// One SNTP reply as it was received: the NTP header fields, the four
/// timestamps as date-times and the RFC 4330 delay and offset. Immutable and
/// implicitly shared, so it travels cheaply in signals.
class NtpReply
{
public:
    /// Shortest datagram that holds an NTP header.
    static constexpr int HeaderSize = 48;
    /// Milliseconds between 1900-01-01 (NTP epoch) and 1970-01-01 (Unix epoch).
    static constexpr qint64 NtpEpochOffsetMs = 2208988800000LL;

    /// A null reply: zero packet, null destination time.
    NtpReply();
    explicit NtpReply(NtpReplyPrivate *d);
    NtpReply(const NtpReply &other);
    NtpReply &operator=(const NtpReply &other);
    ~NtpReply();

    /// The reply a datagram makes when taken from the socket at
    /// destinationTime; null when the datagram is shorter than HeaderSize
    /// (or destinationTime is null). Needs no socket, so any bytes can be tried.
    static NtpReply fromDatagram(const QByteArray &datagram, const QDateTime &destinationTime);

    int leapIndicator() const;
    int versionNumber() const;
    int mode() const;
    int stratum() const;
    double pollInterval() const;
    double precision() const;

    QDateTime referenceTime() const;
    QDateTime originTime() const;
    QDateTime receiveTime() const;
    QDateTime transmitTime() const;
    QDateTime destinationTime() const;

    /// The originate timestamp as sent on the wire (seconds << 32 | fraction);
    /// a server copies our transmit timestamp here, which ties a reply to its request.
    quint64 originTimestamp() const;

    qint64 roundTripDelay() const;
    qint64 localClockOffset() const;

    bool isNull() const;
    /// The stored 68 bytes: header and authenticator, zero beyond the datagram.
    QByteArray packet() const;

    /// Era-0 NTP timestamp to milliseconds since the Unix epoch (fraction truncated).
    static qint64 timestampToMSecsSinceEpoch(quint64 timestamp);
    static QDateTime timestampToDateTime(quint64 timestamp);

private:
    quint64 timestampAt(int offset) const;
    quint8 byteAt(int offset) const;

    QSharedDataPointer<NtpReplyPrivate> d;
};

Q_DECLARE_METATYPE(NtpReply)
