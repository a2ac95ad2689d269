#pragma once

#include <QHostAddress>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

/// A loopback TCP port that silently drops connection attempts, as a
/// firewall's DROP rule would: a listener with a backlog of 0 whose one place
/// is taken by a connection never accepted. Linux then drops further SYNs, and
/// a connecting side waits for an answer that never comes.
class SilentPort
{
public:
    SilentPort() = default;
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;
    ~SilentPort()
    {
        for (int fd : {m_filler, m_listener}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    /// Listens on an IPv4 loopback address; port 0 lets the system pick.
    bool open(const QHostAddress &address, quint16 port = 0)
    {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(address.toIPv4Address());
        where.sin_port = htons(port);
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0
            || ::listen(m_listener, 0) != 0)
            return false;
        socklen_t length = sizeof where;
        if (::getsockname(m_listener, reinterpret_cast<sockaddr *>(&where), &length) != 0)
            return false;
        m_port = ntohs(where.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        return m_filler >= 0 && ::connect(m_filler, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0;
    }

    quint16 port() const { return m_port; }

    /// Whether an attempt really goes unanswered here for a while (a kernel
    /// set to refuse on a full queue would answer at once).
    bool drops(const QHostAddress &address, int waitMs = 300) const
    {
        QTcpSocket attempt;
        attempt.connectToHost(address, m_port);
        return !attempt.waitForConnected(waitMs) && attempt.error() == QAbstractSocket::SocketTimeoutError;
    }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};
