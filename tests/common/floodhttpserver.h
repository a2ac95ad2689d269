#pragma once

#include <QByteArray>
#include <QObject>

#include <atomic>

class QThread;
class FloodHttpWorker;

/// A hostile plain-HTTP server on loopback for the probe tests. It runs on a
/// thread of its own, so it keeps sending whatever the client's thread does,
/// and what it sends costs the test process next to nothing: bodies are made
/// as the client reads them.
class FloodHttpServer : public QObject
{
    Q_OBJECT

public:
    enum Mode {
        Plain,          ///< the status and body set, with their length, then close
        EndlessChunked, ///< the status, then chunks without end, as fast as read
        HugeLength,     ///< the status, a declared length of 1 GiB, bytes as fast as read
        GzipBomb,       ///< the status, a gzip body of about 3 MB that inflates to about 3 GB
        Trickle,        ///< the status, then a chunk of 4 KiB every 20 ms without end
        EndlessHeaders, ///< the status line, then header lines without end
        NeverAnswer,    ///< reads the request, answers nothing, keeps the connection
    };
    Q_ENUM(Mode)

    explicit FloodHttpServer(Mode mode, int status = 200, QObject *parent = nullptr);
    ~FloodHttpServer() override;

    /// The body of Plain answers.
    void setBody(const QByteArray &body) { m_body = body; }
    /// The first n requests get no answer at all, whatever the mode.
    void setSilentRequests(int n) { m_silent = n; }
    /// Answers only this long after the request came.
    void setAnswerDelay(int milliseconds) { m_delayMs = milliseconds; }

    /// Listens on 127.0.0.1, on a port the system picks.
    bool start();
    quint16 port() const { return m_port; }
    /// Requests received so far (complete heads).
    int requests() const { return m_requests.load(); }
    /// Connections the client holds open now.
    int openConnections() const { return m_open.load(); }

    /// The body of GzipBomb answers and the size it inflates to.
    static QByteArray gzipBomb(qint64 *inflatedSize = nullptr);

private:
    friend class FloodHttpWorker;

    Mode m_mode;
    int m_status;
    QByteArray m_body;
    int m_silent = 0;
    int m_delayMs = 0;
    quint16 m_port = 0;
    std::atomic<int> m_requests{0};
    std::atomic<int> m_open{0};
    QThread *m_thread = nullptr;
    FloodHttpWorker *m_worker = nullptr;
};
