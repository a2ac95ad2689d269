#pragma once

#include "logview/logfile.h"

#include <QSharedPointer>
#include <QString>
#include <QVector>

/// One line of a log file as a row: its text and where its bytes lie.
struct LogRow
{
    QString text;
    qint64 begin = 0;  // offset of its first byte
    qint64 end = 0;    // offset just past its line end
    // A piece of a line longer than LogLine::kMaxLength: the line goes on
    // before its first byte / after its last one.
    bool cutBefore = false;
    bool cutAfter = false;
};

/// Consecutive rows of a file; begin == end when there are none.
struct LogBlock
{
    QVector<LogRow> rows;
    qint64 begin = 0;
    qint64 end = 0;
    bool failed = false;  // the file could not be read
};

/// Reads a log file in blocks of whole lines, backwards for history and
/// forwards, so that blocks read one after another meet exactly at line
/// boundaries and no row is ever a line cut in two (except the pieces of a
/// line longer than LogLine::kMaxLength). Memory per call is about one block.
class LogBlockReader
{
public:
    static constexpr int kDefaultBlockSize = 256 * 1024;

    explicit LogBlockReader(QSharedPointer<const LogFile> file, int blockSize = kDefaultBlockSize);

    /// The lines that end at or before end, which must be a line boundary:
    /// about one block of them, beginning where a line begins.
    LogBlock readBefore(qint64 end) const;
    /// The lines from begin, a line boundary, on: about one block of them,
    /// none reaching past limit; bytes before limit without a line end are the
    /// last line when the block reaches limit.
    LogBlock readFrom(qint64 begin, qint64 limit) const;

private:
    static void split(const char *data, qint64 offset, qint64 size, LogBlock *block, bool cutFirst = false);

    QSharedPointer<const LogFile> m_file;
    int m_blockSize;
};
