#pragma once

#include "logview/logfile.h"

#include <QByteArray>
#include <QFile>
#include <QSharedPointer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

/// A log file in a temporary folder of its own, and the handle the log
/// view's readers take: opened read-only as the window opens a log.
class TempLogFile
{
public:
    TempLogFile() : m_path(m_dir.filePath(QStringLiteral("driver.log"))) { }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_path; }

    /// The file as it is now; null when it cannot be opened.
    QSharedPointer<const LogFile> open() const
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
        auto file = LogFile::duplicate(fd);
        if (fd >= 0)
            ::close(fd);
        return file;
    }

    /// content written as the whole file, then opened; null when either fails.
    QSharedPointer<const LogFile> write(const QByteArray &content) const
    {
        QFile f(m_path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return {};
        f.close();
        return open();
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};
