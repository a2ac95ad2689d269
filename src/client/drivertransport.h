#pragma once

#include "config/clientoptions.h"
#include "probes/exchangerecord.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <optional>

/// How one exchange with the driver ended, in the terms Qt's network layer
/// used: error 0 for an answer with a status below 400, else the
/// QNetworkReply::NetworkError number and its text; body as received
/// (inflated), empty when there was none or it was not kept.
struct DriverReply
{
    int error = 0;
    QString errorString;
    QByteArray body;
    /// What came over the wire, for a person to read (status line, body, TLS).
    ExchangeRecord exchange;
};
Q_DECLARE_METATYPE(DriverReply)

/// HTTP/1.1 over TLS to the driver, on connections of its own: each request
/// goes out at once in one write (head and body together, Nagle off), on an
/// idle kept-alive connection or a new one, so a request that hangs never
/// holds up the next. A request whose time has run out keeps its connection
/// for a late answer while at most kKeptWaiting do so; beyond that the oldest
/// is given up. Answers are read up to a limit (inflated size) and end in an
/// error past it.
class DriverTransport : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kDefaultReplyLimit = ClientOptions::kDefaultReplyLimit;
    static constexpr int kKeptWaiting = 4;
    static constexpr int kKeptIdle = 2;

    explicit DriverTransport(QObject *parent = nullptr);
    ~DriverTransport() override;

    /// https://host:port, the target of every request (also named in error texts).
    void setUrl(const QUrl &url);
    /// The TLS settings of every connection; extraCaCertificates are trusted
    /// beside the system's, which stay looked up on demand.
    void setTls(const QSslConfiguration &configuration, const QList<QSslCertificate> &extraCaCertificates);
    void setReplyLimit(qint64 bytes) { m_replyLimit = bytes; }
    qint64 replyLimit() const { return m_replyLimit; }

    /// Sends body as a JSON POST to "/" now; finished() follows, never before this returns.
    void post(int session, const QByteArray &body);
    /// The session's time-out has been reported: giving it up later needs no result.
    void markTimedOut(int session);

    /// Connections open, waiting for an answer or idle (for tests and diagnostics).
    int openConnections() const { return m_connections.size(); }

signals:
    void finished(int session, const DriverReply &reply);

private:
    class Connection;
    Connection *idleConnection() const;
    Connection *newConnection();
    void send(Connection *c);
    void onEncrypted(Connection *c);
    void onReadyRead(Connection *c);
    void onClosed(Connection *c);
    void giveUpOldestWaiting();
    void remove(Connection *c);
    void finish(Connection *c, DriverReply reply, bool keepConnection);
    void record(Connection *c, DriverReply &reply) const;
    DriverReply socketFailure(Connection *c) const;
    DriverReply parseFailure(Connection *c) const;
    DriverReply statusOutcome(Connection *c, QByteArray body) const;

    QUrl m_url;
    QByteArray m_headStart; // the request head up to the Content-Length value
    QByteArray m_headEnd;   // the rest of the head after it
    // Made by setTls(): constructing even an empty one loads the TLS library.
    std::optional<QSslConfiguration> m_tls;
    QList<QSslCertificate> m_extraCaCertificates;
    qint64 m_replyLimit = kDefaultReplyLimit;
    QList<Connection *> m_connections;
    quint64 m_sent = 0;
};
