/*
 * Accepts connections on loopback, records each complete request and answers it in the mode set at
 * that moment. Every connection has a Stream in m_streams, which holds unparsed input and the
 * progress of the answer; a socket missing from that hash counts as gone. Parsing leads to
 * answer(), which either writes at once or marks the stream as streaming and hands over to pump().
 * From then on, written-bytes signals and, when a pace is set, a 10 ms ticker keep pump() going.
 * Everything runs on the object's own thread, so the test has to keep the event loop turning.
 */
#include "hostilepeer.h"

#include "driversimulator.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <zlib.h>

namespace {

// What the peer itself may hold unsent per connection; the rest waits until
// the client reads, as a real server's socket buffer would make it.
constexpr qint64 kHighWater = 256 * 1024;
constexpr int kPiece = 64 * 1024;
constexpr int kTickMs = 10;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// With TLS, bytes wait in two places: plain text not yet encrypted and encrypted bytes not yet
// sent. Counting just one would let the other grow past the high-water mark.
qint64 pending(QTcpSocket *socket)
{
    if (auto *tls = qobject_cast<QSslSocket *>(socket))
        return tls->bytesToWrite() + tls->encryptedBytesToWrite();
    return socket->bytesToWrite();
}

// A gzip member of many equal deflate blocks of zeros: the first carries the
// gzip header, each further one inflates to one more MiB, and the tail is an
// empty final block with the member's true CRC and length.
struct BombMember
{
    QByteArray first;
    QByteArray middle;
    QByteArray tail;
    qint64 middleCount = 0;
    qint64 inflated = 0;

    // The exact length on the wire, needed for Content-Length before the body is sent. The middle
    // block is stored once and counted middleCount times.
    qint64 size() const { return first.size() + middleCount * middle.size() + tail.size(); }

    static const BombMember &instance()
    {
        static const BombMember bomb = make(2200);
        return bomb;
    }

    static BombMember make(int mebibytes)
    {
        BombMember b;
        const QByteArray zeros(1 << 20, '\0');
        z_stream z{};
        // 15 + 16 asks zlib for a gzip wrapper, so the first block comes out with the header in
        // front.
        deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
        auto block = [&] {
            QByteArray out(64 * 1024, Qt::Uninitialized);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
            z.avail_in = uInt(zeros.size());
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            // A full flush aligns the output to a byte and forgets the history. Each later block
            // of the same zeros therefore compresses to the same bytes, and one copy can be sent
            // repeatedly.
            deflate(&z, Z_FULL_FLUSH);
            out.truncate(out.size() - int(z.avail_out));
            return out;
        };
        b.first = block();
        b.middle = block();
        // The whole scheme rests on this repetition, so a third block is compared with the second
        // and the process stops if they differ.
        if (block() != b.middle)
            qFatal("deflate does not repeat itself after a full flush");
        deflateEnd(&z);
        // The first block already holds one MiB: 2200 MiB means 2199 middle blocks and 2306867200
        // bytes inflated, more than a signed 32-bit integer can hold.
        b.middleCount = mebibytes - 1;
        b.inflated = qint64(mebibytes) << 20;

        const uLong crcMiB = crc32(0, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(zeros.size()));
        uLong crc = crc32(0, nullptr, 0);
        // Derives the checksum of all the zeros from that of one MiB, without producing them.
        for (int i = 0; i < mebibytes; ++i)
            crc = crc32_combine(crc, crcMiB, zeros.size());
        b.tail = QByteArray("\x03\x00", 2); // an empty final block with fixed codes
        // CRC first, then length, each as four bytes with the lowest first.
        for (quint32 v : {quint32(crc), quint32(b.inflated & 0xffffffff)}) {
            for (int i = 0; i < 4; ++i)
                b.tail.append(char((v >> (8 * i)) & 0xff));
        }
        return b;
    }
};

} // namespace

struct HostilePeer::Stream
{
    int id = 0;
    QByteArray buffer;       // request bytes not parsed yet
    bool streaming = false;  // a body is on its way out
    bool headSent = false;
    Mode mode = NeverAnswer;
    qint64 left = 0;         // body bytes (HugeDeclaredLength) or middle blocks (GzipBomb) still to send
    bool bombStarted = false;
    qint64 budget = 0;       // for a paced stream: bytes it may still send in this tick
};

HostilePeer::HostilePeer(QObject *parent)
    : QTcpServer(parent)
{
    m_ticker = new QTimer(this);
    m_ticker->setInterval(kTickMs);
    connect(m_ticker, &QTimer::timeout, this, [this] {
        // Works on a copy of the keys, because pump() can lose a connection and change the hash.
        // Each socket is looked up again for the same reason.
        const auto sockets = m_streams.keys();
        for (QTcpSocket *socket : sockets) {
            if (Stream *s = m_streams.value(socket)) {
                // The budget is replaced, not added to, so an idle client saves up nothing for a
                // later burst. A pace of 400 comes to about 40000 bytes a second.
                s->budget = m_pace;
                pump(socket);
            }
        }
    });
}

HostilePeer::~HostilePeer()
{
    close();
    const auto sockets = m_streams.keys();
    for (QTcpSocket *socket : sockets) {
        // The signals are cut before abort(), which would otherwise emit disconnected and run
        // drop() on the entry being removed here.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        delete m_streams.take(socket);
    }
}

// Affects connections accepted afterwards. The files are read here, and false means that one of
// them was unreadable or empty.
bool HostilePeer::useTls(const SimulatorIdentity &identity)
{
    m_certificate = readAll(identity.certificateFile);
    m_key = readAll(identity.privateKeyFile);
    m_ca = readAll(identity.caCertificatesFile);
    m_tls = true;
    return !m_certificate.isEmpty() && !m_key.isEmpty() && !m_ca.isEmpty();
}

bool HostilePeer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

qint64 HostilePeer::gzipBombSize()
{
    return BombMember::instance().size();
}

qint64 HostilePeer::gzipBombInflatedSize()
{
    return BombMember::instance().inflated;
}

void HostilePeer::incomingConnection(qintptr socketDescriptor)
{
    QTcpSocket *socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    auto *stream = new Stream;
    stream->id = ++m_accepted;
    m_streams.insert(socket, stream);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    if (auto *tls = qobject_cast<QSslSocket *>(socket)) {
        connect(tls, &QSslSocket::encryptedBytesWritten, this, [this, socket] { pump(socket); });
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.setLocalCertificate(QSslCertificate(m_certificate));
        c.setPrivateKey(QSslKey(m_key, QSsl::Rsa));
        c.setCaCertificates(QSslCertificate::fromData(m_ca));
        // A server socket does not ask for a client certificate by default; VerifyPeer makes the
        // handshake fail without a valid one.
        c.setPeerVerifyMode(QSslSocket::VerifyPeer);
        tls->setSslConfiguration(c);
        tls->startServerEncryption();
    }
    // The ticker is started on accepting a connection, so a pace should be set before the client
    // connects.
    if (m_pace > 0 && !m_ticker->isActive())
        m_ticker->start();
}

// May run inside one of the socket's own signals, hence deleteLater(). The entry leaves the hash
// first, which is how callers further up the stack notice that their Stream is gone.
void HostilePeer::drop(QTcpSocket *socket)
{
    delete m_streams.take(socket);
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
}

void HostilePeer::onReadyRead(QTcpSocket *socket)
{
    Stream *s = m_streams.value(socket);
    if (!s)
        return;
    s->buffer += socket->readAll();
    // Handles several requests waiting in the buffer. While a body is streaming, new bytes are
    // kept but not parsed, so two answers do not mix.
    while (!s->streaming) {
        const int headEnd = s->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = s->buffer.left(headEnd);
        qint64 length = 0;
        for (const QByteArray &line : head.split('\n')) {
            const int colon = line.indexOf(':');
            // The name is compared in lower case, and trimming removes the carriage return that
            // splitting at the newline leaves behind. Without this header the length stays 0 and
            // the request ends at the blank line.
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        if (s->buffer.size() < headEnd + 4 + length)
            return;
        m_received.append({head, s->buffer.mid(headEnd + 4, int(length)), s->id});
        s->buffer.remove(0, int(headEnd + 4 + length));
        emit requestReceived();
        // A slot on the signal may have closed the connection, in which case s has been deleted.
        // The same holds after answer().
        if (!m_streams.contains(socket))
            return;
        answer(socket);
        if (!m_streams.contains(socket) || m_mode == NeverAnswer)
            return;
    }
}

void HostilePeer::answer(QTcpSocket *socket)
{
    Stream *s = m_streams.value(socket);
    switch (m_mode) {
    case NeverAnswer:
        return;
    case Canned:
        socket->write(m_canned);
        if (m_closeAfterCanned)
            socket->disconnectFromHost();
        return;
    case EndlessChunked:
    case HugeDeclaredLength:
    case GzipBomb:
        // The stream keeps its own copy of the mode, so a setMode() in the middle of a body does
        // not alter that body.
        s->mode = m_mode;
        s->streaming = true;
        s->headSent = false;
        s->bombStarted = false;
        s->left = m_mode == GzipBomb ? BombMember::instance().middleCount : m_declaredLength;
        s->budget = m_pace;
        pump(socket);
        return;
    }
}

// Produces the next bytes to write and advances the stream: the head on the first call, then body
// pieces. It clears streaming together with the last piece of a finite body.
QByteArray HostilePeer::nextPiece(Stream &s)
{
    const QByteArray start = R"({"Code":"ConsultarSAT","Payload":")";
    if (!s.headSent) {
        s.headSent = true;
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        switch (s.mode) {
        case EndlessChunked:
            return head + "Transfer-Encoding: chunked\r\n\r\n";
        case HugeDeclaredLength:
            // The opening JSON text counts towards the declared length. It is 34 bytes, so by
            // default 1073741790 of the 1 GiB remain to be filled.
            s.left -= start.size();
            return head + "Content-Length: " + QByteArray::number(m_declaredLength) + "\r\n\r\n" + start;
        default:
            return head + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(gzipBombSize())
                   + "\r\n\r\n";
        }
    }
    const int size = m_pace > 0 ? int(qMin<qint64>(kPiece, s.budget)) : kPiece;
    if (size <= 0)
        return QByteArray();
    switch (s.mode) {
    case EndlessChunked:
        return QByteArray::number(size, 16) + "\r\n" + QByteArray(size, 'x') + "\r\n";
    case HugeDeclaredLength: {
        // Stops at the declared length: with the default length and no pace, the last piece is
        // 65502 bytes.
        const int n = int(qMin<qint64>(size, s.left));
        s.left -= n;
        if (s.left == 0)
            s.streaming = false;
        return QByteArray(n, 'x');
    }
    default: {
        const BombMember &bomb = BombMember::instance();
        QByteArray out;
        if (!s.bombStarted) {
            s.bombStarted = true;
            out = bomb.first;
        }
        // Adds whole blocks only, as many as fit in the piece, so that left can count blocks
        // instead of bytes.
        while (out.size() + bomb.middle.size() <= size && s.left > 0) {
            out += bomb.middle;
            --s.left;
        }
        if (s.left == 0) {
            out += bomb.tail;
            s.streaming = false;
        }
        return out;
    }
    }
}

void HostilePeer::pump(QTcpSocket *socket)
{
    Stream *s = m_streams.value(socket);
    // Stops at the high-water mark and relies on a later written-bytes signal to be called again.
    while (s && s->streaming && socket->state() == QAbstractSocket::ConnectedState && pending(socket) < kHighWater) {
        // Read before nextPiece(), which sets headSent; this way the head itself is not charged to
        // the budget.
        const bool body = s->headSent;
        if (m_pace > 0 && body && s->budget <= 0)
            return;
        const QByteArray piece = nextPiece(*s);
        // Chunk framing is charged too, so the budget can drop below zero: 1000 bytes of data cost
        // 1007. That is why the check above tests for zero or less.
        if (m_pace > 0 && body)
            s->budget -= piece.size();
        m_streamed += piece.size();
        socket->write(piece);
        s = m_streams.value(socket); // a write may have found the connection gone
    }
}
