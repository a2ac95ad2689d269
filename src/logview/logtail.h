#pragma once

#include "logview/logfile.h"
#include "logview/logfilter.h"

#include <QByteArray>
#include <QSharedPointer>

#include <atomic>

/// The last lines of a log file before a point, read backwards in blocks, as
/// orv-tools-cli tail prints them: UTF-8, each followed by "\n". It stops at
/// the lines asked for or at the most it holds, whichever comes first, so its
/// time and memory do not grow with the file (a filter still looks through
/// the file until it has its lines; a stop request ends that at once).
struct LogTail
{
    /// The most bytes of text it holds, however many lines are asked for.
    static constexpr qint64 kMaxHeld = 16 * 1024 * 1024;
    /// Marks where a line longer than LogLine::kMaxLength was cut.
    static const char kCutMark[];

    struct Options
    {
        /// How many lines; -1: the lines that begin at or after `from`, and
        /// without a filter at least the newest one, however long it is.
        int lines = -1;
        qint64 from = 0;
        LogFilter filter;
        qint64 maxHeld = kMaxHeld;
        int blockSize = 256 * 1024;
        const std::atomic<bool> *stop = nullptr;
    };

    QByteArray text;
    int lines = 0;
    qint64 begin = 0;      // where the first line given begins
    bool limited = false;  // fewer lines than asked: the most it holds was reached
    bool stopped = false;  // a stop request ended it; text is empty
    bool failed = false;   // the file could not be read (truncated meanwhile)

    static LogTail read(const QSharedPointer<const LogFile> &file, qint64 end, const Options &options);
};
