/*
 * Serves deliberately troublesome HTTP answers from a worker thread, while the public object stays
 * on the caller's thread. start() builds the worker, which copies the settings, so mode, body,
 * silence and delay must be set before it. Each connection collects its request head, is counted,
 * and then gets one answer according to the mode. Streaming modes refill the socket whenever it
 * reports written bytes, so a client that stops reading also stops the production. Only the atomic
 * counters are updated across threads while the server runs.
 */
#include "floodhttpserver.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <zlib.h>

namespace {

constexpr qint64 kHugeLength = qint64(1) << 30;
constexpr qint64 kHighWater = 256 * 1024; // unsent bytes a connection may hold
constexpr int kPiece = 64 * 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 418: return "I'm a teapot";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// One chunk in chunked transfer coding: the size in hexadecimal, then the data. 4096 bytes go out
// under the size line "1000", 65536 under "10000".
QByteArray chunk(const QByteArray &data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

} // namespace

/// The server's half on its own thread: one QTcpServer, connections fed as
/// they drain.
class FloodHttpWorker : public QTcpServer
{
public:
    explicit FloodHttpWorker(FloodHttpServer *owner)
        : m_owner(owner)
        , m_mode(owner->m_mode)
        , m_status(owner->m_status)
        , m_body(owner->m_body)
        , m_silent(owner->m_silent)
        , m_delayMs(owner->m_delayMs)
        , m_piece(kPiece, 'x')
    {
        // Built in the constructor, which runs on the thread calling start(), so the cost is paid
        // before the server listens and not during an answer.
        if (m_mode == FloodHttpServer::GzipBomb)
            m_body = FloodHttpServer::gzipBomb();
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // The count goes up once the descriptor is adopted and down when the socket object is
        // destroyed. That happens through deleteLater, so openConnections() falls slightly after
        // the disconnect.
        ++m_owner->m_open;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this] { --m_owner->m_open; });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRequestBytes(socket); });
    }

private:
    // A head may arrive in several reads, so the bytes gather in a property of the socket until
    // the blank line shows up. The "answered" property limits a connection to one counted request;
    // whatever follows on it is ignored.
    void onRequestBytes(QTcpSocket *socket)
    {
        QByteArray head = socket->property("head").toByteArray() + socket->readAll();
        socket->setProperty("head", head);
        if (!head.contains("\r\n\r\n") || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        const int number = ++m_owner->m_requests;
        // Numbers start at 1 and run over all connections: with two silent requests, numbers 1 and
        // 2 get nothing and number 3 is answered.
        if (number <= m_silent || m_mode == FloodHttpServer::NeverAnswer)
            return;
        // The socket is the timer's context, so if the client leaves during the delay the pending
        // answer is dropped with it.
        if (m_delayMs > 0)
            QTimer::singleShot(m_delayMs, socket, [this, socket] { answer(socket); });
        else
            answer(socket);
    }

    void answer(QTcpSocket *socket)
    {
        const QByteArray statusLine = "HTTP/1.1 " + QByteArray::number(m_status) + ' ' + reason(m_status) + "\r\n";
        switch (m_mode) {
        case FloodHttpServer::Plain:
            socket->write(statusLine + "Content-Type: text/plain\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
            // disconnectFromHost() lets the buffered answer go out before it closes; an abort
            // would cut it off.
            socket->disconnectFromHost();
            return;
        case FloodHttpServer::EndlessChunked:
        case FloodHttpServer::Trickle:
            socket->write(statusLine + "Content-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
            break;
        case FloodHttpServer::HugeLength:
            socket->write(statusLine + "Content-Type: text/plain\r\nContent-Length: "
                          + QByteArray::number(kHugeLength) + "\r\n\r\n");
            break;
        case FloodHttpServer::GzipBomb:
            socket->write(statusLine + "Content-Type: application/json\r\nContent-Encoding: gzip\r\n"
                          "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n\r\n");
            break;
        case FloodHttpServer::EndlessHeaders:
            socket->write(statusLine);
            break;
        case FloodHttpServer::NeverAnswer:
            return;
        }

        // The timer is a child of the socket and ends with it. A tick is skipped while the client
        // lags by the high-water mark, so memory stays bounded. At 4096 bytes every 20 ms the rate
        // is about 200 KB a second.
        if (m_mode == FloodHttpServer::Trickle) {
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket, this] {
                if (socket->bytesToWrite() < kHighWater)
                    socket->write(chunk(m_piece.left(4096)));
            });
            timer->start(20);
            return;
        }
        // From here each bytesWritten signal asks for more, and the direct call below starts the
        // cycle, as no signal would come before a first write.
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { feed(socket); });
        feed(socket);
    }

    // Tops the connection up to the high-water mark with the next pieces.
    void feed(QTcpSocket *socket)
    {
        qint64 sent = socket->property("sent").toLongLong();
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kHighWater) {
            QByteArray next;
            switch (m_mode) {
            case FloodHttpServer::EndlessChunked:
                next = chunk(m_piece);
                break;
            case FloodHttpServer::HugeLength:
                // Ends exactly at the declared length: 1 GiB is 16384 full pieces, after which the
                // remainder is 0, the piece is empty and the loop stops. The connection is left
                // open.
                next = m_piece.left(int(qMin<qint64>(kPiece, kHugeLength - sent)));
                break;
            case FloodHttpServer::GzipBomb:
                // Past the end of the body mid() returns nothing, which ends the feeding.
                next = m_body.mid(int(sent), kPiece);
                break;
            case FloodHttpServer::EndlessHeaders:
                // The running byte count makes the names differ: the first line is X-Filler-0 and
                // takes 1014 bytes, so the next is X-Filler-1014. No blank line is sent, so the
                // client never sees the end of the head.
                next = "X-Filler-" + QByteArray::number(sent) + ": " + m_piece.left(1000) + "\r\n";
                break;
            default:
                break;
            }
            if (next.isEmpty())
                break;
            sent += next.size();
            socket->write(next);
        }
        // Kept on the socket, since the next call has to continue at this offset.
        socket->setProperty("sent", sent);
    }

    FloodHttpServer *m_owner;
    const FloodHttpServer::Mode m_mode;
    const int m_status;
    QByteArray m_body;
    const int m_silent;
    const int m_delayMs;
    const QByteArray m_piece;
};

FloodHttpServer::FloodHttpServer(Mode mode, int status, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
    , m_status(status)
{
}

// The worker and its sockets belong to the other thread, so they are deleted there, and the
// blocking call waits for it. Only then may the event loop quit: the deletion needs it running.
// The worker also holds a pointer to this object, so it must be gone before the members are.
FloodHttpServer::~FloodHttpServer()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

bool FloodHttpServer::start()
{
    // A second call starts nothing and reports whether the first one got a port.
    if (m_thread)
        return m_port != 0;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("flood-http"));
    m_worker = new FloodHttpWorker(this);
    m_worker->moveToThread(m_thread);
    m_thread->start();
    bool listening = false;
    // listen() has to run on the worker's thread, where the server's socket notifications will be
    // handled. The caller is blocked meanwhile, so filling listening and m_port by reference is
    // free of races.
    QMetaObject::invokeMethod(m_worker, [this, &listening] {
        listening = m_worker->listen(QHostAddress(QHostAddress::LocalHost), 0);
        m_port = m_worker->serverPort();
    }, Qt::BlockingQueuedConnection);
    return listening;
}

// Segments of 1 MiB of zeros, each compressed on its own (a full flush drops
// the history), strung together: about 1 KB each on the wire.
QByteArray FloodHttpServer::gzipBomb(qint64 *inflatedSize)
{
    constexpr int segments = 2900;
    constexpr uInt segmentSize = 1024 * 1024;
    // Made once per process; later calls share the same bytes.
    static const QByteArray body = [] {
        const QByteArray zeros(int(segmentSize), '\0');
        auto deflateRaw = [](const QByteArray &in, int flush) {
            z_stream z{};
            deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
            QByteArray out(int(deflateBound(&z, uLong(in.size())) + 64), '\0');
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
            z.avail_in = uInt(in.size());
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            out.truncate(int(z.total_out));
            deflateEnd(&z);
            return out;
        };
        // A full flush ends on a byte boundary without marking a final block, so copies can be
        // joined directly. The empty finished stream after them supplies the final block.
        const QByteArray segment = deflateRaw(zeros, Z_FULL_FLUSH);
        const QByteArray last = deflateRaw(QByteArray(), Z_FINISH);
        const uLong segmentCrc = crc32(0, reinterpret_cast<const Bytef *>(zeros.constData()), segmentSize);
        uLong crc = 0;
        // Combines the checksums of the segments arithmetically, so the roughly 3 GB are never
        // laid out or read.
        for (int i = 0; i < segments; ++i)
            crc = crc32_combine(crc, segmentCrc, segmentSize);

        QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
        gzip.reserve(10 + segments * segment.size() + last.size() + 8);
        for (int i = 0; i < segments; ++i)
            gzip += segment;
        gzip += last;
        // The gzip trailer is the CRC and then the length modulo 2^32, both with the lowest byte
        // first. 2900 MiB is 3040870400, which still fits in 32 bits.
        const quint32 size = quint32(quint64(segments) * segmentSize);
        for (quint32 value : {quint32(crc), size}) {
            for (int shift = 0; shift < 32; shift += 8)
                gzip += char((value >> shift) & 0xff);
        }
        return gzip;
    }();
    if (inflatedSize)
        *inflatedSize = qint64(segments) * segmentSize;
    return body;
}
