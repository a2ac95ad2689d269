#pragma once

#include <QFile>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_ASAN 1
#endif
#endif

/// The process's resident-memory peak since the last reset (Linux: VmHWM,
/// reset through /proc/self/clear_refs).
namespace MemoryPeak {

inline qint64 statusBytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

/// Starts a new peak at the present resident size; false where the kernel does not allow it.
inline bool reset()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

inline qint64 resident() { return statusBytes("VmRSS:"); }
inline qint64 peak() { return statusBytes("VmHWM:"); }

} // namespace MemoryPeak
