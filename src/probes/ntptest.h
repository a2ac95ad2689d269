#pragma once

#include "probes/ntpclient.h"
#include "probes/ntpreply.h"

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QHostInfo;

/// The NTP server probe: resolves the configured server without blocking,
/// sends it one SNTP request and passes on the replies that come from the
/// server asked.
class NtpTest : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 123;

    /// Starts a lookup of a host name and calls done later, on context's
    /// thread, unless context is gone by then. It must never block the caller.
    using NameLookup =
        std::function<void(const QString &name, QObject *context, std::function<void(const QHostInfo &)> done)>;

    explicit NtpTest(QObject *parent = nullptr);

    /// The server to ask: a host name or address literal, and its UDP port.
    void setServer(const QString &hostName, quint16 port = DefaultPort);
    QString serverName() const { return m_serverName; }
    quint16 serverPort() const { return m_serverPort; }

    /// Replaces the system resolver (tests stand in for name servers with it).
    void setNameLookup(NameLookup lookup);

    /// Sends one request to the server's first address, tagged so that
    /// tagFor() can tell which run a reply answers. An address literal is
    /// asked at once; a name is looked up first, and a lookup that fails or
    /// answers after timeLimitMs sends nothing: the caller's time limit ends
    /// that run.
    void run(int tag, int timeLimitMs);

    /// The run a reply answers: the one whose transmit timestamp the server
    /// copied back (the oldest unanswered one of equal timestamps); failing
    /// that the latest run that sent a request; 0 when none did.
    int tagFor(const NtpReply &reply);

    QDateTime referenceTime() const { return m_referenceTime; }
    QDateTime originTime() const { return m_originTime; }
    QHostAddress addressAsked() const { return m_addressAsked; }
    NtpClient *client() const { return m_client; }

signals:
    void signalReplyReceived(const QHostAddress &host, const quint16 &port, NtpReply reply);

private slots:
    void onReplyReceived(QHostAddress host, quint16 port, NtpReply reply);

private:
    struct SentRequest
    {
        quint64 transmitTimestamp = 0;
        int tag = 0;
        bool answered = false;
    };
    void send(const QHostAddress &address, int tag);

    QDateTime m_referenceTime;
    QDateTime m_originTime;
    NtpClient *m_client = nullptr;
    QHostAddress m_addressAsked;

    QString m_serverName;
    quint16 m_serverPort = DefaultPort;
    NameLookup m_lookup;
    QList<SentRequest> m_sent; // newest last, bounded
};
