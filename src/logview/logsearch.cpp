#include "logview/logsearch.h"

#include "logview/logline.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The most bytes one row of the view may take with its line end ("\r\n").
constexpr qint64 kMaxSpan = LogLine::kMaxLength + 2;

void latin1AndUtf8(QChar c, QList<QByteArray> *out)
{
    out->append(QString(c).toUtf8());
    if (c.unicode() <= 0xFF)
        out->append(QByteArray(1, char(c.unicode())));
}

inline bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The anchor (small ASCII letters and other ASCII bytes) at p, letters in either case.
inline bool anchorAt(const char *p, const QByteArray &anchor)
{
    for (int i = 0; i < anchor.size(); ++i) {
        const char a = anchor.at(i);
        const char c = p[i];
        if (c != a && !(isLetter(a) && (c | 0x20) == a))
            return false;
    }
    return true;
}

// Where the anchor may begin in data: the first and the last of its bytes
// compared sixteen positions at a time, then the whole anchor where both agree.
template <typename Visit>
void scanAnchor(const char *data, int size, const QByteArray &anchor, Visit visit)
{
    const int m = anchor.size();
    if (m == 0 || size < m)
        return;
    const char first = anchor.at(0);
    const char last = anchor.at(m - 1);
    // Setting 0x20 turns an ASCII capital into its small letter and nothing else into a letter.
    const char firstOr = isLetter(first) ? 0x20 : 0;
    const char lastOr = isLetter(last) ? 0x20 : 0;
    int i = 0;
#ifdef __SSE2__
    const __m128i vFirst = _mm_set1_epi8(first);
    const __m128i vLast = _mm_set1_epi8(last);
    const __m128i vFirstOr = _mm_set1_epi8(firstOr);
    const __m128i vLastOr = _mm_set1_epi8(lastOr);
    for (; i + m - 1 + 16 <= size; i += 16) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i)), vFirstOr);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + m - 1)), vLastOr);
        unsigned bits = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, vFirst), _mm_cmpeq_epi8(b, vLast))));
        while (bits) {
            const int at = i + __builtin_ctz(bits);
            bits &= bits - 1;
            if (anchorAt(data + at, anchor)) {
                const int next = visit(at);
                if (next < 0)
                    return;
                // The visitor skips the rest of a line it has taken.
                if (next >= i + 16) {
                    i = next - 16;
                    break;
                }
                while (bits && i + __builtin_ctz(bits) < next)
                    bits &= bits - 1;
            }
        }
    }
#endif
    for (; i + m <= size; ++i) {
        if ((data[i] | firstOr) == first && anchorAt(data + i, anchor)) {
            const int next = visit(i);
            if (next < 0)
                return;
            i = next - 1;
        }
    }
}

} // namespace

LogScanner::LogScanner(const QString &needle, const LogFilter &filter, qint64 chunkSize)
    : m_needle(LogLine::fold(needle))
    , m_filter(filter)
    , m_chunkSize(qBound(qint64(64), chunkSize, qint64(64 * 1024 * 1024)))
{
    // The longest run of ASCII characters: the same bytes in UTF-8 and Latin-1.
    int bestFrom = 0;
    int bestLength = 0;
    for (int i = 0; i < m_needle.size();) {
        if (m_needle.at(i).unicode() >= 0x80) {
            ++i;
            continue;
        }
        int j = i;
        while (j < m_needle.size() && m_needle.at(j).unicode() < 0x80)
            ++j;
        if (j - i > bestLength) {
            bestFrom = i;
            bestLength = j - i;
        }
        i = j;
    }
    if (bestLength > 0) {
        // At most 16 bytes of it: the anchor is compared wherever its first and
        // last bytes agree, so a long one of near-misses (a…aXa…a against a
        // line of a) would cost its length at every position of the line.
        m_anchor = m_needle.mid(bestFrom, qMin(bestLength, 16)).toLatin1();
    } else if (!m_needle.isEmpty()) {
        // Only other characters: any spelling of the first one, either case.
        const QChar first = m_needle.at(0);
        latin1AndUtf8(first, &m_patterns);
        if (first.unicode() >= 0xE0 && first.unicode() <= 0xFE && first.unicode() != 0xF7)
            latin1AndUtf8(QChar(ushort(first.unicode() - 0x20)), &m_patterns);
        if (first.isHighSurrogate() && m_needle.size() > 1) {
            m_patterns.clear();
            m_patterns.append(m_needle.left(2).toUtf8());
        }
    }
}

void LogScanner::candidates(const char *chunk, int size, QVector<int> *out) const
{
    out->clear();
    if (!m_anchor.isEmpty()) {
        scanAnchor(chunk, size, m_anchor, [&](int at) {
            out->append(at);
            // One candidate per line is enough.
            const void *nl = std::memchr(chunk + at, '\n', size_t(size - at));
            return nl ? int(static_cast<const char *>(nl) - chunk) + 1 : size;
        });
        return;
    }
    for (const QByteArray &pattern : m_patterns) {
        scanAnchor(chunk, size, pattern, [&](int at) {
            out->append(at);
            return at + 1;
        });
    }
    std::sort(out->begin(), out->end());
}

bool LogScanner::confirm(const char *line, int size) const
{
    const QString text = LogLine::decode(line, size);
    return LogLine::contains(text, m_needle) && m_filter.accepts(text, LogLine::level(text));
}

namespace {

// The line around position at in chunk: [begin, end), end past its "\n".
inline void lineAt(const char *chunk, int size, int at, int *begin, int *end)
{
    const void *before = at > 0 ? memrchr(chunk, '\n', size_t(at)) : nullptr;
    *begin = before ? int(static_cast<const char *>(before) - chunk) + 1 : 0;
    const void *after = std::memchr(chunk + at, '\n', size_t(size - at));
    *end = after ? int(static_cast<const char *>(after) - chunk) + 1 : size;
}

// The length of the line [begin, end) of chunk without its "\n".
inline int textSize(const char *chunk, int begin, int end)
{
    return end > begin && chunk[end - 1] == '\n' ? end - begin - 1 : end - begin;
}

inline bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Reads the chunk of whole lines that begins at pos (a line boundary) into
// buffer. Returns how many of its bytes to scan, -1 when the file cannot be read.
int readChunkFrom(const LogFile &file, qint64 pos, qint64 to, qint64 chunkSize, QByteArray *buffer)
{
    const qint64 want = qMin(chunkSize, to - pos);
    buffer->resize(int(want));
    if (file.read(pos, buffer->data(), want) != want)
        return -1;
    if (pos + want >= to)
        return int(want);
    const void *last = memrchr(buffer->constData(), '\n', size_t(want));
    if (last)
        return int(static_cast<const char *>(last) - buffer->constData()) + 1;
    // A line longer than a chunk is read whole, up to the longest row the
    // view shows; past that it is cut where the view cuts it.
    const qint64 longest = qMin(kMaxSpan, to - pos);
    buffer->resize(int(longest));
    if (file.read(pos, buffer->data(), longest) != longest)
        return -1;
    const void *nl = std::memchr(buffer->constData(), '\n', size_t(longest));
    return nl ? int(static_cast<const char *>(nl) - buffer->constData()) + 1
              : (pos + longest == to ? int(longest) : LogLine::kMaxLength);
}

// Reads the chunk that ends at end (a line boundary) into buffer, from *start
// on; its lines begin *skip bytes in. False when the file cannot be read.
bool readChunkBefore(const LogFile &file, qint64 from, qint64 end, qint64 chunkSize, QByteArray *buffer,
                     qint64 *start, int *skip)
{
    qint64 want = qMin(chunkSize, end - from);
    *start = end - want;
    *skip = 0;
    buffer->resize(int(want));
    if (file.read(*start, buffer->data(), want) != want)
        return false;
    if (*start <= from)
        return true;
    // Lines begin after the first line end; what is before belongs to the next chunk.
    const void *nl = std::memchr(buffer->constData(), '\n', size_t(want - 1));
    if (!nl) {
        // The line ending at end is longer than a chunk: read it whole, up to
        // the longest row; past that only its last piece, as the view shows it.
        want = qMin(kMaxSpan + 1, end - from);
        *start = end - want;
        buffer->resize(int(want));
        if (file.read(*start, buffer->data(), want) != want)
            return false;
        nl = *start > from ? std::memchr(buffer->constData(), '\n', size_t(want - 1)) : nullptr;
        if (!nl && *start > from)
            *skip = int(want) - LogLine::kMaxLength;
    }
    if (nl)
        *skip = int(static_cast<const char *>(nl) - buffer->constData()) + 1;
    return true;
}

} // namespace

bool LogScanner::matchIn(const char *chunk, int size, bool forward, QVector<int> *found, int *begin, int *end) const
{
    candidates(chunk, size, found);
    const int n = found->size();
    int seenLine = -1;
    for (int k = 0; k < n; ++k) {
        int b, e;
        lineAt(chunk, size, found->at(forward ? k : n - 1 - k), &b, &e);
        // Candidates of one line come together: it is checked once.
        if (b == seenLine)
            continue;
        seenLine = b;
        if (confirm(chunk + b, textSize(chunk, b, e))) {
            *begin = b;
            *end = e;
            return true;
        }
    }
    return false;
}

LogMatch LogScanner::findForward(const LogFile &file, qint64 from, qint64 to, const std::atomic<bool> *cancel,
                                 const std::function<void(qint64)> &progress) const
{
    QByteArray buffer;
    QVector<int> found;
    qint64 pos = from;
    while (pos < to) {
        if (cancelled(cancel))
            return {};
        const int size = readChunkFrom(file, pos, to, m_chunkSize, &buffer);
        if (size < 0)
            return {};
        int b, e;
        if (matchIn(buffer.constData(), size, true, &found, &b, &e))
            return {true, pos + b, pos + e};
        pos += size;
        if (progress)
            progress(pos - from);
    }
    return {};
}

LogMatch LogScanner::findBackward(const LogFile &file, qint64 from, qint64 to, const std::atomic<bool> *cancel,
                                  const std::function<void(qint64)> &progress) const
{
    QByteArray buffer;
    QVector<int> found;
    qint64 end = to;
    while (end > from) {
        if (cancelled(cancel))
            return {};
        qint64 start;
        int skip;
        if (!readChunkBefore(file, from, end, m_chunkSize, &buffer, &start, &skip))
            return {};
        int b, e;
        if (matchIn(buffer.constData() + skip, buffer.size() - skip, false, &found, &b, &e))
            return {true, start + skip + b, start + skip + e};
        end = start + skip;
        if (progress)
            progress(to - end);
    }
    return {};
}

LogMatch LogScanner::find(const LogFile &file, qint64 from, qint64 to, bool forward,
                          const std::atomic<bool> *cancel, const std::function<void(qint64)> &progress) const
{
    if (m_needle.isEmpty() || from >= to)
        return {};
    return forward ? findForward(file, from, to, cancel, progress) : findBackward(file, from, to, cancel, progress);
}

LogSearch::LogSearch(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<LogMatch>();
}

LogSearch::~LogSearch()
{
    stopThread();
}

void LogSearch::stopThread()
{
    ++m_job;  // whatever the old one still posts is ignored
    m_running = false;
    if (!m_thread)
        return;
    m_cancel->store(true);
    m_thread->wait();
    m_thread.reset();
}

void LogSearch::cancel()
{
    stopThread();
}

void LogSearch::start(QSharedPointer<const LogFile> file, qint64 from, qint64 limit, bool forward,
                      const QString &needle, const LogFilter &filter)
{
    stopThread();
    const quint64 job = ++m_job;
    m_cancel = QSharedPointer<std::atomic<bool>>::create(false);
    m_running = true;
    const QSharedPointer<std::atomic<bool>> cancel = m_cancel;
    from = qBound<qint64>(0, from, limit);

    m_thread.reset(QThread::create([this, job, cancel, file, from, limit, forward, needle, filter] {
        const LogScanner scanner(needle, filter);
        const double total = qMax<qint64>(1, limit);
        qint64 before = 0;
        QElapsedTimer clock;
        clock.start();
        auto progress = [&](qint64 done) {
            if (clock.elapsed() < 40)
                return;
            clock.restart();
            const double fraction = qMin(1.0, double(before + done) / total);
            QMetaObject::invokeMethod(this, [this, job, fraction] {
                if (job == m_job)
                    emit progressChanged(fraction);
            }, Qt::QueuedConnection);
        };
        LogMatch match;
        bool wrapped = false;
        if (file) {
            match = forward ? scanner.find(*file, from, limit, true, cancel.data(), progress)
                            : scanner.find(*file, 0, from, false, cancel.data(), progress);
            if (!match.found && !cancel->load()) {
                before = forward ? limit - from : from;
                wrapped = true;
                match = forward ? scanner.find(*file, 0, from, true, cancel.data(), progress)
                                : scanner.find(*file, from, limit, false, cancel.data(), progress);
            }
        }
        if (cancel->load())
            return;
        QMetaObject::invokeMethod(this, [this, job, match, wrapped] {
            if (job != m_job)
                return;
            m_running = false;
            emit progressChanged(1.0);
            emit finished(match, wrapped && match.found);
        }, Qt::QueuedConnection);
    }));
    m_thread->start();
}
