#include "commandline.h"
#include "commands.h"
#include "terminaltext.h"

#include "logview/fileio.h"
#include "logview/logfilter.h"
#include "logview/logtail.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGINT/SIGTERM set g_stop, which every long loop of tail looks at, and reach
// the event loop through a socket pair: a signal handler may only write() and
// set a lock-free flag; the loop then quits like any other event.
int g_signalFd[2] = {-1, -1};
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets g_stop");

void onSignal(int)
{
    g_stop.store(true);
    const char byte = 1;
    const ssize_t written = ::write(g_signalFd[0], &byte, 1);
    (void)written;
}

// Every line tail prints goes through here, as UTF-8 lines each ending in "\n".
// Written in pieces small enough that a stop request is seen between them; the
// handler is installed without SA_RESTART, so a write blocked on a full pipe
// returns to look too.
// A terminal is shown a log's control characters escaped, never obeys them
// (ESC sequences, a lone CR that overwrites a line); a pipe gets the bytes.
bool needsEscaping(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (int i = 0; i < bytes.size(); ++i) {
        const unsigned char c = p[i];
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f || (c == 0xc2 && i + 1 < bytes.size() && p[i + 1] < 0xa0))
            return true;
    }
    return false;
}

void writeRaw(const QByteArray &bytes);

void writeOut(const QByteArray &bytes)
{
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    if (terminal && needsEscaping(bytes))
        writeRaw(TerminalText::escaped(QString::fromUtf8(bytes.constData(), bytes.size())).toUtf8());
    else
        writeRaw(bytes);
}

void writeRaw(const QByteArray &bytes)
{
    constexpr qint64 kPiece = 256 * 1024;
    qint64 done = 0;
    while (done < bytes.size() && !g_stop.load()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done,
                                  size_t(qMin<qint64>(kPiece, bytes.size() - done)));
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

std::optional<int> parse(const QStringList &args, TailOptions *options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints the end of FILE in whole lines, then every line appended to it, until interrupted."));
    const QCommandLineOption lines({QStringLiteral("n"), QStringLiteral("lines")},
                                   QStringLiteral("The last LINES lines, reading back as far as needed."),
                                   QStringLiteral("LINES"));
    const QCommandLineOption grep(QStringLiteral("grep"), QStringLiteral("Only lines holding TEXT (letters in either case)."),
                                  QStringLiteral("TEXT"));
    parser.addOptions({CommandLine::helpOption(), lines, grep});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The file to follow."));
    if (const std::optional<int> status = CommandLine::parse(parser, QStringLiteral("tail"), args, kUsage))
        return status;

    bool ok = true;
    if (parser.isSet(lines))
        options->lines = parser.value(lines).toInt(&ok);
    options->grep = parser.value(grep);
    const QStringList files = parser.positionalArguments();
    options->path = files.value(0);
    // A name beginning with "-" is given as ./-name.
    if (!ok || (parser.isSet(lines) && options->lines < 0)
        || (parser.isSet(grep) && options->grep.isEmpty()) || files.size() != 1 || options->path.isEmpty()
        || options->path.startsWith(QLatin1Char('-'))) {
        QTextStream(stderr) << kUsage;
        return 2;
    }
    return std::nullopt;
}

} // namespace

int runTail(const Configuration &, const QStringList &args)
{
    QTextStream err(stderr);
    TailOptions options;
    if (const std::optional<int> status = parse(args, &options))
        return *status;
    const QString path = options.path;
    const LogFilter filter(options.grep, false);

    g_stop.store(false);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFd) != 0) {
        err << "orv-tools-cli tail: cannot prepare signal handling\n";
        return 1;
    }
    QSocketNotifier notifier(g_signalFd[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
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
    QObject::connect(&reader, &FileIO::readCompleted, qApp, [&](const QJsonArray &) {
        if (reader.handle() < 0)
            return;
        // The first view again from the file, backwards from where the reader
        // goes on: whole lines of the last FileIO::kTailSize bytes, or as many as asked.
        LogTail::Options tailOptions;
        tailOptions.lines = options.lines;
        tailOptions.from = reader.deliveredEnd() - FileIO::kTailSize;
        tailOptions.filter = filter;
        tailOptions.stop = &g_stop;
        // The first view needs no more than its own bytes read.
        if (options.lines < 0)
            tailOptions.blockSize = int(FileIO::kTailSize) + 1;
        const LogTail tail = LogTail::read(LogFile::duplicate(reader.handle()), reader.deliveredEnd(), tailOptions);
        if (tail.stopped)
            return;
        writeOut(tail.text);
        if (tail.limited) {
            err << "orv-tools-cli tail: " << tail.lines << " of the " << options.lines
                << " lines asked: no more than " << LogTail::kMaxHeld / (1024 * 1024) << " MiB are held\n";
            err.flush();
        } else if (tail.failed) {
            err << "orv-tools-cli tail: " << path << ": shrank while being read back; following it from here\n";
            err.flush();
        }
    });
    if (filter.isActive()) {
        QObject::connect(&reader, &FileIO::linesAppended, qApp, [&](const QStringList &lines) {
            QStringList shown;
            for (const QString &text : lines) {
                if (g_stop.load())
                    return;
                if (filter.accepts(text, LogLine::level(text), &g_stop))
                    shown << text;
            }
            print(shown);
        });
    } else {
        // Passed on as bytes: no line becomes a QString and back.
        QObject::connect(&reader, &FileIO::utf8LinesAppended, qApp, &writeOut);
    }
    QObject::connect(&reader, &FileIO::error, qApp, [&err, &path, &reader](const QString &) {
        const QString reason = reader.openFailureReason(FileIO::Language::English);
        err << "orv-tools-cli tail: cannot open " << path << ": "
            << (reason.isEmpty() ? QStringLiteral("no file name") : reason) << " (waiting for it)\n";
        err.flush();
    });
    reader.setSource(path);
    reader.read();

    // A signal during the first view ends tail there, before following starts.
    const int status = g_stop.load() ? 0 : QCoreApplication::exec();

    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::close(g_signalFd[0]);
    ::close(g_signalFd[1]);
    g_signalFd[0] = g_signalFd[1] = -1;
    return status;
}
