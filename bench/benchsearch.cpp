/*
 * Times the log search over one large generated file, directly and on its own thread, beside grep
 * on the same file. The needle stands only in the last line, so a hit takes nearly the whole file,
 * and a second text that is absent forces a scan to the very end. Each round runs all five
 * measurements in the same order, and medians are printed only if every search gave the expected
 * result. Progress and errors go to standard error, the figures to standard output.
 */
#include "benchcommon.h"

#include "logview/logsearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The filler lines contain "INFO" or "AVISO" but never "ERRO", so this can match only the last
// line.
const QByteArray kNeedle = "ERRO alvo-do-benchmark";

// SIZE bytes of driver-like lines, numbered, some in Latin-1; the needle only in the last line.
bool makeLog(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray last = "2024-05-02 23:59:59 " + kNeedle + " na comunicacao\n";
    QByteArray chunk;
    qint64 written = 0;
    // The size counts what is written, what is pending and the last line. The loop ends once that
    // sum reaches size, so the file is at least size bytes long and exceeds it by less than one
    // line.
    for (qint64 i = 0; written + chunk.size() + last.size() < size; ++i) {
        // The offsets of 10 keep hours at 10 to 23 and minutes and seconds at 10 to 59, always two
        // digits. Every fifth line has a Latin-1 byte, \xe3, beside the UTF-8 pair \xc3\xad. The
        // literal is split after \xad because the "da" that follows would be read as more hex
        // digits of the escape.
        chunk += "2024-05-02 " + QByteArray::number(10 + i % 14) + ":" + QByteArray::number(10 + i % 50) + ":"
                 + QByteArray::number(10 + i % 50) + (i % 9 == 0 ? " AVISO " : " INFO  ")
                 + (i % 5 == 0 ? QByteArray("[Comunicador] transmiss\xe3o do lote ") : QByteArray("[ORV-https] POST /sat lote "))
                 + QByteArray::number(100000 + i) + " conclu\xc3\xad" "da em " + QByteArray::number(i % 997) + " ms\n";
        // Written in pieces of a little over 1 MiB, so memory stays small whatever the size.
        if (chunk.size() > (1 << 20)) {
            if (file.write(chunk) != chunk.size())
                return false;
            written += chunk.size();
            chunk.clear();
        }
    }
    chunk += last;
    return file.write(chunk) == chunk.size() && file.flush();
}

qint64 timeScan(const LogFile &file, const QString &needle, bool *found)
{
    // Built before the clock starts, so preparing the needle is not part of the figure.
    const LogScanner scanner(needle, LogFilter());
    QElapsedTimer clock;
    clock.start();
    const LogMatch match = scanner.find(file, 0, file.size(), true);
    const qint64 ns = clock.nsecsElapsed();
    *found = match.found;
    return ns;
}

// The search as the page runs it: on its own thread, with progress, results by event.
qint64 timeThreaded(QSharedPointer<const LogFile> file, const QString &needle, bool *found)
{
    LogSearch search;
    QEventLoop loop;
    *found = false;
    // With loop as the context object the lambda runs in this thread, out of exec(), even if the
    // signal is emitted in another. The time thus includes starting the search and delivering its
    // result.
    QObject::connect(&search, &LogSearch::finished, &loop, [&](const LogMatch &match) {
        *found = match.found;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    search.start(file, 0, file->size(), true, needle, LogFilter());
    loop.exec();
    return clock.nsecsElapsed();
}

qint64 timeGrep(const QStringList &args, QByteArray *out)
{
    // The time covers the whole life of the process, its start included. If grep cannot start or
    // does not end within ten minutes, the output is not the expected count and the caller's check
    // fails.
    QProcess grep;
    // Byte by byte, grep's fastest: no locale's multibyte rules.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables, whatever the environment holds.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    grep.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    grep.start(QStringLiteral("grep"), args);
    grep.waitForFinished(600000);
    const qint64 ns = clock.nsecsElapsed();
    *out = grep.readAllStandardOutput().trimmed();
    return ns;
}

} // namespace

int runSearchBench(const QStringList &arguments)
{
    BenchApplication app;
    QTextStream out(stdout);
    QTextStream err(stderr);

    int repeat = 5;
    qint64 size = qint64(1) << 30;
    QStringList args = arguments;
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        bool ok = true;
        if (opt == QLatin1String("--repeat") && !args.isEmpty())
            repeat = args.takeFirst().toInt(&ok);
        else if (opt == QLatin1String("--size") && !args.isEmpty())
            size = args.takeFirst().toLongLong(&ok);
        else
            ok = false;
        // Run after each option; it also catches text that is not a number, through ok.
        if (!ok || repeat < 1 || size < 4096) {
            err << "orv-bench search: usage: search [--repeat N] [--size BYTES]\n";
            return 2;
        }
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("driver.log"));
    QElapsedTimer making;
    making.start();
    if (!dir.isValid() || !makeLog(path, size)) {
        err << "orv-bench search: cannot make the log in " << dir.path() << '\n';
        return 1;
    }
    err << "orv-bench search: made " << QFileInfo(path).size() << " bytes in " << making.elapsed() << " ms\n";
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const QSharedPointer<const LogFile> file = LogFile::duplicate(fd);
    ::close(fd);

    // The file has the needle in capitals, so the scans find this lower-case form only by ignoring
    // case. grep -ci is their like-for-like peer, while grep -c looks for the exact bytes.
    const QString needle = QString::fromLatin1(kNeedle).toLower();
    const QString absent = QStringLiteral("nada-disso-no-arquivo");
    QList<qint64> first, end, threaded, grepExact, grepFolded;
    bool allFound = true;
    bool noneFound = true;
    QByteArray counted;
    QByteArray countedFolded;
    // The file is read once before timing: every figure is with the page cache warm.
    timeGrep({QStringLiteral("-c"), QString::fromLatin1(kNeedle), path}, &counted);
    for (int i = 0; i < repeat; ++i) {
        bool found = false;
        first << timeScan(*file, needle, &found);
        allFound = allFound && found;
        end << timeScan(*file, absent, &found);
        noneFound = noneFound && !found;
        threaded << timeThreaded(file, needle, &found);
        allFound = allFound && found;
        grepExact << timeGrep({QStringLiteral("-c"), QString::fromLatin1(kNeedle), path}, &counted);
        grepFolded << timeGrep({QStringLiteral("-ci"), needle, path}, &countedFolded);
    }
    // grep -c prints the number of matching lines, so "1" means just the last line. The two flags
    // gather the results of all rounds; the counts are those of the last round.
    if (!allFound || !noneFound || counted != "1" || countedFolded != "1") {
        err << "orv-bench search: the searches did not find what they should\n";
        return 1;
    }
    // Nanoseconds to milliseconds: a median of 2500000 is printed as 2.5.
    auto ms = [](const QList<qint64> &ns) { return QString::number(median(ns) / 1e6, 'f', 1); };
    out << "search bytes=" << file->size() << " repeat=" << repeat << " first_match_ms=" << ms(first)
        << " to_end_ms=" << ms(end) << " threaded_ms=" << ms(threaded) << " grep_c_ms=" << ms(grepExact)
        << " grep_ci_ms=" << ms(grepFolded) << '\n';
    return 0;
}
