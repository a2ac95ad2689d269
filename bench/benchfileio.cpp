/*
 * Measures whether the first read of a log costs the same however long the file is. Two files with
 * the same last bytes are made, one just that tail and one with a large hole before it. Each round
 * times a fresh FileIO on both, and the medians and their ratio are printed. Both must deliver the
 * same non-empty lines, or no figures are given. The exit status is 2 for bad arguments and 1 for
 * a failed set-up or a mismatch.
 */
#include "benchcommon.h"

#include "logview/fileio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTextStream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kTail = FileIO::kTailSize;

// kTail bytes of driver-like log lines, the last one ending in "\n".
QByteArray logText()
{
    // The loop may overshoot by part of a line, so the text is cut to kTail - 1 bytes and the
    // newline put back. The result is exactly kTail bytes, and its last line may be shorter than
    // the others.
    QByteArray text;
    for (int i = 0; text.size() < kTail; ++i)
        text += QByteArray("2024-05-02 08:00:01 INFO  Transmissão do lote ") + QByteArray::number(100000 + i)
                + " concluída; próxima verificação em 30 s\n";
    text.truncate(int(kTail) - 1);
    text += '\n';
    return text;
}

// Puts tail at the very end of a file of size bytes. When size equals tail.size(), as for the
// small file, the resize is skipped and the seek goes to 0.
bool makeFile(const QString &path, qint64 size, const QByteArray &tail)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // resize() leaves a hole: the file takes no disk space before its tail.
    if (size > tail.size() && !file.resize(size - tail.size()))
        return false;
    return file.seek(size - tail.size()) && file.write(tail) == tail.size() && file.flush();
}

// st_blocks counts units of 512 bytes whatever the block size of the file system. The figure shows
// how much of the big file is really on disk; -1 means that stat() failed.
qint64 allocatedBytes(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

// POSIX_FADV_DONTNEED leaves dirty pages in the cache, so the data is synced first. Offset 0 with
// length 0 covers the whole file.
void dropFromPageCache(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// One first read() on a fresh element; nanoseconds, and the lines it delivered.
qint64 timeFirstRead(const QString &path, QJsonArray *lines)
{
    // Only read() is timed. The source and the connection are set before the clock starts, and no
    // event loop runs here.
    FileIO io;
    io.setSource(path);
    QObject::connect(&io, &FileIO::readCompleted, [lines](const QJsonArray &a) { *lines = a; });
    QElapsedTimer clock;
    clock.start();
    io.read();
    return clock.nsecsElapsed();
}

} // namespace

int runFileIoBench(const QStringList &arguments)
{
    BenchApplication app;
    // Both files would write the same debug line; it is not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("orv.*.debug=false"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    int repeat = 200;
    qint64 bigSize = 10LL * 1024 * 1024 * 1024;
    bool cold = false;
    QStringList args = arguments;
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        bool ok = true;
        if (opt == QLatin1String("--repeat") && !args.isEmpty())
            repeat = args.takeFirst().toInt(&ok);
        else if (opt == QLatin1String("--big-size") && !args.isEmpty())
            bigSize = args.takeFirst().toLongLong(&ok);
        else if (opt == QLatin1String("--cold"))
            cold = true;
        else
            ok = false;
        // Checked after each option, so a bad value ends the parse at once. With bigSize at kTail
        // or below there would be no hole to measure.
        if (!ok || repeat < 1 || bigSize <= kTail) {
            err << "orv-bench fileio: usage: fileio [--repeat N] [--big-size BYTES] [--cold]\n";
            return 2;
        }
    }

    QTemporaryDir dir;
    if (!dir.isValid()) {
        err << "orv-bench fileio: no temporary folder: " << dir.errorString() << '\n';
        return 1;
    }
    const QByteArray tail = logText();
    const QString small = dir.filePath(QStringLiteral("small.log"));
    const QString big = dir.filePath(QStringLiteral("big.log"));
    if (!makeFile(small, kTail, tail) || !makeFile(big, bigSize, tail)) {
        err << "orv-bench fileio: cannot make the log files in " << dir.path() << '\n';
        return 1;
    }

    QList<qint64> smallNs;
    QList<qint64> bigNs;
    QJsonArray smallLines;
    QJsonArray bigLines;
    // Interleaved, first one then the other first, so that drift of the
    // machine and the order touch both alike.
    for (int i = 0; i < repeat; ++i) {
        if (cold) {
            dropFromPageCache(small);
            dropFromPageCache(big);
        }
        if (i % 2) {
            bigNs << timeFirstRead(big, &bigLines);
            smallNs << timeFirstRead(small, &smallLines);
        } else {
            smallNs << timeFirstRead(small, &smallLines);
            bigNs << timeFirstRead(big, &bigLines);
        }
    }
    // Each round overwrites both arrays, so this compares the lines of the last round.
    if (smallLines != bigLines || smallLines.isEmpty()) {
        err << "orv-bench fileio: the two files did not deliver the same lines\n";
        return 1;
    }

    const double smallUs = median(smallNs) / 1000.0;
    const double bigUs = median(bigNs) / 1000.0;
    out << "fileio" << (cold ? " cold" : " warm") << " repeat=" << repeat << " lines=" << smallLines.size()
        << " small_bytes=" << kTail << " big_bytes=" << bigSize << " big_allocated=" << allocatedBytes(big)
        << " small_us=" << QString::number(smallUs, 'f', 1) << " big_us=" << QString::number(bigUs, 'f', 1)
        << " ratio=" << QString::number(bigUs / smallUs, 'f', 3) << '\n';
    return 0;
}
