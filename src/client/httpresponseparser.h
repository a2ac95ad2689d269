#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

/// Reads one HTTP/1.x response from the bytes of a connection as they arrive:
/// the status line, the headers, and a body framed by Content-Length, by
/// chunks or by the end of the connection, inflated when it is gzip or
/// deflate. It is as lenient as Qt's own HTTP layer was (the driver's answers
/// were read by it for years), and it never holds more than its limit: the
/// head plus the body as inflated.
class HttpResponseParser
{
public:
    enum class State { Status, Headers, Body, Done, Failed };
    enum class Failure {
        None,
        Malformed, ///< not an HTTP response
        TooLarge,  ///< more than the limit
        Corrupted, ///< a compressed body that does not inflate
        Closed,    ///< the connection ended before the response did
    };

    explicit HttpResponseParser(qint64 limit);
    ~HttpResponseParser();
    HttpResponseParser(const HttpResponseParser &) = delete;
    HttpResponseParser &operator=(const HttpResponseParser &) = delete;

    /// Takes bytes of the connection and returns how many belong to this
    /// response; it stops taking at Done or Failed.
    qint64 feed(const char *data, qint64 size);
    qint64 feed(const QByteArray &data) { return feed(data.constData(), data.size()); }
    /// The connection has ended: a body that runs to the end of the
    /// connection is complete, anything else unfinished has failed.
    void finish();

    State state() const { return m_state; }
    Failure failure() const { return m_failure; }
    bool isDone() const { return m_state == State::Done; }
    bool isFailed() const { return m_state == State::Failed; }
    /// Whether any byte of a response has arrived.
    bool hasStarted() const { return m_started; }

    int statusCode() const { return m_statusCode; }
    /// As the status line gave it, read as Latin-1 (the whole line when it has no reason).
    QString reasonPhrase() const { return m_reasonPhrase; }
    /// The status line as received, read as Latin-1; empty before it has come.
    QString statusLine() const { return m_statusLine; }
    /// Every value of the header, joined by ", "; empty when there is none.
    QByteArray headerField(const QByteArray &name) const;
    /// Whether the connection may carry another request after this response.
    bool keepsConnection() const;

    /// The body as received so far (complete once Done), inflated if it was compressed.
    const QByteArray &body() const { return m_body; }
    QByteArray takeBody();
    /// Bytes held: the head read so far and the body.
    qint64 heldBytes() const { return m_headBytes + m_body.size(); }

private:
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class Chunk { Size, Data, DataEnd, LastEnd };

    qint64 readStatus(const char *data, qint64 size);
    qint64 readHeaders(const char *data, qint64 size);
    qint64 readBody(const char *data, qint64 size);
    qint64 readChunked(const char *data, qint64 size);
    bool parseStatus(const QByteArray &line);
    void parseHeaders(const QByteArray &head);
    void startBody();
    bool takeBodyBytes(const char *data, qint64 size);
    bool inflateBytes(const char *data, qint64 size);
    bool reserveBody(qint64 more);
    void complete();
    void fail(Failure failure);

    struct Inflater;

    qint64 m_limit;
    State m_state = State::Status;
    Failure m_failure = Failure::None;
    bool m_started = false;

    QByteArray m_line;     // the status line or chunk line being read
    QByteArray m_head;     // the header block being read
    qint64 m_headBytes = 0;
    int m_majorVersion = 0;
    int m_minorVersion = 0;
    int m_statusCode = 0;
    QString m_reasonPhrase;
    QString m_statusLine;
    QList<QPair<QByteArray, QByteArray>> m_fields;

    Framing m_framing = Framing::None;
    qint64 m_remaining = 0; // of a Content-Length body or of the current chunk
    Chunk m_chunk = Chunk::Size;
    int m_dataEndLeft = 0;
    bool m_forceClose = false;

    std::unique_ptr<Inflater> m_inflater;
    QByteArray m_body;
};
