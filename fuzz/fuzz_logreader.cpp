// A log file's bytes and a sequence of appends, truncations and replacements
// through FileIO in a temporary directory, its ticks turns of the event loop
// with FileIO's poll looking at every turn.
//
// Input: a header byte, the first chunk (a length byte, then up to that many
// bytes), then operations, each an op byte (its value modulo 8) and arguments:
//   0 append <chunk>      1 append <chunk> and tick    2 tick
//   3 truncate to <n>/255 of the size                   4 rename a new file <chunk> over it
//   5 delete it           6 delete it and create it with <chunk>
//   7 append <e> times <chunk>: (e & 7) + 1 times
// The header: 0xFF, no file when read() runs; 0xF0..0xFD, a file of the first
// chunk repeated 2^(header & 7) times (past the tail); 0xFE, a large mode in
// which the first op 7 with e >= 0xF0 appends 2^(e & 15) times, past FileIO's
// 1 MiB read and line limits, provided the input's bytes add up to a multiple
// of 16; otherwise a file of the first chunk. A megabyte line costs a hundred
// small runs under the sanitizers: the sum makes most mutations of a large
// input small ones again, so that the fuzzer does not dwell on them.
// A final tick ends every sequence. While only appends and ticks happen, what
// FileIO delivers is predicted line for line after every tick (so nothing is
// lost, split wrongly or shown twice); otherwise the invariants of every line
// are checked.
#include "fuzzcheck.h"
#include "logview/fileio.h"
#include "logview/logline.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace {

// FileIO's own limits, mirrored: reads per tick and the longest held-back line.
constexpr int kTickBudget = 1024 * 1024;
constexpr int kMaxLine = 1024 * 1024;
// Bytes one input may write in all, to keep a run fast.
constexpr qint64 kMaxWritten = kMaxLine + 64 * 1024;

class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_pos >= m_size; }
    quint8 byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    QByteArray chunk()
    {
        const size_t wanted = byte();
        const size_t length = qMin(wanted, m_size - m_pos);
        const QByteArray bytes(reinterpret_cast<const char *>(m_data + m_pos), int(length));
        m_pos += length;
        return bytes;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Each line on its own: UTF-8 when it is valid UTF-8, else Latin-1 (fuzz_logblocks
// checks that rule against Qt's own UTF-8 decoder).
QString decode(const QByteArray &line)
{
    return LogLine::decode(line.constData(), line.size());
}

// Moves the finished lines out of pending (with flush also the rest).
void takeLines(QByteArray *pending, QStringList *out, bool flush, bool keepEmpty)
{
    int from = 0;
    for (int end; (end = pending->indexOf('\n', from)) >= 0; from = end + 1) {
        const QString line = decode(pending->mid(from, end - from));
        if (keepEmpty || !line.isEmpty())
            out->append(line);
    }
    pending->remove(0, from);
    if ((flush && !pending->isEmpty()) || pending->size() > kMaxLine) {
        const QString line = decode(*pending);
        if (keepEmpty || !line.isEmpty())
            out->append(line);
        pending->clear();
    }
}

// The batch read() delivers for a file of these bytes.
QStringList expectedBatch(const QByteArray &file)
{
    const int start = qMax(0, file.size() - int(FileIO::kTailSize));
    QByteArray tail = file.mid(start);
    // Only a first line cut by the tail begins at the next whole character.
    if (start > 0 && file.at(start - 1) != '\n') {
        int skip = 0;
        while (skip < 3 && skip < tail.size() && (quint8(tail.at(skip)) & 0xC0) == 0x80)
            ++skip;
        tail.remove(0, skip);
    }
    QStringList lines;
    takeLines(&tail, &lines, true, true);
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

// Well-formed UTF-16: every surrogate in a pair.
bool validText(const QString &text)
{
    const ushort *c = text.utf16();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        if (c[i] < 0xD800 || c[i] > 0xDFFF)
            continue;
        if (!QChar::isHighSurrogate(c[i]) || i + 1 == n || !QChar::isLowSurrogate(c[i + 1]))
            return false;
        ++i;
    }
    return true;
}

bool writeAll(const QByteArray &path, const QByteArray &bytes, int flags)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_logreader";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        return new QCoreApplication(argc, argv);
    }();
    Q_UNUSED(app);
    static QTemporaryDir dir;
    static const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("orv.log")));
    static const QByteArray newPath = path + ".new";
    FUZZ_CHECK(dir.isValid());
    ::unlink(path.constData());
    ::unlink(newPath.constData());

    Input in(data, size);
    const quint8 header = in.byte();
    QByteArray file; // the bytes at the path, kept while only appends happen
    qint64 fileSize = 0;
    bool exists = header != 0xFF;
    uint sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += data[i];
    bool large = header == 0xFE && sum % 16 == 0;
    int crCount = 0;
    qint64 written = 0;
    if (exists) {
        const QByteArray first = in.chunk();
        const int times = header >= 0xF0 && header < 0xFE ? 1 << (header & 0x07) : 1;
        file = first.isEmpty() ? first : first.repeated(int(qMin<qint64>(times, kMaxWritten / first.size())));
        FUZZ_CHECK(writeAll(path, file, O_TRUNC));
        written = fileSize = file.size();
        crCount = file.count('\r');
    }

    // No notification: the poll alone, at every turn of the event loop, which
    // only a tick turns.
    FileIOOptions options;
    options.pollPeriod = 0;
    options.notification = false;
    FileIO io(options);
    QStringList batch, delivered, errors;
    bool completed = false;
    QObject::connect(&io, &FileIO::readCompleted, [&](const QJsonArray &array) {
        FUZZ_CHECK(!completed);
        completed = true;
        for (const QJsonValue &value : array) {
            const QJsonObject object = value.toObject();
            FUZZ_CHECK(object.size() == 1 && object.value(QStringLiteral("log")).isString());
            batch << object.value(QStringLiteral("log")).toString();
        }
    });
    QObject::connect(&io, &FileIO::linesAppended, [&](const QStringList &lines) {
        for (const QString &line : lines) {
            FUZZ_CHECK(!line.isEmpty());
            delivered << line;
        }
    });
    QObject::connect(&io, &FileIO::error, [&](const QString &message) { errors << message; });

    io.setSource(QFile::decodeName(path));
    io.read();
    FUZZ_CHECK(completed);
    if (exists) {
        FUZZ_CHECK(errors.isEmpty() && io.state() == FileIO::State::Following);
        FUZZ_CHECK(batch == expectedBatch(file));
    } else {
        FUZZ_CHECK(errors.size() == 1 && errors.first().startsWith(QStringLiteral("Não foi possível abrir ")));
        FUZZ_CHECK(batch.isEmpty() && io.state() == FileIO::State::Blind);
    }

    // The prediction for appends only: FileIO's read position and held-back bytes.
    bool pure = true;
    int readPos = file.size();
    QByteArray pending;
    QStringList expected;

    auto tick = [&] {
        const bool following = io.state() == FileIO::State::Following || exists;
        const bool predicted = pure && exists;
        if (predicted) {
            while (readPos < file.size()) {
                const int chunk = qMin(file.size() - readPos, kTickBudget);
                pending += file.mid(readPos, chunk);
                readPos += chunk;
                takeLines(&pending, &expected, false, false);
            }
        }
        // Turns until what is due has come: a look that hit its read budget
        // comes back through the event queue, and a turn may serve that queue
        // before the poll. The bound ends a look that never delivers.
        for (int turn = 0; turn < 64; ++turn) {
            QCoreApplication::processEvents();
            if (turn > 0 && (!following || io.state() == FileIO::State::Following)
                && (!predicted || delivered.size() >= expected.size()))
                break;
        }
        if (following)
            FUZZ_CHECK(io.state() == FileIO::State::Following);
        if (predicted)
            FUZZ_CHECK(delivered == expected);
    };
    auto append = [&](const QByteArray &bytes) {
        if (written + bytes.size() > kMaxWritten)
            return;
        FUZZ_CHECK(writeAll(path, bytes, O_APPEND));
        written += bytes.size();
        crCount += bytes.count('\r');
        fileSize = (exists ? fileSize : 0) + bytes.size();
        if (pure)
            file += bytes;
        exists = true;
    };
    auto create = [&](const QByteArray &target, const QByteArray &bytes) {
        FUZZ_CHECK(writeAll(target, bytes, O_TRUNC));
        written += bytes.size();
        crCount += bytes.count('\r');
    };
    auto impure = [&] {
        pure = false;
        file.clear();
    };

    for (int ops = 0; !in.atEnd() && ops < 64; ++ops) {
        switch (in.byte() % 8) {
        case 0:
            append(in.chunk());
            break;
        case 1:
            append(in.chunk());
            tick();
            break;
        case 2:
            tick();
            break;
        case 3: {
            const quint8 part = in.byte();
            if (exists) {
                impure();
                fileSize = fileSize * part / 255;
                FUZZ_CHECK(::truncate(path.constData(), off_t(fileSize)) == 0);
            }
            break;
        }
        case 4: {
            impure();
            const QByteArray bytes = in.chunk();
            create(newPath, bytes);
            FUZZ_CHECK(::rename(newPath.constData(), path.constData()) == 0);
            fileSize = bytes.size();
            exists = true;
            break;
        }
        case 5:
            impure();
            ::unlink(path.constData());
            fileSize = 0;
            exists = false;
            break;
        case 6: {
            impure();
            ::unlink(path.constData());
            const QByteArray bytes = in.chunk();
            create(path, bytes);
            fileSize = bytes.size();
            exists = true;
            break;
        }
        case 7: {
            const quint8 e = in.byte();
            const bool huge = large && e >= 0xF0;
            large = large && !huge;
            const int times = huge ? 1 << (e & 0x0F) : (e & 0x07) + 1;
            const QByteArray bytes = in.chunk();
            if (!bytes.isEmpty())
                append(bytes.repeated(int(qMin<qint64>(times, kMaxWritten / bytes.size()))));
            break;
        }
        }
    }
    tick();

    for (const QString &line : qAsConst(batch) + delivered) {
        FUZZ_CHECK(validText(line));
        FUZZ_CHECK(!line.contains(QLatin1Char('\n')));
        // "\r\n" ends a line; a "\r" may only stay where the log wrote two.
        FUZZ_CHECK(!line.endsWith(QLatin1Char('\r')) || crCount >= 2);
    }
    return 0;
}
