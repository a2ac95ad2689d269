#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class QTcpSocket;
class QUdpSocket;

/// Answers every HTTP request on a loopback port with one canned response,
/// over TLS when given a server identity; counts the requests it answered
/// and the connections it accepted.
class LoopbackHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit LoopbackHttpServer(QObject *parent = nullptr);

    void setAnswer(int status, const QByteArray &reason, const QByteArray &body);
    /// False when the certificate or key cannot be read.
    bool useTls(const QString &certificateFile, const QString &privateKeyFile);
    bool listenOnLoopback();

    int connectionCount() const { return m_connections; }
    int requestCount() const { return m_requests; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadyRead(QTcpSocket *socket);

    int m_status = 200;
    QByteArray m_reason = "OK";
    QByteArray m_body;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    int m_connections = 0;
    int m_requests = 0;
};

/// A minimal SNTP server on a loopback port: answers each client request
/// with its own clock, the request's transmit time copied back as originate.
class LoopbackNtpServer : public QObject
{
    Q_OBJECT

public:
    explicit LoopbackNtpServer(QObject *parent = nullptr);

    bool listenOnLoopback();
    quint16 port() const;
    int requestCount() const { return m_requests; }

private:
    void onReadyRead();

    QUdpSocket *m_socket = nullptr;
    int m_requests = 0;
};
