#pragma once

#include <QSharedPointer>
#include <QtGlobal>

/// One log file held open for positional reads only, so that the history
/// reader and a search thread can share it without a file position between
/// them. It stays the same file when the path is renamed or replaced.
class LogFile
{
public:
    /// A descriptor of its own for the open file fd; null when that fails.
    static QSharedPointer<const LogFile> duplicate(int fd);
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    /// The size now; -1 when it cannot be told.
    qint64 size() const;
    /// Up to max bytes at pos into data: the number read, 0 at the end, -1 on failure.
    qint64 read(qint64 pos, char *data, qint64 max) const;
    /// Both are the same file of the file system (a truncation keeps it the same).
    bool isSameFile(const LogFile &other) const;

private:
    explicit LogFile(int fd);

    int m_fd = -1;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};
