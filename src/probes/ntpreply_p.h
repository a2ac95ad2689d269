#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSharedData>

/// The shared record behind NtpReply: the received packet (header and optional
/// authenticator, zero-filled to 68 bytes) and the local time of its arrival.
class NtpReplyPrivate : public QSharedData
{
public:
    static constexpr int PacketSize = 68;

    NtpReplyPrivate() : packet(PacketSize, '\0') {}
    NtpReplyPrivate(const QByteArray &datagram, const QDateTime &destination)
        : packet(zeroFilled(datagram)), destinationTime(destination)
    {
    }

    const QByteArray packet;
    const QDateTime destinationTime;

private:
    static QByteArray zeroFilled(const QByteArray &datagram)
    {
        QByteArray bytes = datagram.left(PacketSize);
        bytes.append(QByteArray(PacketSize - bytes.size(), '\0'));
        return bytes;
    }
};
