// A log file's bytes through the readers that parse them without FileIO: the
// per-line decoder, history and forward blocks, and the search scanner.
//
// Input: a header byte (block size 64 << (h & 7) bytes; bit 3: the needle's
// case flipped; bit 4: errors and warnings only), a needle byte count n
// (n % 8), n needle bytes (Latin-1), then the file.
// Checks: the decoder's UTF-8 test agrees with Qt's decoder round trip; blocks
// read backwards from the end and forwards from the start meet at line
// boundaries and give the lines a plain reading gives; the scanner finds, in
// both directions, exactly the lines the filter's rule accepts; the last lines
// tail gives, filtered or not, are the last lines of that plain reading; the
// table-driven matcher agrees with the direct comparison.
#include "fuzzcheck.h"
#include "logview/logblockreader.h"
#include "logview/logline.h"
#include "logview/logsearch.h"
#include "logview/logtail.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Line
{
    QString text;
    qint64 begin;
    qint64 end;
};

QVector<Line> reference(const QByteArray &file)
{
    QVector<Line> lines;
    int from = 0;
    while (from < file.size()) {
        const int nl = file.indexOf('\n', from);
        const int to = nl < 0 ? file.size() : nl + 1;
        const int textEnd = nl < 0 ? to : nl;
        lines.append({LogLine::decode(file.constData() + from, textEnd - from), from, to});
        from = to;
    }
    return lines;
}

bool sameLines(const QVector<Line> &a, const QVector<Line> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).text != b.at(i).text || a.at(i).begin != b.at(i).begin || a.at(i).end != b.at(i).end)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static QTemporaryDir dir;
    static const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("blocks.log")));
    FUZZ_CHECK(dir.isValid());

    const quint8 header = data[0];
    const size_t needleSize = qMin<size_t>(data[1] % 8, size - 2);
    QString needle = QString::fromLatin1(reinterpret_cast<const char *>(data + 2), int(needleSize));
    if (header & 0x08)
        needle = needle.toUpper();
    const LogFilter filter(QString(), (header & 0x10) != 0);
    const QByteArray file(reinterpret_cast<const char *>(data + 2 + needleSize), int(size - 2 - needleSize));
    const int blockSize = 64 << (header & 0x07);

    // The decoder's UTF-8 test, line by line, against Qt's strict decoder.
    for (const QByteArray &line : file.split('\n')) {
        const bool utf8 = LogLine::isUtf8(line.constData(), line.size());
        FUZZ_CHECK(utf8 == (QString::fromUtf8(line.constData(), line.size()).toUtf8() == line));
        if (!utf8)
            FUZZ_CHECK(LogLine::decode(line.constData(), line.size()).toLatin1().size() <= line.size());
    }

    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, file.constData(), size_t(file.size())) == file.size());
    ::close(fd);
    const int rfd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    const auto logFile = LogFile::duplicate(rfd);
    ::close(rfd);
    FUZZ_CHECK(logFile);

    const QVector<Line> expected = reference(file);
    const LogBlockReader reader(logFile, blockSize);
    QVector<Line> backwards;
    for (qint64 end = file.size(); end > 0;) {
        const LogBlock block = reader.readBefore(end);
        FUZZ_CHECK(!block.failed && block.end == end && block.begin < end);
        QVector<Line> rows;
        for (const LogRow &r : block.rows)
            rows.append({r.text, r.begin, r.end});
        backwards = rows + backwards;
        end = block.begin;
    }
    QVector<Line> forwards;
    for (qint64 begin = 0; begin < file.size();) {
        const LogBlock block = reader.readFrom(begin, file.size());
        FUZZ_CHECK(!block.failed && block.begin == begin && block.end > begin);
        for (const LogRow &r : block.rows)
            forwards.append({r.text, r.begin, r.end});
        begin = block.end;
    }
    FUZZ_CHECK(sameLines(backwards, expected));
    FUZZ_CHECK(sameLines(forwards, expected));

    // tail's last lines (of the small blocks this input gives: none is cut in pieces).
    const int count = header >> 5;
    {
        LogTail::Options options;
        options.lines = count;
        options.blockSize = blockSize;
        const LogTail tail = LogTail::read(logFile, file.size(), options);
        QByteArray want;
        for (int i = qMax(0, expected.size() - count); i < expected.size(); ++i)
            want += expected.at(i).text.toUtf8() + '\n';
        FUZZ_CHECK(!tail.failed && !tail.limited && tail.text == want);
    }

    // The scanner finds exactly what the rule accepts, in order, both ways.
    if (!needle.isEmpty()) {
        const QString folded = LogLine::fold(needle);
        QVector<qint64> accepted;
        for (const Line &line : expected) {
            if (LogLine::contains(line.text, folded) && filter.accepts(line.text, LogLine::level(line.text)))
                accepted.append(line.begin);
        }
        const LogScanner scanner(needle, filter, blockSize);
        QVector<qint64> found;
        for (qint64 from = 0;;) {
            const LogMatch m = scanner.find(*logFile, from, file.size(), true);
            if (!m.found)
                break;
            FUZZ_CHECK(m.begin >= from && m.end > m.begin);
            found.append(m.begin);
            from = m.end;
        }
        FUZZ_CHECK(found == accepted);
        const LogLine::Matcher matcher(folded);
        for (const Line &line : expected)
            FUZZ_CHECK(matcher.indexIn(line.text) == LogLine::indexOf(line.text, folded));
        if (count > 0) {
            LogTail::Options options;
            options.lines = count;
            options.blockSize = blockSize;
            options.filter = LogFilter(needle, (header & 0x10) != 0);
            const LogTail tail = LogTail::read(logFile, file.size(), options);
            QByteArray want;
            for (int i = qMax(0, accepted.size() - count); i < accepted.size(); ++i) {
                for (const Line &line : expected) {
                    if (line.begin == accepted.at(i))
                        want += line.text.toUtf8() + '\n';
                }
            }
            FUZZ_CHECK(!tail.failed && tail.text == want);
        }
        found.clear();
        for (qint64 to = file.size();;) {
            const LogMatch m = scanner.find(*logFile, 0, to, false);
            if (!m.found)
                break;
            FUZZ_CHECK(m.end <= to && m.end > m.begin);
            found.prepend(m.begin);
            to = m.begin;
        }
        FUZZ_CHECK(found == accepted);
    }
    return 0;
}
