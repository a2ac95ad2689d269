#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>

class QTcpSocket;
class QTimer;

/// Tries one TCP port on several addresses at once, every attempt bounded by
/// the same time limit, and reports each address that accepts. Never blocks:
/// an address that silently drops connection attempts costs the limit, once.
class LocalPortProbe : public QObject
{
    Q_OBJECT

public:
    /// The addresses worth trying: IPv4 only, and never 127.0.0.1.
    static QList<QHostAddress> targets(const QList<QHostAddress> &addresses);

    LocalPortProbe(const QList<QHostAddress> &addresses, quint16 port, int timeLimitMs, QObject *parent = nullptr);

    /// The attempts begin once control is back in the event loop, so nothing
    /// is reported from inside this call.
    void start();

signals:
    void accepted(const QHostAddress &address);
    /// Every attempt has ended (accepted, failed or cut off by the limit).
    void finished();

private:
    void begin();
    void onConnected(QTcpSocket *socket);
    void onFailed(QTcpSocket *socket);
    void onTimeLimit();
    void drop(QTcpSocket *socket);
    void finishIfDone();

    QList<QHostAddress> m_addresses;
    quint16 m_port = 0;
    QTimer *m_limit = nullptr;
    QList<QTcpSocket *> m_attempts;
    bool m_starting = false;
    bool m_finished = false;
};
