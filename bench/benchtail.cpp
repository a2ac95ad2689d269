/*
 * Compares the command line tool's tail with GNU tail -F, or grep, as child processes whose output
 * is read through a pipe. By default it appends to a log and measures the delay of single lines,
 * the CPU time while idle, and the time to pass on a burst. With --first-view it measures how long
 * each program takes to print the last expected line of large prepared logs, and the tool's peak
 * memory. Both modes rest on Follower, which starts a process, waits for a marker line at the end
 * of its output and stops it on destruction.
 */
#include "benchcommon.h"

#include <QByteArray>
#include <QList>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// burst is in bytes, 100 MiB by default; the command line gives it in MiB.
struct Options
{
    QString cli;
    int lines = 30;
    qint64 burst = qint64(100) << 20;
    int idleMs = 5000;
    // The shortest gap between two isolated lines. With 50 the first gaps are 50, 429, 808 and 187
    // ms.
    int gapMs = 50;
};

// The monotonic clock does not jump when the system time is set, so differences of two readings
// are true durations.
qint64 nowNs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleepMs(int ms)
{
    // 1250 ms becomes 1 s and 250000000 ns. nanosleep() stores the time left in ts when a signal
    // interrupts it, so the loop sleeps only the rest.
    timespec ts{ms / 1000, long(ms % 1000) * 1000000};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Opens the file anew for each call, like a program that logs and closes. write() may take only
// part of the data, so the loop goes on from done; the result is true only if every byte was
// written.
bool appendAll(const QString &path, const char *data, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    return done == size;
}

// One follower process whose standard output is read here through a pipe.
class Follower
{
public:
    // Starts argv with its standard output joined to a new pipe; the first entry is looked up in
    // PATH if it has no slash. False if the pipe or the process cannot be made.
    bool start(const QList<QByteArray> &argv)
    {
        int fds[2];
        // Both ends close on exec, but the copy that adddup2 makes as descriptor 1 does not. The
        // child therefore holds the pipe only as its standard output.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        // The pointers lead into the byte arrays of argv, which live until the call returns. The
        // list has to end in a null pointer.
        QVector<char *> args;
        for (const QByteArray &a : argv)
            args << const_cast<char *>(a.constData());
        args << nullptr;
        const int rc = ::posix_spawnp(&m_pid, args.at(0), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // Our copy of the write end is closed by now; were it kept, read() would never report the
        // end of the output. The read end is stored even if the spawn failed, so that the
        // destructor closes it.
        m_fd = fds[0];
        return rc == 0;
    }

    // The child is stopped and reaped before the pipe closes. One that has already ended, as grep
    // does, stays a zombie until waitpid(), so its process number cannot have passed to another
    // process.
    ~Follower()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Reads until the output ends in marker (a whole line); false after timeoutMs.
    bool waitFor(const QByteArray &marker, int timeoutMs)
    {
        // The marker must be the very end of what has been read, so callers wait only for the last
        // line they expect. m_tail lives on between calls: a marker equal to the previous one
        // would match at once, without any new output.
        const qint64 deadline = nowNs() + qint64(timeoutMs) * 1000000;
        char buf[1 << 16];
        for (;;) {
            if (m_tail.endsWith(marker))
                return true;
            // Whole milliseconds: less than one left counts as timed out.
            const qint64 left = (deadline - nowNs()) / 1000000;
            if (left <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            const int r = ::poll(&p, 1, int(left));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            // 0 means that the process closed its output. The marker was looked for before this
            // read, so a program that prints it and ends still succeeds.
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                return false;
            // Only the end matters: keep enough of it to hold the marker.
            m_tail.append(buf, int(n));
            // For the 20492-byte marker of the grep case this keeps 20492 bytes, otherwise 4096.
            // Trimming after each read bounds the memory even for a burst of many megabytes.
            const int keep = qMax(4096, marker.size());
            if (m_tail.size() > keep)
                m_tail.remove(0, m_tail.size() - keep);
        }
    }

    // The process's peak resident size so far, in KiB; -1 when unknown.
    qint64 peakKiB() const
    {
        // The kernel gives the peak as the VmHWM line, such as "VmHWM:    5120 kB", from which
        // 5120 is taken. A process that has ended no longer has that line, so it has to be asked
        // while it runs.
        QFile status(QStringLiteral("/proc/%1/status").arg(m_pid));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }

    // User plus system CPU time of the process so far, in milliseconds.
    double cpuMs() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = stat.readAll();
        // Fields after the command name, which may hold spaces: state is field 3.
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 13)
            return -1;
        const double ticks = f.at(11).toDouble() + f.at(12).toDouble();  // utime, stime
        // At 100 ticks a second, 7 ticks are 70 ms, and nothing finer than 10 ms can be seen.
        return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    QByteArray m_tail;
};

// The figures of one follower; -1 stands for not measured.
struct Figures
{
    QList<double> latencyMs;
    double burstMs = -1;
    double idleCpuMs = -1;
};

// Runs one follower through the three measurements on its own log at path, which is appended to
// argv. On failure it returns false with the reason in why, and fig may be partly filled.
bool measure(const QList<QByteArray> &argv, const QString &path, const Options &o, Figures *fig, QString *why)
{
    QFile init(path);
    if (!init.open(QIODevice::WriteOnly | QIODevice::Truncate) || init.write("2024-05-02 08:00:00 INFO pronto\n") < 0) {
        *why = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    // Closing writes out the buffered line, which the follower must find when it starts.
    init.close();

    Follower f;
    if (!f.start(argv + QList<QByteArray>{QFile::encodeName(path)})) {
        *why = QStringLiteral("cannot start %1").arg(QString::fromLocal8Bit(argv.at(0)));
        return false;
    }
    // Seeing the first line proves that the follower is up, so its start-up time does not enter
    // the first latency.
    if (!f.waitFor("pronto\n", 10000)) {
        *why = QStringLiteral("%1 showed nothing").arg(QString::fromLocal8Bit(argv.at(0)));
        return false;
    }

    // (a) One line appended to an idle log, until it is printed.
    for (int i = 0; i < o.lines; ++i) {
        // Gaps of varying length over a second, so that a follower that polls
        // once a second is caught at every phase of its period.
        sleepMs(o.gapMs + (i * 379) % 1000);
        // The number makes each line unlike the one before, which waitFor() needs to tell new
        // output from old.
        const QByteArray line = "2024-05-02 08:00:01 INFO linha isolada " + QByteArray::number(i) + '\n';
        // Taken before the append, so the latency includes writing the line.
        const qint64 t0 = nowNs();
        if (!appendAll(path, line.constData(), line.size()) || !f.waitFor(line, 10000)) {
            *why = QStringLiteral("line %1 not shown").arg(i);
            return false;
        }
        fig->latencyMs << double(nowNs() - t0) / 1e6;
    }

    // (c) Idle: nothing changes for a while.
    sleepMs(200);
    // The pause above lets the work on the last line die down. Taking the difference leaves out
    // the CPU time spent before.
    const double cpu0 = f.cpuMs();
    sleepMs(o.idleMs);
    fig->idleCpuMs = f.cpuMs() - cpu0;

    // (b) A burst of lines of about 100 bytes, written 1 MiB at a time.
    QByteArray chunk;
    // Whole lines of 95 bytes, stopping short of 1 MiB: 11037 lines, 1048515 bytes.
    for (int i = 0; chunk.size() < (1 << 20) - 128; ++i)
        chunk += "2024-05-02 08:00:02 INFO [Comunicador] transmissao do lote " + QByteArray::number(100000 + i)
                 + " concluida em 12 ms .........\n";
    const QByteArray last = "2024-05-02 08:00:03 INFO fim da rajada\n";
    const qint64 t0 = nowNs();
    // Whole chunks are written until the burst is reached, so 100 MiB takes 101 of them. The pipe
    // is not read meanwhile: a follower that fills it blocks until waitFor() below drains it, and
    // burstMs covers both parts.
    for (qint64 written = 0; written < o.burst; written += chunk.size()) {
        if (!appendAll(path, chunk.constData(), chunk.size())) {
            *why = QStringLiteral("cannot append to %1").arg(path);
            return false;
        }
    }
    if (!appendAll(path, last.constData(), last.size()) || !f.waitFor(last, 120000)) {
        *why = QStringLiteral("the burst's last line not shown");
        return false;
    }
    fig->burstMs = double(nowNs() - t0) / 1e6;
    return true;
}

void report(QTextStream &out, const char *name, const Figures &f)
{
    // Sorted so that first() and last() are the least and the greatest. The list must not be
    // empty, which holds as at least one line is measured.
    QList<double> l = f.latencyMs;
    std::sort(l.begin(), l.end());
    out << name << " line_median_ms=" << median(l) << " line_min_ms=" << l.first() << " line_max_ms=" << l.last()
        << " burst_ms=" << f.burstMs << " idle_cpu_ms=" << f.idleCpuMs << '\n';
}

// The first view of a large file: from the start of the process until the
// file's last line is printed (the follower goes on following; grep ends).
struct FirstView
{
    double ms = -1;
    qint64 peakKiB = -1;
};

// On failure ms stays at -1, which is what the caller tests, and why holds the reason. Stopping
// the process comes after the clock is read and is not counted.
FirstView firstView(const QList<QByteArray> &argv, const QByteArray &last, QString *why)
{
    FirstView v;
    const qint64 t0 = nowNs();
    Follower f;
    if (!f.start(argv)) {
        *why = QStringLiteral("cannot start %1").arg(QString::fromLocal8Bit(argv.at(0)));
        return v;
    }
    // The command is cut to 120 characters in the message because the grep pattern alone is 20
    // KiB.
    if (!f.waitFor(last, 600000)) {
        *why = QStringLiteral("%1 did not show the last line").arg(QString::fromLocal8Bit(argv.join(' ').left(120)));
        return v;
    }
    v.ms = double(nowNs() - t0) / 1e6;
    // Read while f still exists, since its destructor ends the process.
    v.peakKiB = f.peakKiB();
    return v;
}

bool writeLog(const QString &path, qint64 size, const QByteArray &last)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk;
    for (int i = 0; chunk.size() < (1 << 20) - 128; ++i)
        chunk += "2024-05-02 08:00:02 INFO [Comunicador] transmissao do lote " + QByteArray::number(100000 + i)
                 + " concluida em 12 ms .........\n";
    // Goes past size by less than one chunk, then adds last as the marker.
    for (qint64 written = 0; written < size; written += chunk.size()) {
        if (f.write(chunk) != chunk.size())
            return false;
    }
    return f.write(last) == last.size();
}

// tail -n far beyond the file's lines on logs of two sizes and a sparse file,
// beside GNU tail; --grep with a pattern of near-misses against a 1 MiB line,
// beside grep -F. Medians of repeat runs, the page cache warm.
int runFirstViewBench(const Options &o, int repeat, qint64 smallMb, qint64 largeMb)
{
    QTextStream err(stderr);
    QTextStream out(stdout);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        err << "orv-bench tail: no temporary folder\n";
        return 1;
    }
    ::signal(SIGPIPE, SIG_IGN);
    const QByteArray last = "2024-05-02 08:00:03 INFO ultima linha\n";
    const QString small = dir.filePath(QStringLiteral("small.log"));
    const QString large = dir.filePath(QStringLiteral("large.log"));
    const QString sparse = dir.filePath(QStringLiteral("sparse.log"));
    const QString adversarial = dir.filePath(QStringLiteral("adversarial.log"));
    // 20480 bytes: a 'b' and 20479 times 'a'. Against the long line of 'a' every position where it
    // fits agrees in all bytes but the first, so a comparison from the right fails only at its
    // end.
    const QByteArray pattern = 'b' + QByteArray(20 * 1024 - 1, 'a');
    const QByteArray match = "older " + pattern + " here\n";
    bool ok = writeLog(small, smallMb << 20, last) && writeLog(large, largeMb << 20, last);
    {
        QFile f(sparse);
        // A hole of 2 GiB that reads as zero bytes. The "\n" ends it, so that last is a line of
        // its own.
        ok = ok && f.open(QIODevice::WriteOnly) && f.resize(qint64(2) << 30) && f.seek(qint64(2) << 30)
             && f.write("\n" + last) == last.size() + 1;
    }
    {
        QFile f(adversarial);
        // The one matching line comes first, and the near-miss line of 1 MiB follows it.
        ok = ok && f.open(QIODevice::WriteOnly) && f.write(match) == match.size()
             && f.write(QByteArray(1 << 20, 'a') + '\n') == (1 << 20) + 1;
    }
    if (!ok) {
        err << "orv-bench tail: cannot write the logs\n";
        return 1;
    }

    // last is the marker that both programs have to end their output with; for grep it is the
    // matching line.
    struct Case
    {
        const char *name;
        QList<QByteArray> ours;
        QList<QByteArray> peer;
        QByteArray last;
    };
    const QByteArray cli = QFile::encodeName(o.cli);
    const QList<Case> cases{
        {"n_small", {cli, "tail", "-n", "99999999", QFile::encodeName(small)},
         {"tail", "-F", "-n", "99999999", QFile::encodeName(small)}, last},
        {"n_large", {cli, "tail", "-n", "99999999", QFile::encodeName(large)},
         {"tail", "-F", "-n", "99999999", QFile::encodeName(large)}, last},
        {"n_sparse", {cli, "tail", "-n", "2147483647", QFile::encodeName(sparse)},
         {"tail", "-F", "-n", "2147483647", QFile::encodeName(sparse)}, last},
        {"grep", {cli, "tail", "--grep", pattern, "-n", "1", QFile::encodeName(adversarial)},
         {"grep", "-F", "-e", pattern, QFile::encodeName(adversarial)}, match},
    };
    for (const Case &c : cases) {
        QList<double> ours, peer;
        QList<double> kib;
        QString why;
        for (int r = 0; r < repeat; ++r) {
            // The two programs take turns and never run together, so a change in the machine's
            // load touches both alike. A failure of either ends the whole run.
            const FirstView a = firstView(c.ours, c.last, &why);
            const FirstView b = firstView(c.peer, c.last, &why);
            if (a.ms < 0 || b.ms < 0) {
                err << "orv-bench tail: " << why << '\n';
                return 1;
            }
            ours << a.ms;
            peer << b.ms;
            kib << double(a.peakKiB);
        }
        std::sort(ours.begin(), ours.end());
        std::sort(peer.begin(), peer.end());
        std::sort(kib.begin(), kib.end());
        out << "first-view " << c.name << " ours_ms=" << median(ours) << " peer_ms=" << median(peer)
            << " ours_peak_kib=" << median(kib) << '\n';
    }
    out << "first-view sizes small_mb=" << smallMb << " large_mb=" << largeMb << " sparse_mb=2048\n";
    return 0;
}

} // namespace

int runTailBench(const QStringList &args)
{
    QTextStream err(stderr);
    QTextStream out(stdout);
    Options o;
    bool first = false;
    int repeat = 5;
    qint64 smallMb = 100;
    qint64 largeMb = 1024;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Empty when the option is the last argument. toInt() then gives 0, which qMax() lifts to
        // the least allowed value, so "--lines" alone means 1 line; text that is not a number ends
        // the same way.
        const QString next = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == QLatin1String("--cli")) {
            o.cli = next;
            ++i;
        } else if (a == QLatin1String("--lines")) {
            o.lines = qMax(1, next.toInt());
            ++i;
        } else if (a == QLatin1String("--burst-mb")) {
            // A shift by 20 turns MiB into bytes: 3 becomes 3145728.
            o.burst = qMax<qint64>(1, next.toLongLong()) << 20;
            ++i;
        } else if (a == QLatin1String("--idle-ms")) {
            o.idleMs = qMax(100, next.toInt());
            ++i;
        } else if (a == QLatin1String("--first-view")) {
            first = true;
        } else if (a == QLatin1String("--repeat")) {
            repeat = qMax(1, next.toInt());
            ++i;
        } else if (a == QLatin1String("--log-mb")) {
            // The two log sizes, small and large: "100,1024".
            const QStringList sizes = next.split(QLatin1Char(','));
            // value() gives an empty string for a missing part, so "200" alone means 200 and 1.
            smallMb = qMax<qint64>(1, sizes.value(0).toLongLong());
            largeMb = qMax<qint64>(1, sizes.value(1).toLongLong());
            ++i;
        } else {
            err << "orv-bench tail: unknown argument " << a << '\n';
            return 2;
        }
    }
    if (o.cli.isEmpty()) {
        err << "orv-bench tail: --cli PATH is required\n";
        return 2;
    }
    // This mode uses only the tool's path, the repeat count and the two log sizes; the other
    // options apply to the following mode.
    if (first)
        return runFirstViewBench(o, repeat, smallMb, largeMb);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        err << "orv-bench tail: no temporary folder\n";
        return 1;
    }
    // A broken pipe of a follower must not end the benchmark.
    ::signal(SIGPIPE, SIG_IGN);

    const QList<QByteArray> ours{QFile::encodeName(o.cli), "tail"};
    const QList<QByteArray> peer{"tail", "-F"};
    Figures fo, fp;
    QString why;
    // The tool is measured to the end before its peer starts, each on a log of its own. If the
    // first fails the second is not run, and why names the failure.
    if (!measure(ours, dir.filePath(QStringLiteral("ours.log")), o, &fo, &why)
        || !measure(peer, dir.filePath(QStringLiteral("peer.log")), o, &fp, &why)) {
        err << "orv-bench tail: " << why << '\n';
        return 1;
    }
    report(out, "orv-tools-cli", fo);
    report(out, "tail-F", fp);
    return 0;
}
