/*
 * Reads from a private duplicate of a descriptor and remembers the device and inode found at
 * construction, which is what two files are compared by.
 */
#include "logview/logfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QSharedPointer<const LogFile> LogFile::duplicate(int fd)
{
    if (fd < 0)
        return {};
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return {};
    return QSharedPointer<const LogFile>(new LogFile(copy));
}

LogFile::LogFile(int fd)
    : m_fd(fd)
{
    struct stat st;
    if (::fstat(m_fd, &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
}

LogFile::~LogFile()
{
    ::close(m_fd);
}

qint64 LogFile::size() const
{
    struct stat st;
    return ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : -1;
}

qint64 LogFile::read(qint64 pos, char *data, qint64 max) const
{
    qint64 done = 0;
    while (done < max) {
        // A duplicate shares its file offset with the original descriptor; pread takes the
        // position as an argument and leaves that offset alone.
        const ssize_t n = ::pread(m_fd, data + done, size_t(max - done), off_t(pos + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes read before an error are still returned; -1 means there were none.
        if (n < 0)
            return done > 0 ? done : -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool LogFile::isSameFile(const LogFile &other) const
{
    return m_device == other.m_device && m_inode == other.m_inode;
}
