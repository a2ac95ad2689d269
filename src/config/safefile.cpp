#include "config/safefile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {

namespace {

Result failed(Outcome outcome, int error = 0)
{
    Result r;
    r.outcome = outcome;
    r.error = error;
    return r;
}

enum class Kind { File, Folder };

// Whether every link from path on, up to what they lead to, belongs to the
// user: one link of another user's in the chain could lead anywhere.
Outcome ownLinkChain(const QString &path)
{
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray native = QFile::encodeName(current);
        struct stat st;
        if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return Outcome::Ok; // what is (or is not) at the end is for the caller to see
        if (st.st_uid != ::geteuid())
            return Outcome::LinkByOther;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(native.constData(), buffer, sizeof buffer);
        if (n < 0 || size_t(n) >= sizeof buffer)
            return Outcome::Unreadable;
        const QString target = QFile::decodeName(QByteArray(buffer, int(n)));
        current = target.startsWith(QLatin1Char('/')) ? target
                                                      : QFileInfo(current).absolutePath() + QLatin1Char('/') + target;
    }
    return Outcome::Unreadable; // the kernel gives up on such chains too
}

// What lies at path (following links as allowed for owner); Ok when it is a
// regular file (or folder) that may be used, with st describing it.
Result examine(const QByteArray &native, Owner owner, Kind kind, struct stat *st)
{
    struct stat lst;
    if (::lstat(native.constData(), &lst) != 0)
        return failed(errno == ENOENT ? Outcome::Absent : Outcome::Unreadable, errno);
    Result r;
    r.viaLink = S_ISLNK(lst.st_mode);
    *st = lst;
    if (r.viaLink) {
        if (owner == Owner::User) {
            r.outcome = ownLinkChain(QFile::decodeName(native));
            if (r.outcome == Outcome::Unreadable)
                r.error = ELOOP;
            if (r.outcome != Outcome::Ok)
                return r;
        }
        if (::stat(native.constData(), st) != 0) {
            r.error = errno;
            r.outcome = errno == ENOENT ? Outcome::NotRegular : Outcome::Unreadable;
            r.type = 0;
            return r;
        }
    }
    if (kind == Kind::File ? !S_ISREG(st->st_mode) : !S_ISDIR(st->st_mode)) {
        r.outcome = Outcome::NotRegular;
        r.type = st->st_mode & S_IFMT;
        return r;
    }
    if (owner == Owner::User && st->st_uid != ::geteuid()) {
        r.outcome = Outcome::OwnedByOther;
        return r;
    }
    r.outcome = Outcome::Ok;
    r.mode = st->st_mode & 07777;
    return r;
}

QString resolvedTarget(const QByteArray &native)
{
    char buffer[PATH_MAX];
    if (!::realpath(native.constData(), buffer))
        return QString();
    return QFile::decodeName(buffer);
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

Result read(const QString &path, qint64 maxSize, Owner owner)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    Result r = examine(native, owner, Kind::File, &st);
    r.path = path;
    if (!r.ok())
        return r;
    if (st.st_size > maxSize) {
        r.outcome = Outcome::TooLarge;
        return r;
    }

    // Non-blocking and, unless a link was allowed, not through one: should the
    // path have changed since it was examined, a FIFO put there in between
    // still cannot hold the program, and the checks are made again on what was opened.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (r.viaLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(native.constData(), flags);
    if (fd < 0)
        return failed(Outcome::Unreadable, errno);
    struct stat opened;
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(Outcome::Unreadable, error);
    }
    if (!S_ISREG(opened.st_mode) || (owner == Owner::User && opened.st_uid != ::geteuid())) {
        ::close(fd);
        r.outcome = S_ISREG(opened.st_mode) ? Outcome::OwnedByOther : Outcome::NotRegular;
        r.type = opened.st_mode & S_IFMT;
        return r;
    }

    QByteArray data;
    data.resize(int(qMin<qint64>(maxSize, qMax<qint64>(opened.st_size, 0))) + 1);
    qint64 got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got > maxSize)
                break;
            data.resize(int(qMin<qint64>(maxSize + 1, qint64(data.size()) * 2)));
        }
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return failed(Outcome::Unreadable, error);
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got > maxSize) {
        r.outcome = Outcome::TooLarge;
        return r;
    }
    data.truncate(int(got));
    r.data = data;
    r.mode = opened.st_mode & 07777;
    if (r.viaLink)
        r.path = resolvedTarget(native);
    return r;
}

Result replace(const QString &path, const QByteArray &data)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    Result r = examine(native, Owner::User, Kind::File, &st);
    if (r.outcome == Outcome::Unreadable)
        r.outcome = Outcome::WriteFailed;
    if (r.outcome != Outcome::Ok && r.outcome != Outcome::Absent) {
        r.path = path;
        return r;
    }
    // An own link to an own file: the file is replaced, the link stays.
    const QString target = r.viaLink ? resolvedTarget(native) : path;
    if (target.isEmpty())
        return failed(Outcome::WriteFailed, errno);

    QByteArray temp = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // 0600, never an existing file
    if (fd < 0)
        return failed(Outcome::WriteFailed, errno);
    if (!writeAll(fd, data) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.constData());
        return failed(Outcome::WriteFailed, error);
    }
    ::close(fd);
    // rename() replaces the name itself: whatever was put there meanwhile,
    // a link included, is replaced, never written through.
    if (::rename(temp.constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return failed(Outcome::WriteFailed, error);
    }
    syncFolder(QFileInfo(target).absolutePath());
    r.outcome = Outcome::Ok;
    r.path = target;
    r.mode = 0600;
    return r;
}

Result makePrivateFolder(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    Result r;
    r.path = absolute;

    // Create what is missing, from the top down.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) == 0) {
            // The umask may have taken away the owner's own bits; nothing else is given.
            const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 || ::fchmod(fd, 0700) != 0) {
                const int error = errno;
                if (fd >= 0)
                    ::close(fd);
                return failed(Outcome::WriteFailed, error);
            }
            ::close(fd);
        } else if (errno != EEXIST) {
            return failed(Outcome::WriteFailed, errno);
        }
    }

    r = inspectFolder(absolute);
    if (r.outcome == Outcome::Absent)
        return failed(Outcome::WriteFailed, ENOENT);
    if (!r.ok())
        return r;
    // A folder others may write into lets them put links and FIFOs in the place of our files.
    if (r.mode & (S_IWGRP | S_IWOTH)) {
        if (::chmod(QFile::encodeName(absolute).constData(), 0700) != 0)
            return failed(Outcome::WriteFailed, errno);
        r.mode = 0700;
    }
    return r;
}

Result inspectFolder(const QString &path)
{
    struct stat st;
    Result r = examine(QFile::encodeName(path), Owner::User, Kind::Folder, &st);
    r.path = path;
    return r;
}

} // namespace SafeFile
