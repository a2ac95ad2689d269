#pragma once

#include "probes/ntpclient.h"
#include "probes/ntpreply.h"

#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QString>

/// The NTP server probe: resolves the configured server, sends it one SNTP
/// request and passes on the replies that come from the server asked.
class NtpTest : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 123;

    explicit NtpTest(QObject *parent = nullptr);

    /// The server to ask: a host name or address literal, and its UDP port.
    void setServer(const QString &hostName, quint16 port = DefaultPort);
    QString serverName() const { return m_serverName; }
    quint16 serverPort() const { return m_serverPort; }

    /// Resolves the server (blocking) and sends one request to its first
    /// address. A failed lookup sends nothing; the caller's time limit ends it.
    void run();

    QDateTime referenceTime() const { return m_referenceTime; }
    QDateTime originTime() const { return m_originTime; }
    QHostAddress addressAsked() const { return m_addressAsked; }
    /// The transmit timestamp of the latest request sent; 0 when run() sent nothing.
    quint64 lastRequestTimestamp() const { return m_lastRequestTimestamp; }
    NtpClient *client() const { return m_client; }

signals:
    void signalReplyReceived(const QHostAddress &host, const quint16 &port, NtpReply reply);

private slots:
    void onReplyReceived(QHostAddress host, quint16 port, NtpReply reply);

private:
    QDateTime m_referenceTime;
    QDateTime m_originTime;
    NtpClient *m_client = nullptr;
    QHostAddress m_addressAsked;

    QString m_serverName;
    quint16 m_serverPort = DefaultPort;
    quint64 m_lastRequestTimestamp = 0;
};
