#include "client/httpresponseparser.h"

#include <QtGlobal>

#include <zlib.h>

#include <cstring>
#include <limits>

namespace {

// Inflated output is produced in windows of at most this size, so that the
// limit is checked often and a bomb never gets far past it.
constexpr int kInflateWindow = 64 * 1024;

bool isLeadingSpace(char c)
{
    return c == 11 || c == '\n' || c == '\r' || c == ' ' || c == 31;
}

bool headEnds(const QByteArray &head)
{
    return head.endsWith("\r\n\r\n") || head.endsWith("\r\n\n") || head.endsWith("\n\r\n") || head.endsWith("\n\n")
           || head == "\r\n" || head == "\n";
}

} // namespace

struct HttpResponseParser::Inflater
{
    z_stream stream{};
    bool rawTried = false;
    bool ended = false;
    // The first bytes, while nothing has come out of them: a stream that
    // turns out to be raw deflate is read again from its start.
    QByteArray start;
    bool startKept = true;

    Inflater() { inflateInit2(&stream, MAX_WBITS + 32); } // zlib or gzip, told apart by the header
    ~Inflater() { inflateEnd(&stream); }
    void restartRaw()
    {
        inflateEnd(&stream);
        stream = z_stream{};
        inflateInit2(&stream, -MAX_WBITS);
        rawTried = true;
    }
};

HttpResponseParser::HttpResponseParser(qint64 limit)
    : m_limit(limit)
{
}

HttpResponseParser::~HttpResponseParser() = default;

QByteArray HttpResponseParser::takeBody()
{
    QByteArray body = std::move(m_body);
    m_body = QByteArray();
    return body;
}

QByteArray HttpResponseParser::headerField(const QByteArray &name) const
{
    QByteArray result;
    bool first = true;
    for (const auto &field : m_fields) {
        if (qstricmp(field.first.constData(), name.constData()) != 0)
            continue;
        if (!first)
            result += ", ";
        first = false;
        result += field.second;
    }
    return result;
}

bool HttpResponseParser::keepsConnection() const
{
    if (m_state != State::Done || m_forceClose || m_framing == Framing::UntilClose)
        return false;
    const QByteArray connection = headerField("connection").toLower();
    const QByteArray proxyConnection = headerField("proxy-connection").toLower();
    if (connection.contains("close") || proxyConnection.contains("close"))
        return false;
    // HTTP/1.0 closes unless it says otherwise
    return !(m_majorVersion == 1 && m_minorVersion == 0 && connection.isEmpty() && !proxyConnection.contains("keep-alive"));
}

qint64 HttpResponseParser::feed(const char *data, qint64 size)
{
    qint64 used = 0;
    while (used < size) {
        qint64 n = 0;
        switch (m_state) {
        case State::Status:
            n = readStatus(data + used, size - used);
            break;
        case State::Headers:
            n = readHeaders(data + used, size - used);
            break;
        case State::Body:
            n = readBody(data + used, size - used);
            break;
        case State::Done:
        case State::Failed:
            return used;
        }
        used += n;
    }
    return used;
}

void HttpResponseParser::finish()
{
    if (m_state == State::Body && m_framing == Framing::UntilClose)
        complete();
    else if (m_state != State::Done && m_state != State::Failed)
        fail(Failure::Closed);
}

qint64 HttpResponseParser::readStatus(const char *data, qint64 size)
{
    for (qint64 i = 0; i < size; ++i) {
        const char c = data[i];
        // what trails a previous answer on the connection is skipped
        if (m_line.isEmpty() && isLeadingSpace(c))
            continue;
        m_started = true;
        ++m_headBytes;
        if (c == '\n') {
            if (m_line.endsWith('\r'))
                m_line.chop(1);
            const bool ok = parseStatus(m_line);
            m_line.clear();
            if (ok)
                m_state = State::Headers;
            else
                fail(Failure::Malformed);
            return i + 1;
        }
        m_line.append(c);
        if (m_line.size() == 5 && !m_line.startsWith("HTTP/")) {
            fail(Failure::Malformed);
            return i + 1;
        }
        if (m_headBytes > m_limit) {
            fail(Failure::TooLarge);
            return i + 1;
        }
    }
    return size;
}

// "HTTP/d.d code reason": the code is what lies between the first two spaces,
// the reason what follows the second, or the whole line when there is none.
bool HttpResponseParser::parseStatus(const QByteArray &line)
{
    if (line.size() < 11 || !line.startsWith("HTTP/") || line.at(6) != '.' || line.at(8) != ' ')
        return false;
    m_majorVersion = line.at(5) - '0';
    m_minorVersion = line.at(7) - '0';
    const int space = line.indexOf(' ', 9);
    bool ok = false;
    m_statusCode = line.mid(9, space < 0 ? -1 : space - 9).trimmed().toInt(&ok);
    m_reasonPhrase = QString::fromLatin1(line.constData() + space + 1);
    m_statusLine = QString::fromLatin1(line.left(512)).trimmed();
    return ok && uint(m_majorVersion) <= 9 && uint(m_minorVersion) <= 9;
}

qint64 HttpResponseParser::readHeaders(const char *data, qint64 size)
{
    qint64 i = 0;
    while (i < size) {
        const void *newline = std::memchr(data + i, '\n', size_t(size - i));
        const qint64 end = newline ? static_cast<const char *>(newline) - data + 1 : size;
        // never more than one byte past the limit, however much came at once
        const qint64 n = qMin(end - i, m_limit - m_headBytes + 1);
        m_head.append(data + i, int(n));
        m_headBytes += n;
        i += n;
        if (m_headBytes > m_limit) {
            fail(Failure::TooLarge);
            return i;
        }
        if (!newline || !headEnds(m_head))
            continue;
        parseHeaders(m_head);
        m_head.clear();
        if (m_statusCode == 100) { // the real answer follows
            m_fields.clear();
            m_statusCode = 0;
            m_reasonPhrase.clear();
            m_state = State::Status;
        } else {
            startBody();
        }
        return i;
    }
    return i;
}

// Leniently: a field runs from the start of a line to the next colon, and its
// value to the end of that line and of any line that begins with a blank.
void HttpResponseParser::parseHeaders(const QByteArray &head)
{
    int i = 0;
    while (i < head.size()) {
        int j = head.indexOf(':', i);
        if (j == -1)
            break;
        const QByteArray field = head.mid(i, j - i).trimmed();
        ++j;
        QByteArray value;
        do {
            i = head.indexOf('\n', j);
            if (i == -1)
                break;
            if (!value.isEmpty())
                value += ' ';
            const bool carriageReturn = i > 0 && head.at(i - 1) == '\r';
            value += head.mid(j, i - (carriageReturn ? 1 : 0) - j).trimmed();
            j = ++i;
        } while (i < head.size() && (head.at(i) == ' ' || head.at(i) == '\t'));
        if (i == -1)
            break;
        m_fields.append(qMakePair(field, value));
    }
}

void HttpResponseParser::startBody()
{
    m_state = State::Body;
    // the first Content-Length counts; one that is not a number means "unknown"
    qint64 length = -1;
    for (const auto &field : qAsConst(m_fields)) {
        if (qstricmp(field.first.constData(), "content-length") == 0) {
            bool ok = false;
            const qulonglong value = field.second.toULongLong(&ok);
            if (ok && value <= qulonglong(std::numeric_limits<qint64>::max()))
                length = qint64(value);
            break;
        }
    }
    const bool noBody = (m_statusCode >= 100 && m_statusCode < 200) || m_statusCode == 204 || m_statusCode == 304
                        || length == 0;
    if (noBody) {
        m_framing = Framing::None;
        complete();
        return;
    }
    const QByteArray encoding = headerField("content-encoding");
    if (qstricmp(encoding.constData(), "gzip") == 0 || qstricmp(encoding.constData(), "deflate") == 0)
        m_inflater = std::make_unique<Inflater>();

    if (headerField("transfer-encoding").toLower().contains("chunked")) {
        m_framing = Framing::Chunked;
        m_chunk = Chunk::Size;
    } else if (length > 0) {
        m_framing = Framing::Length;
        m_remaining = length;
        if (!m_inflater) {
            if (length > m_limit) {
                fail(Failure::TooLarge);
                return;
            }
            m_body.reserve(int(length));
        }
    } else {
        m_framing = Framing::UntilClose;
    }
}

qint64 HttpResponseParser::readBody(const char *data, qint64 size)
{
    switch (m_framing) {
    case Framing::Length: {
        const qint64 n = qMin(size, m_remaining);
        m_remaining -= n;
        if (takeBodyBytes(data, n) && m_remaining == 0)
            complete();
        return n;
    }
    case Framing::Chunked:
        return readChunked(data, size);
    case Framing::UntilClose:
        takeBodyBytes(data, size);
        return size;
    case Framing::None:
        break;
    }
    complete();
    return 0;
}

qint64 HttpResponseParser::readChunked(const char *data, qint64 size)
{
    qint64 i = 0;
    while (i < size && m_state == State::Body) {
        switch (m_chunk) {
        case Chunk::Size: {
            const void *newline = std::memchr(data + i, '\n', size_t(size - i));
            const qint64 end = newline ? static_cast<const char *>(newline) - data : size;
            const qint64 n = qMin(end - i, m_limit - m_line.size() + 1);
            m_line.append(data + i, int(n));
            i += n;
            if (m_line.size() > m_limit) {
                fail(Failure::TooLarge);
                return i;
            }
            if (!newline)
                return i;
            ++i;
            const QByteArray line = m_line.trimmed();
            m_line.clear();
            if (line.isEmpty())
                continue; // blank lines before a size are skipped
            // extensions after ';' are ignored; a size that is no number ends the body
            bool ok = false;
            const int semicolon = line.indexOf(';');
            const qint64 chunkSize = (semicolon < 0 ? line : line.left(semicolon)).trimmed().toLongLong(&ok, 16);
            if (!ok || chunkSize <= 0) {
                m_chunk = Chunk::LastEnd;
                continue;
            }
            if (!m_inflater && m_body.size() + chunkSize > m_limit) {
                fail(Failure::TooLarge);
                return i;
            }
            m_remaining = chunkSize;
            m_chunk = Chunk::Data;
            break;
        }
        case Chunk::Data: {
            const qint64 n = qMin(size - i, m_remaining);
            m_remaining -= n;
            const bool taken = takeBodyBytes(data + i, n);
            i += n;
            if (!taken)
                return i;
            if (m_remaining == 0) {
                m_chunk = Chunk::DataEnd;
                m_dataEndLeft = 2; // the CRLF after the data, taken as it is
            }
            break;
        }
        case Chunk::DataEnd: {
            const qint64 n = qMin<qint64>(size - i, m_dataEndLeft);
            m_dataEndLeft -= int(n);
            i += n;
            if (m_dataEndLeft == 0)
                m_chunk = Chunk::Size;
            break;
        }
        case Chunk::LastEnd: {
            // The line ending after the last chunk ends the answer; trailers,
            // or anything else, end it too but the connection is not reused.
            const char c = data[i++];
            if (m_line.isEmpty() && c == '\r') {
                m_line = "\r";
                break;
            }
            if (c != '\n')
                m_forceClose = true;
            m_line.clear();
            complete();
            break;
        }
        }
    }
    return i;
}

bool HttpResponseParser::takeBodyBytes(const char *data, qint64 size)
{
    if (size <= 0)
        return true;
    if (m_inflater)
        return inflateBytes(data, size);
    if (m_body.size() + size > m_limit) {
        fail(Failure::TooLarge);
        return false;
    }
    if (!reserveBody(size))
        return false;
    m_body.append(data, int(size));
    return true;
}

bool HttpResponseParser::inflateBytes(const char *data, qint64 size)
{
    Inflater &inflater = *m_inflater;
    if (inflater.ended)
        return true; // what follows the end of the compressed stream is ignored
    z_stream &z = inflater.stream;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(size);
    do {
        // one byte more than the limit allows, so that going past it shows
        const int window = int(qMin<qint64>(kInflateWindow, m_limit - m_body.size() + 1));
        if (!reserveBody(window))
            return false;
        const int before = m_body.size();
        m_body.resize(before + window);
        z.next_out = reinterpret_cast<Bytef *>(m_body.data() + before);
        z.avail_out = uInt(window);
        const int ret = inflate(&z, Z_NO_FLUSH);
        m_body.resize(before + window - int(z.avail_out));
        if (ret == Z_DATA_ERROR && !inflater.rawTried && inflater.startKept) {
            // some servers send "deflate" without the zlib wrapping
            m_body.resize(before);
            const QByteArray again = inflater.startKept ? inflater.start + QByteArray(data, int(size))
                                                        : QByteArray(data, int(size));
            inflater.restartRaw();
            return inflateBytes(again.constData(), again.size());
        }
        if (ret == Z_BUF_ERROR && z.avail_in == 0)
            break; // nothing more to do until more input comes
        if (ret < 0 || ret == Z_NEED_DICT) {
            fail(Failure::Corrupted);
            return false;
        }
        if (m_body.size() > m_limit) {
            fail(Failure::TooLarge);
            return false;
        }
        if (ret == Z_STREAM_END) {
            inflater.ended = true;
            break;
        }
    } while (z.avail_in > 0 || z.avail_out == 0);
    if (inflater.startKept) {
        inflater.startKept = !inflater.rawTried && z.total_out == 0 && inflater.start.size() + size <= 64;
        if (inflater.startKept)
            inflater.start.append(data, int(size));
        else
            inflater.start.clear();
    }
    return true;
}

// Grows the body geometrically but never much past the limit, so that what
// is held is what is counted.
bool HttpResponseParser::reserveBody(qint64 more)
{
    const qint64 needed = qint64(m_body.size()) + more;
    if (needed <= m_body.capacity())
        return true;
    const qint64 ceiling = m_limit + kInflateWindow + 1;
    if (needed > ceiling || needed > std::numeric_limits<int>::max() / 2) {
        fail(Failure::TooLarge);
        return false;
    }
    const qint64 grown = qMin(qMax<qint64>(qint64(m_body.capacity()) * 2, 4096), ceiling);
    m_body.reserve(int(qMax(needed, grown)));
    return true;
}

void HttpResponseParser::complete()
{
    m_state = State::Done;
    m_inflater.reset();
}

void HttpResponseParser::fail(Failure failure)
{
    m_state = State::Failed;
    m_failure = failure;
    m_inflater.reset();
    m_line.clear();
    m_head.clear();
    m_headBytes = 0;
    if (failure == Failure::TooLarge)
        m_body = QByteArray(); // released at once
}
