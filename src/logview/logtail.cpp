#include "logview/logtail.h"

#include "logview/logblockreader.h"
#include "logview/logline.h"

#include <climits>
#include <cstring>
#include <vector>

const char LogTail::kCutMark[] = "[\xe2\x80\xa6]";

namespace {

constexpr qint64 kScanBlock = 256 * 1024;

struct Start
{
    qint64 at = 0;
    bool lineStart = true;  // at is where a line begins (else inside one, at floor)
    bool complete = false;  // all the lines asked for, or the file's first one reached
    qint64 lowest = -1;     // the lowest line start found, -1 when none
    bool stopped = false;
    bool failed = false;
};

// Where the last `lines` lines before end begin, counting line ends backwards
// with memrchr and going no lower than floor. Nothing is decoded on the way.
Start startOf(const LogFile &file, qint64 end, int lines, qint64 floor, const std::atomic<bool> *stop)
{
    Start s;
    s.at = end;
    if (end <= 0 || lines <= 0) {
        s.complete = true;
        return s;
    }
    QByteArray block;
    char last = 0;
    if (file.read(end - 1, &last, 1) != 1) {
        s.failed = true;
        return s;
    }
    // A line end at end closes the last line; it begins after the one before.
    qint64 top = last == '\n' ? end - 1 : end;
    int found = 0;
    while (top > floor) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            s.stopped = true;
            return s;
        }
        const qint64 from = qMax(floor - 1, qMax<qint64>(0, top - kScanBlock));
        block.resize(int(top - from));
        if (file.read(from, block.data(), block.size()) != block.size()) {
            s.failed = true;
            return s;
        }
        qint64 n = block.size();
        while (n > 0) {
            const void *nl = memrchr(block.constData(), '\n', size_t(n));
            if (!nl)
                break;
            const qint64 at = from + (static_cast<const char *>(nl) - block.constData());
            if (at + 1 < floor)
                break;
            s.at = s.lowest = at + 1;
            if (++found == lines) {
                s.complete = true;
                return s;
            }
            n = at - from;
        }
        top = from;
        if (from <= 0) {
            s.at = s.lowest = 0;
            s.complete = true;
            return s;
        }
    }
    // Ran into floor inside a line (or exactly at one's start).
    if (floor <= 0) {
        s.at = s.lowest = 0;
        s.complete = true;
    } else if (s.at != floor) {
        s.at = floor;
        s.lineStart = false;
    }
    return s;
}

// One line's text as tail prints it: one trailing "\r" dropped, UTF-8 as it
// is and anything else read as Latin-1, in pieces of at most the longest row,
// each cut marked.
void appendLine(QByteArray *out, const char *data, qint64 size, bool cutBefore)
{
    if (size > 0 && data[size - 1] == '\r')
        --size;
    qint64 from = 0;
    do {
        const int piece = int(qMin<qint64>(size - from, LogLine::kMaxLength));
        if (cutBefore || from > 0)
            *out += LogTail::kCutMark;
        if (LogLine::isUtf8(data + from, piece))
            out->append(data + from, piece);
        else
            *out += QString::fromLatin1(data + from, piece).toUtf8();
        from += piece;
        if (from < size)
            *out += LogTail::kCutMark;
        *out += '\n';
    } while (from < size);
}

} // namespace

// Without a filter no line need be decoded to be counted: the lines' start is
// found by counting line ends backwards, then the bytes are read forwards.
static LogTail readUnfiltered(const LogFile &file, qint64 end, const LogTail::Options &options)
{
    LogTail tail;
    tail.begin = end;
    const qint64 holdFloor = qMax<qint64>(0, end - options.maxHeld);
    Start start;
    if (options.lines < 0) {
        start = startOf(file, end, INT_MAX, qMax(holdFloor, options.from), options.stop);
        if (start.lowest >= 0 && start.lowest < end) {
            start.at = start.lowest;
            start.lineStart = true;
        } else if (!start.stopped && !start.failed) {
            // No line begins in the view: the newest line, up to the longest row.
            char tailBytes[2] = {0, 0};
            const qint64 n = qMin<qint64>(2, end);
            qint64 ending = 0;
            if (file.read(end - n, tailBytes, n) == n && tailBytes[n - 1] == '\n')
                ending = n == 2 && tailBytes[0] == '\r' ? 2 : 1;
            start = startOf(file, end, 1, qMax<qint64>(0, end - ending - LogLine::kMaxLength), options.stop);
        }
    } else {
        start = startOf(file, end, options.lines, holdFloor, options.stop);
        tail.limited = !start.complete;
    }
    tail.stopped = start.stopped;
    tail.failed = start.failed;
    if (tail.stopped || tail.failed || start.at >= end)
        return tail;

    tail.begin = start.at;
    tail.text.reserve(int(qMin<qint64>(end - start.at + 1024, 2 * options.maxHeld)));
    QByteArray block;
    QByteArray carry;  // a line begun in an earlier block
    bool cut = !start.lineStart;
    for (qint64 pos = start.at; pos < end;) {
        if (options.stop && options.stop->load(std::memory_order_relaxed)) {
            tail.stopped = true;
            tail.text.clear();
            return tail;
        }
        block.resize(int(qMin(kScanBlock, end - pos)));
        if (file.read(pos, block.data(), block.size()) != block.size()) {
            tail.failed = true;
            break;
        }
        pos += block.size();
        const char *data = block.constData();
        qint64 from = 0;
        for (;;) {
            const void *nl = std::memchr(data + from, '\n', size_t(block.size() - from));
            if (!nl)
                break;
            const qint64 at = static_cast<const char *>(nl) - data;
            if (carry.isEmpty()) {
                appendLine(&tail.text, data + from, at - from, cut);
            } else {
                carry.append(data + from, int(at - from));
                appendLine(&tail.text, carry.constData(), carry.size(), cut);
                carry.clear();
            }
            ++tail.lines;
            cut = false;
            from = at + 1;
        }
        carry.append(data + from, int(block.size() - from));
    }
    if (!carry.isEmpty()) {
        appendLine(&tail.text, carry.constData(), carry.size(), cut);
        ++tail.lines;
    }
    return tail;
}

LogTail LogTail::read(const QSharedPointer<const LogFile> &file, qint64 end, const Options &options)
{
    if (!file) {
        LogTail failed;
        failed.begin = end;
        failed.failed = true;
        return failed;
    }
    if (!options.filter.isActive())
        return readUnfiltered(*file, end, options);

    LogTail tail;
    tail.begin = end;
    const LogBlockReader reader(file, options.blockSize);
    const bool filtered = options.filter.isActive();
    const int want = options.lines < 0 ? INT_MAX : options.lines;
    auto stopRequested = [&] { return options.stop && options.stop->load(std::memory_order_relaxed); };

    // Newest first while going back; a line's bytes plus what a QByteArray costs.
    std::vector<QByteArray> newestFirst;
    qint64 held = 0;
    qint64 top = end;
    bool done = want == 0;
    while (!done && top > 0) {
        if (stopRequested()) {
            tail.stopped = true;
            break;
        }
        const LogBlock block = reader.readBefore(top);
        if (block.failed) {
            tail.failed = true;
            break;
        }
        for (int i = block.rows.size() - 1; i >= 0 && !done; --i) {
            const LogRow &row = block.rows.at(i);
            if (options.lines < 0 && row.begin < options.from && (filtered || !newestFirst.empty())) {
                done = true;
                break;
            }
            if (filtered && !options.filter.accepts(row.text, LogLine::level(row.text), options.stop)) {
                if (stopRequested())
                    break;
                continue;
            }
            QByteArray line;
            if (row.cutBefore)
                line += kCutMark;
            line += row.text.toUtf8();
            if (row.cutAfter)
                line += kCutMark;
            line += '\n';
            // What a held line costs beside its bytes, the same on every Qt
            // (a QByteArray's own size differs between Qt 5 and 6).
            held += line.size() + 32;
            newestFirst.push_back(std::move(line));
            tail.begin = row.begin;
            if (int(newestFirst.size()) >= want) {
                done = true;
            } else if (held >= options.maxHeld) {
                tail.limited = row.begin > 0;
                done = true;
            }
        }
        if (stopRequested()) {
            tail.stopped = true;
            break;
        }
        if (!done)
            top = block.begin;
    }
    if (tail.stopped)
        return tail;

    qint64 size = 0;
    for (const QByteArray &line : newestFirst)
        size += line.size();
    tail.text.reserve(int(size));
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        tail.text += *it;
    tail.lines = int(newestFirst.size());
    return tail;
}
