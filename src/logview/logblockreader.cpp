#include "logview/logblockreader.h"

#include "logview/logline.h"

#include <QByteArray>

#include <cstring>

namespace {

// The most bytes one row may take with its line end ("\r\n").
constexpr qint64 kMaxSpan = LogLine::kMaxLength + 2;

bool readAt(const LogFile &file, qint64 pos, qint64 size, QByteArray *out)
{
    out->resize(int(size));
    const qint64 n = file.read(pos, out->data(), size);
    if (n < 0)
        return false;
    out->resize(int(n));
    return true;
}

// Where the text of the line [from, to) ends: before its "\n" or "\r\n".
qint64 textEndOf(const char *data, qint64 from, qint64 to, bool ended)
{
    qint64 end = ended ? to - 1 : to;
    if (ended && end > from && data[end - 1] == '\r')
        --end;
    return end;
}

} // namespace

LogBlockReader::LogBlockReader(QSharedPointer<const LogFile> file, int blockSize)
    : m_file(std::move(file))
    , m_blockSize(qBound(64, blockSize, LogLine::kMaxLength))
{
}

void LogBlockReader::split(const char *data, qint64 offset, qint64 size, LogBlock *block, bool cutFirst)
{
    qint64 from = 0;
    bool cut = cutFirst;
    while (from < size) {
        const void *nl = std::memchr(data + from, '\n', size_t(size - from));
        const qint64 to = nl ? static_cast<const char *>(nl) - data + 1 : size;
        const qint64 textEnd = textEndOf(data, from, to, nl != nullptr);
        // A run too long for one row comes in pieces.
        while (textEnd - from > LogLine::kMaxLength) {
            block->rows.append({LogLine::decode(data + from, LogLine::kMaxLength), offset + from,
                                offset + from + LogLine::kMaxLength, cut, true});
            from += LogLine::kMaxLength;
            cut = true;
        }
        block->rows.append({LogLine::decode(data + from, int(to - from - (nl ? 1 : 0))), offset + from, offset + to,
                            cut, false});
        from = to;
        cut = false;
    }
}

LogBlock LogBlockReader::readBefore(qint64 end) const
{
    LogBlock block;
    block.begin = block.end = qMax<qint64>(0, end);
    if (!m_file || end <= 0) {
        block.failed = !m_file;
        return block;
    }

    QByteArray data;
    qint64 window = qMin<qint64>(end, m_blockSize);
    qint64 start = -1;
    bool cut = false;
    for (;;) {
        const qint64 from = end - window;
        if (!readAt(*m_file, from, window, &data) || data.size() != window) {
            // Shorter than it was: truncated since; nothing before end is known any more.
            block.failed = true;
            return block;
        }
        if (from == 0) {
            start = 0;
            break;
        }
        // The byte just before end ends the line that ends there, not the one before it.
        const char *nl = static_cast<const char *>(std::memchr(data.constData(), '\n', size_t(window - 1)));
        if (nl) {
            start = from + (nl - data.constData()) + 1;
            break;
        }
        if (window > kMaxSpan) {
            // No line end within the longest row: show the end of that run as
            // a piece, its text as long as the longest row.
            const qint64 ending = textEndOf(data.constData(), 0, window, data.endsWith('\n'));
            start = end - (window - ending) - LogLine::kMaxLength;
            cut = true;
            break;
        }
        window = qMin(end, qMin(window * 2, kMaxSpan + 1));
    }
    // Going backwards the first row must end where its line ends, so a line
    // too long for one row is cut to its last piece.
    const qint64 dataStart = end - data.size();
    {
        const char *p = data.constData() + (start - dataStart);
        const qint64 length = end - start;
        const void *nl = std::memchr(p, '\n', size_t(length));
        const qint64 firstEnd = nl ? static_cast<const char *>(nl) - p + 1 : length;
        const qint64 textEnd = textEndOf(p, 0, firstEnd, nl != nullptr);
        if (textEnd > LogLine::kMaxLength) {
            start += textEnd - LogLine::kMaxLength;
            cut = true;
        }
    }
    split(data.constData() + (start - dataStart), start, end - start, &block, cut);
    block.begin = start;
    return block;
}

LogBlock LogBlockReader::readFrom(qint64 begin, qint64 limit) const
{
    LogBlock block;
    block.begin = block.end = begin;
    if (!m_file) {
        block.failed = true;
        return block;
    }
    if (begin >= limit)
        return block;

    QByteArray data;
    const qint64 window = qMin<qint64>(limit - begin, m_blockSize);
    if (!readAt(*m_file, begin, window, &data) || data.size() != window) {
        block.failed = true;
        return block;
    }
    qint64 size = window;
    if (begin + window < limit) {
        // Stop after the last whole line; a line longer than the block is read on its own.
        const char *last = static_cast<const char *>(memrchr(data.constData(), '\n', size_t(window)));
        if (last) {
            size = last - data.constData() + 1;
        } else {
            const qint64 longest = qMin<qint64>(limit - begin, kMaxSpan);
            if (!readAt(*m_file, begin, longest, &data) || data.size() != longest) {
                block.failed = true;
                return block;
            }
            const char *nl = static_cast<const char *>(std::memchr(data.constData(), '\n', size_t(longest)));
            size = nl ? nl - data.constData() + 1 : (begin + longest == limit ? longest : LogLine::kMaxLength);
        }
    }
    split(data.constData(), begin, size, &block);
    block.end = begin + size;
    return block;
}
