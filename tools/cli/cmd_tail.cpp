#include "commands.h"

#include "logview/fileio.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>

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

} // namespace

int runTail(const Configuration &, const QStringList &args)
{
    QTextStream err(stderr);
    // No options: a name beginning with "-" is given as ./-name.
    if (args.size() != 1 || args.first().isEmpty() || args.first().startsWith(QLatin1Char('-'))) {
        err << "Usage: orv-tools-cli tail FILE\n";
        return 2;
    }
    const QString path = args.first();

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

    // The log is UTF-8; it goes to the terminal as it is, like tail(1) would.
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    auto print = [&out](const QJsonObject &line) {
        out << line.value(QStringLiteral("log")).toString() << '\n';
        out.flush();
    };

    FileIO reader;
    QObject::connect(&reader, &FileIO::readCompleted, qApp, [&print](const QJsonArray &lines) {
        for (const QJsonValue &line : lines)
            print(line.toObject());
    });
    QObject::connect(&reader, &FileIO::fileContentChanged, qApp, print);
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
