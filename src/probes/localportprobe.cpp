/*
 * Opens one socket per IPv4 address, all under a single timer, and keeps the running ones in
 * m_attempts. Success, failure and time-out each take their socket out through drop() and then
 * call finishIfDone(), which emits finished() once the list is empty.
 */
#include "probes/localportprobe.h"

#include "probes/probeslog.h"

#include <QTcpSocket>
#include <QTimer>

QList<QHostAddress> LocalPortProbe::targets(const QList<QHostAddress> &addresses)
{
    // Only this one loopback address is skipped; the rest keep their order, duplicates included.
    const QHostAddress skipped(QHostAddress::LocalHost);
    QList<QHostAddress> result;
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && address != skipped)
            result.append(address);
    }
    return result;
}

LocalPortProbe::LocalPortProbe(const QList<QHostAddress> &addresses, quint16 port, int timeLimitMs,
                               QObject *parent)
    : QObject(parent)
    , m_addresses(targets(addresses))
    , m_port(port)
    , m_limit(new QTimer(this))
{
    m_limit->setSingleShot(true);
    m_limit->setInterval(qMax(timeLimitMs, 0));
    connect(m_limit, &QTimer::timeout, this, &LocalPortProbe::onTimeLimit);
}

void LocalPortProbe::start()
{
    m_limit->start();
    QTimer::singleShot(0, this, &LocalPortProbe::begin);
}

void LocalPortProbe::begin()
{
    // An attempt may fail inside connectToHost(). Without this flag the list could run empty after
    // the first address, and finished() would come before the others were tried.
    m_starting = true;
    for (const QHostAddress &address : qAsConst(m_addresses)) {
        qCDebug(lcProbes).noquote() << address.toString();
        auto *socket = new QTcpSocket(this);
        m_attempts.append(socket);
        connect(socket, &QTcpSocket::connected, this, [this, socket] { onConnected(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { onFailed(socket); });
        socket->connectToHost(address, m_port);
    }
    m_starting = false;
    // With no address to try, this call is what reports the end.
    finishIfDone();
}

void LocalPortProbe::onConnected(QTcpSocket *socket)
{
    // Read before drop(), because abort() clears the peer address.
    const QHostAddress address = socket->peerAddress();
    drop(socket);
    emit accepted(address);
    finishIfDone();
}

void LocalPortProbe::onFailed(QTcpSocket *socket)
{
    if (!m_attempts.contains(socket))
        return;
    qCDebug(lcProbes).noquote() << socket->errorString();
    drop(socket);
    finishIfDone();
}

void LocalPortProbe::onTimeLimit()
{
    // A copy, since drop() removes entries from m_attempts during the loop.
    const QList<QTcpSocket *> open = m_attempts;
    for (QTcpSocket *socket : open) {
        qCDebug(lcProbes).noquote() << socket->peerName() << "no answer within the time limit";
        drop(socket);
    }
    finishIfDone();
}

void LocalPortProbe::drop(QTcpSocket *socket)
{
    m_attempts.removeOne(socket);
    // Disconnected first, so that abort() calls no slot here again; deleteLater() because this can
    // run inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void LocalPortProbe::finishIfDone()
{
    if (m_starting || m_finished || !m_attempts.isEmpty())
        return;
    m_finished = true;
    m_limit->stop();
    emit finished();
}
