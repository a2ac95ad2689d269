#pragma once

#include "probes/ntpreply.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class QUdpSocket;

/// A minimal SNTP client over UDP: sends client-mode requests and reports every
/// datagram of at least a header's size that reaches its socket, with its
/// sender. It judges nothing; the receiver decides what to accept.
class NtpClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int RequestSize = 48;

    /// Bound to any local address (IPv4 and IPv6) on a port the system picks.
    explicit NtpClient(QObject *parent = nullptr);
    NtpClient(const QHostAddress &bindAddress, quint16 bindPort, QObject *parent = nullptr);

    /// Sends one request; true when the socket took the datagram.
    bool sendRequest(const QHostAddress &address, quint16 port);

    /// The transmit timestamp of the latest request handed to the socket
    /// (seconds << 32 | fraction); 0 before the first one.
    quint64 lastTransmitTimestamp() const { return m_lastTransmitTimestamp; }
    quint16 localPort() const;

    /// The 48-byte request for a given send time (ms since the Unix epoch, UTC).
    static QByteArray requestDatagram(qint64 msecsSinceEpoch);

signals:
    void replyReceived(const QHostAddress &address, quint16 port, const NtpReply &reply);

private slots:
    void readPendingDatagrams();

private:
    void init(const QHostAddress &bindAddress, quint16 bindPort);

    QUdpSocket *m_socket = nullptr;
    quint64 m_lastTransmitTimestamp = 0;
};

// Signals carry the sender's address, also across queued connections
// (Qt 6 declares the type itself).
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
Q_DECLARE_METATYPE(QHostAddress)
#endif
