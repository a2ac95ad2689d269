#include "standardoutput.h"

#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace StandardOutput {

namespace {

bool g_closedAtStart = false;
int g_error = 0; // the first error met on stdout; it stays, as the output is incomplete from there on

bool failed(QString *reason)
{
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(g_error));
    return false;
}

} // namespace

void guard()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == 1)
            g_closedAtStart = true;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    // A reader that goes away (a pager quit, "| head") is an error to report,
    // not a signal that ends the program before it can say so.
    std::signal(SIGPIPE, SIG_IGN);
}

bool flush(QTextStream &out, QString *reason)
{
    errno = 0;
    out.flush();
    int error = errno; // what the failed write said, before anything else changes it
    if (g_closedAtStart && g_error == 0)
        g_error = EBADF;
    if (g_error != 0)
        return failed(reason);
    if (out.status() == QTextStream::Ok && !std::ferror(stdout)) {
        errno = 0;
        if (std::fflush(stdout) == 0)
            return true;
        error = errno;
    }
    g_error = error ? error : EIO;
    return failed(reason);
}

bool write(const QByteArray &data, QString *reason)
{
    if (g_closedAtStart && g_error == 0)
        g_error = EBADF;
    if (g_error != 0)
        return failed(reason);
    errno = 0;
    if ((!data.isEmpty() && std::fwrite(data.constData(), 1, size_t(data.size()), stdout) != size_t(data.size()))
        || std::fflush(stdout) != 0) {
        g_error = errno ? errno : EIO;
        return failed(reason);
    }
    return true;
}

} // namespace StandardOutput
