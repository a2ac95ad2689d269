#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

class QTcpSocket;
class QTimer;
struct SimulatorIdentity;

/// A server on loopback that answers the way a broken or malicious driver or
/// web server would: bodies without end, a huge declared length, a small gzip
/// body that inflates past 2 GB, silence, or raw bytes given by the test.
/// Plain HTTP, or TLS with the test identity (client certificate required).
/// What it streams it writes only as fast as the client takes it, so that its
/// own memory stays small in the test process.
class HostilePeer : public QTcpServer
{
    Q_OBJECT

public:
    enum Mode {
        NeverAnswer,        ///< reads the request and stays silent, the connection open
        EndlessChunked,     ///< 200, chunked, chunks without end
        HugeDeclaredLength, ///< 200, Content-Length of declaredLength(), streamed in full
        GzipBomb,           ///< 200, Content-Encoding gzip: about 2.3 MB inflating to 2200 MiB
        Canned,             ///< the raw bytes of setCanned() verbatim, then maybe closes
    };

    struct Received
    {
        QByteArray head; ///< request line and headers
        QByteArray body;
        int connection = 0; ///< 1 for the first connection accepted, 2 ...
    };

    explicit HostilePeer(QObject *parent = nullptr);
    ~HostilePeer() override;

    /// TLS from now on, with the test identity's server certificate; the
    /// client must present a certificate its CA issued.
    bool useTls(const SimulatorIdentity &identity);
    /// Listens on 127.0.0.1, on a port the system picks.
    bool start();

    void setMode(Mode mode) { m_mode = mode; }
    /// For Canned: what to send after each request, and whether to close then.
    void setCanned(const QByteArray &raw, bool closeAfter) { m_canned = raw; m_closeAfterCanned = closeAfter; }
    /// Streams at most this many bytes every 10 ms (0: as fast as the client reads).
    void setPace(int bytesPerTick) { m_pace = bytesPerTick; }
    void setDeclaredLength(qint64 bytes) { m_declaredLength = bytes; }
    qint64 declaredLength() const { return m_declaredLength; }

    QList<Received> received() const { return m_received; }
    int connectionsAccepted() const { return m_accepted; }
    int openConnections() const { return m_streams.size(); }
    /// Body bytes streamed so far, over all connections.
    qint64 bytesStreamed() const { return m_streamed; }

    /// The gzip member GzipBomb sends, made once per process: its size and
    /// the number of bytes it inflates to.
    static qint64 gzipBombSize();
    static qint64 gzipBombInflatedSize();

signals:
    void requestReceived();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    struct Stream;
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket);
    void pump(QTcpSocket *socket);
    void drop(QTcpSocket *socket);
    QByteArray nextPiece(Stream &stream);

    bool m_tls = false;
    QByteArray m_certificate;
    QByteArray m_key;
    QByteArray m_ca;
    Mode m_mode = NeverAnswer;
    QByteArray m_canned;
    bool m_closeAfterCanned = false;
    int m_pace = 0;
    qint64 m_declaredLength = qint64(1) << 30;
    QList<Received> m_received;
    QHash<QTcpSocket *, Stream *> m_streams;
    QTimer *m_ticker = nullptr;
    int m_accepted = 0;
    qint64 m_streamed = 0;
};
