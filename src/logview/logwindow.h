#pragma once

#include "logview/fileio.h"
#include "logview/logfile.h"
#include "logview/logfilter.h"
#include "logview/logline.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QVector>

#include <deque>

struct LogBlock;

/// The lines a log page holds and the rows of them it shows: a window of whole
/// lines over the files a FileIO has followed, starting with its first view and
/// its appended lines, grown by blocks of history above and of later lines
/// below, and bounded: beyond rowLimit rows the end away from the technician is
/// let go (and read again when wanted). A filter picks the rows shown.
///
/// Each held row has an id; ids grow downwards and are given again once let go.
/// Changes of the shown rows are told as a list model's begin/end pairs, so
/// that the model over the window can pass them on as they happen.
class LogWindow : public QObject
{
    Q_OBJECT

public:
    struct Row
    {
        QString text;
        qint64 begin;
        qint64 end;
        int generation;
        LogLine::Level level;
    };

    static constexpr int kDefaultRowLimit = 100000;

    explicit LogWindow(QObject *parent = nullptr);
    ~LogWindow() override;

    /// The reader whose files the window reads: its newest file and how far
    /// it has delivered it.
    void setReader(const FileIO *reader) { m_reader = reader; }

    int count() const { return int(m_visible.size()); }
    int storedRows() const { return int(m_rows.size()); }
    /// The id of a shown row, 0 <= viewRow < count().
    qint64 idOf(int viewRow) const { return m_visible[size_t(viewRow)]; }
    /// The shown row of an id; -1 when it is not shown.
    int viewRowOf(qint64 id) const;
    /// The ids of the shown rows, ascending.
    const std::deque<qint64> &shownIds() const { return m_visible; }
    bool holds(qint64 id) const { return id >= m_firstId && id < m_firstId + qint64(m_rows.size()); }
    const Row &row(qint64 id) const { return m_rows[size_t(id - m_firstId)]; }

    /// Nothing older is left to read.
    bool atStart() const { return !canLoadOlder(); }
    /// The window reaches the newest delivered line.
    bool isLive() const { return m_live; }

    const LogFilter &filter() const { return m_filter; }
    /// Shows the rows the filter keeps, as a reset.
    void setFilter(const LogFilter &filter);
    int rowLimit() const { return m_rowLimit; }
    void setRowLimit(int limit);
    int blockSize() const { return m_blockSize; }
    void setBlockSize(int bytes);

    /// The reader's first view (without its cut first line) in place of the window.
    void showFirstView(const QJsonArray &lines);
    /// A line the reader delivered. Following, it joins the window (the oldest
    /// go beyond the limit); paused, a full window keeps still and stops
    /// reaching the newest line.
    void appendDelivered(const QString &text, const FileIO::LineSpan &span, bool following);
    /// The newest lines in place of a window that had left them.
    void returnToNewest();

    /// Loads the history above the window: at least one block, more while a
    /// filter hides what was read (up to a budget). Returns the rows shown more.
    int loadOlder();
    /// Loads the lines below a window that no longer reaches the newest line;
    /// -1 when the file of that gap cannot be read any more.
    int loadNewer();
    /// Reads the first block of the oldest file still readable; false when none is.
    bool readStart(int *generation, LogBlock *block) const;
    /// Replaces the window by the rows of blocks (all of one file).
    void showBlocks(int generation, const QVector<const LogBlock *> &blocks, qint64 top, qint64 bottom);
    /// Puts the line beginning at offset of a file in the window, with a window
    /// around it when it is not shown; false when that file is gone. id: its row, or -1.
    bool showLine(int generation, qint64 offset, qint64 *id);

    /// What a search from a row reads.
    struct SearchRange
    {
        QSharedPointer<const LogFile> file;
        int generation = 0;
        qint64 from = 0;
        qint64 limit = 0;
    };
    /// From after (forward) or before a shown row; a row out of range stands
    /// for the window's edge. False when no file is there to search.
    bool searchRange(bool forward, int viewRow, SearchRange *range) const;

signals:
    /// All shown rows change. replaced: every row is new and ids are given
    /// again; else only the filter changed which rows are shown.
    void aboutToBeReset(bool replaced);
    void windowReset(bool replaced);
    void rowsAboutToBeShown(int first, int last);
    void rowsShown();
    void rowsAboutToBeHidden(int first, int last);
    void rowsHidden();
    /// Rows left the window: ids no longer held may come back for other lines.
    void rowsLetGo();
    /// atStart or isLive may have changed.
    void windowChanged();
    void limitsChanged();

private:
    // One file that the reader has followed, oldest first.
    struct Generation
    {
        int number;
        QSharedPointer<const LogFile> file;
        qint64 end;   // just past the last line delivered from it
        bool valid;   // false once it was truncated: its offsets mean nothing now
    };

    int indexOfGeneration(int number) const;
    const Generation *generation(int number) const;
    Generation *generation(int number);
    Generation *neighbour(int number, int step);
    const Generation *neighbour(int number, int step) const;
    void noteGeneration(const FileIO::LineSpan &span);
    qint64 limitOf(const Generation &g) const;
    bool canLoadOlder() const;
    bool isNewest(int number) const { return m_reader && m_reader->generation() == number; }

    // Rows held without telling anyone; the callers reset around them.
    void clearRows();
    void holdRow(Row row);
    void holdBlock(const LogBlock &block, int generation);
    int prepend(const LogBlock &block, int generation);
    int append(const LogBlock &block, int generation);
    bool appendRow(Row row);
    void dropFromTop(int keep);
    void dropFromBottom(int keep);
    qint64 idAt(int generation, qint64 offset) const;

    QPointer<const FileIO> m_reader;
    std::deque<Row> m_rows;
    qint64 m_firstId = 0;          // id of m_rows.front(); ids grow downwards
    std::deque<qint64> m_visible;  // ids of the rows the filter keeps, ascending
    QVector<Generation> m_generations;
    int m_topGeneration = 0;
    qint64 m_top = 0;              // where the window's first line begins
    int m_bottomGeneration = 0;
    qint64 m_bottom = 0;           // just past its last line
    bool m_live = true;
    LogFilter m_filter;
    int m_rowLimit = kDefaultRowLimit;
    int m_blockSize = 256 * 1024;
};
