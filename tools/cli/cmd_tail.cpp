#include "commands.h"

#include "logview/fileio.h"
#include "logview/logblockreader.h"
#include "logview/logfilter.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGINT/SIGTERM reach the event loop through a socket pair: a signal handler
// may only write(), the loop then quits like any other event.
int g_signalFd[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(g_signalFd[0], &byte, 1);
    (void)written;
}

// All of bytes to standard output in as few writes as the pipe allows.
void writeOut(const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the reader has gone: nothing more can be shown
        done += n;
    }
}

const char kUsage[] = "Usage: orv-tools-cli tail [-n LINES] [--grep TEXT] FILE\n";

struct TailOptions
{
    QString path;
    int lines = -1;  // -1: the lines of the first view
    QString grep;
};

bool parse(const QStringList &args, TailOptions *options)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("-n") || arg == QLatin1String("--lines")) {
            bool ok = false;
            options->lines = i + 1 < args.size() ? args.at(++i).toInt(&ok) : -1;
            if (!ok || options->lines < 0)
                return false;
        } else if (arg == QLatin1String("--grep")) {
            if (i + 1 >= args.size() || args.at(i + 1).isEmpty())
                return false;
            options->grep = args.at(++i);
        } else if (arg.startsWith(QLatin1Char('-')) || !options->path.isEmpty() || arg.isEmpty()) {
            // A name beginning with "-" is given as ./-name.
            return false;
        } else {
            options->path = arg;
        }
    }
    return !options->path.isEmpty();
}

// The last lines the filter keeps, whole lines only, as many as wanted: those of
// the first view, and history before them when they are not enough.
QStringList lastLines(const FileIO &reader, const QJsonArray &batch, const TailOptions &options, const LogFilter &filter)
{
    const QVector<FileIO::LineSpan> spans = reader.deliveredSpans();
    QStringList shown;
    qint64 top = reader.deliveredEnd();  // where the first whole line shown begins
    bool first = true;
    for (int i = 0; i < batch.size() && i < spans.size(); ++i) {
        // The tail's first line usually starts inside a line: history gives it whole.
        if (i == 0 && spans.at(i).cut)
            continue;
        if (first) {
            top = spans.at(i).begin;
            first = false;
        }
        const QString text = batch.at(i).toObject().value(QStringLiteral("log")).toString();
        if (filter.accepts(text, LogLine::level(text)))
            shown << text;
    }
    if (options.lines < 0)
        return shown;

    const LogBlockReader history(LogFile::duplicate(reader.handle()));
    while (shown.size() < options.lines && top > 0) {
        const LogBlock block = history.readBefore(top);
        if (block.failed)
            break;
        QStringList older;
        for (const LogRow &row : block.rows) {
            if (filter.accepts(row.text, LogLine::level(row.text)))
                older << row.text;
        }
        shown = older + shown;
        top = block.begin;
        // Only the last lines are kept: memory stays bounded however far back they are.
        if (shown.size() > options.lines)
            shown = shown.mid(shown.size() - options.lines);
    }
    return shown.mid(qMax(0, shown.size() - options.lines));
}

} // namespace

int runTail(const Configuration &, const QStringList &args)
{
    QTextStream err(stderr);
    TailOptions options;
    if (!parse(args, &options)) {
        err << kUsage;
        return 2;
    }
    const QString path = options.path;
    const LogFilter filter(options.grep, false);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFd) != 0) {
        err << "orv-tools-cli tail: cannot prepare signal handling\n";
        return 1;
    }
    QSocketNotifier notifier(g_signalFd[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    // Each line as the log pages show it (UTF-8 or Latin-1), written in UTF-8;
    // a batch of lines in one write, so a burst costs a write per batch, not per line.
    QString batch;
    auto print = [&batch](const QStringList &lines) {
        batch.clear();
        for (const QString &line : lines) {
            batch += line;
            batch += QLatin1Char('\n');
        }
        if (!batch.isEmpty())
            writeOut(batch.toUtf8());
    };

    FileIO reader;
    QObject::connect(&reader, &FileIO::readCompleted, qApp, [&](const QJsonArray &lines) {
        print(lastLines(reader, lines, options, filter));
    });
    if (filter.isActive()) {
        QObject::connect(&reader, &FileIO::linesAppended, qApp, [&](const QStringList &lines) {
            QStringList shown;
            for (const QString &text : lines) {
                if (filter.accepts(text, LogLine::level(text)))
                    shown << text;
            }
            print(shown);
        });
    } else {
        // Passed on as bytes: no line becomes a QString and back.
        QObject::connect(&reader, &FileIO::utf8LinesAppended, qApp, &writeOut);
    }
    QObject::connect(&reader, &FileIO::error, qApp, [&err, &path](const QString &msg) {
        err << "orv-tools-cli tail: " << path << ": " << msg << " (waiting for it)\n";
        err.flush();
    });
    reader.setSource(path);
    reader.read();

    const int status = QCoreApplication::exec();

    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::close(g_signalFd[0]);
    ::close(g_signalFd[1]);
    g_signalFd[0] = g_signalFd[1] = -1;
    return status;
}
