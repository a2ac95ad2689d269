#pragma once

#include "logview/logfile.h"
#include "logview/logfilter.h"

#include <QByteArray>
#include <QObject>
#include <QScopedPointer>
#include <QSharedPointer>

#include <atomic>
#include <functional>

class QThread;

/// A line a search found: its bytes in the file.
struct LogMatch
{
    bool found = false;
    qint64 begin = 0;
    qint64 end = 0;
};

/// Looks through a log file for a line that holds a text and passes a
/// filter, without loading the file: large reads, a byte-level first pass
/// that cannot miss a line, and each candidate line decoded and checked by
/// the same rule as the view's filter.
class LogScanner
{
public:
    // Small enough that a chunk read stays in the processor's cache while it is scanned.
    static constexpr qint64 kChunkSize = 256 * 1024;

    LogScanner(const QString &needle, const LogFilter &filter, qint64 chunkSize = kChunkSize);

    /// Within the lines that lie in [from, to) (both line boundaries), the
    /// first match (forward) or the last. progress is told the bytes done so
    /// far; cancel stops the scan (nothing found).
    LogMatch find(const LogFile &file, qint64 from, qint64 to, bool forward,
                  const std::atomic<bool> *cancel = nullptr,
                  const std::function<void(qint64)> &progress = {}) const;

private:
    // Candidate positions in chunk: where a matching line must hold the anchor.
    void candidates(const char *chunk, int size, QVector<int> *out) const;
    bool confirm(const char *line, int size) const;
    // The first (forward) or last line of chunk that matches: [begin, end) in chunk.
    bool matchIn(const char *chunk, int size, bool forward, QVector<int> *found, int *begin, int *end) const;
    LogMatch findForward(const LogFile &file, qint64 from, qint64 to, const std::atomic<bool> *cancel,
                         const std::function<void(qint64)> &progress) const;
    LogMatch findBackward(const LogFile &file, qint64 from, qint64 to, const std::atomic<bool> *cancel,
                          const std::function<void(qint64)> &progress) const;

    QString m_needle;  // folded
    LogFilter m_filter;
    qint64 m_chunkSize;
    QByteArray m_anchor;            // folded ASCII bytes every matching line holds
    QList<QByteArray> m_patterns;   // else: the encodings of the needle's first character
};

/// Runs LogScanner on a thread of its own, so the window stays responsive:
/// from a position to the end of the file and on from its start (or
/// backwards), with progress, cancellable. Results come back on the thread
/// that owns this object.
class LogSearch : public QObject
{
    Q_OBJECT

public:
    explicit LogSearch(QObject *parent = nullptr);
    ~LogSearch() override;

    /// Searches file's lines in [0, limit) from the line boundary from on,
    /// going round once; cancels a search still running.
    void start(QSharedPointer<const LogFile> file, qint64 from, qint64 limit, bool forward,
               const QString &needle, const LogFilter &filter);
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void progressChanged(double fraction);
    /// wrapped: the match lies on the other side of the start of the search.
    void finished(const LogMatch &match, bool wrapped);

private:
    void stopThread();

    QScopedPointer<QThread> m_thread;
    QSharedPointer<std::atomic<bool>> m_cancel;
    quint64 m_job = 0;
    bool m_running = false;
};

Q_DECLARE_METATYPE(LogMatch)
