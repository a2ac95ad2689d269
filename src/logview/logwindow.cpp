/*
 * Keeps a movable window of parsed log lines over one or more files, addressed by file number and
 * byte offset. Delivered lines enter at the bottom, while blocks read back from the files extend
 * either edge, and the far edge is trimmed when growth passes the row limit. Two deques share one
 * id scheme: the held rows, and the ascending ids of those the filter accepts. The top and bottom
 * positions say where the next read continues, so they have to move together with the rows. The
 * live flag decides whether a delivered line is appended or left in the file for a later read.
 */
#include "logview/logwindow.h"

#include "logview/logblockreader.h"
#include "logview/logviewlog.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>

namespace {

// While a filter hides what was read, history goes on up to this many blocks at a time.
constexpr int kFilteredBlocks = 16;
// Files the window may span after rotations; older ones are let go.
constexpr int kMaxGenerations = 8;

} // namespace

LogWindow::LogWindow(QObject *parent)
    : QObject(parent)
{
}

LogWindow::~LogWindow() = default;

// --- the reader's lines -----------------------------------------------------

void LogWindow::showFirstView(const QJsonArray &lines)
{
    emit aboutToBeReset(true);
    clearRows();
    m_generations.clear();
    m_live = true;

    const QVector<FileIO::LineSpan> spans = m_reader ? m_reader->deliveredSpans() : QVector<FileIO::LineSpan>();
    const int number = m_reader ? m_reader->generation() : 0;
    m_topGeneration = m_bottomGeneration = number;
    m_top = m_bottom = 0;
    if (m_reader && m_reader->handle() >= 0) {
        const QSharedPointer<const LogFile> file = LogFile::duplicate(m_reader->handle());
        m_generations.append({number, file, m_reader->deliveredEnd(), bool(file)});
        m_bottom = m_reader->deliveredEnd();
        // Top starts equal to bottom, so a view without one whole line is an empty window at the
        // delivered end, and history is read backwards from there.
        m_top = m_bottom;
    }
    bool first = true;
    // Lines and spans are matched by index, so the loop stops at the shorter of the two.
    for (int i = 0; i < lines.size() && i < spans.size(); ++i) {
        const FileIO::LineSpan &span = spans.at(i);
        // The tail's first line usually starts inside a line; history shows it whole.
        if (i == 0 && span.cut)
            continue;
        if (first) {
            m_top = span.begin;
            first = false;
        }
        const QString text = lines.at(i).toObject().value(QStringLiteral("log")).toString();
        holdRow({text, span.begin, span.end, span.generation, LogLine::level(text)});
    }
    if (first && !spans.isEmpty() && spans.constFirst().cut && !m_generations.isEmpty()) {
        // The first view held only the end of the newest line (longer than the
        // view): that line, read whole up to the longest row, rather than nothing.
        const Generation &g = m_generations.constFirst();
        const LogBlock block = LogBlockReader(g.file, m_blockSize).readBefore(m_bottom);
        if (!block.failed && !block.rows.isEmpty()) {
            const LogRow &r = block.rows.constLast();
            holdRow({r.text, r.begin, r.end, number, LogLine::level(r.text)});
            m_top = r.begin;
        }
    }
    emit windowReset(true);
    emit windowChanged();
}

// Takes in one delivered line. A line that arrives while the window is not live is not held, only
// its file's end is recorded; loadNewer reads it from the file later.
void LogWindow::appendDelivered(const QString &text, const FileIO::LineSpan &span, bool following)
{
    // This has to come before the live check: a detached window still needs the new file and its
    // end, or loadNewer would not know how far it can read.
    noteGeneration(span);
    if (!m_live)
        return;
    if (!following && int(m_rows.size()) >= m_rowLimit) {
        // Reading older lines with the window full: keep it still; the rest is read on return.
        m_live = false;
        emit windowChanged();
        return;
    }
    // An empty window has no row to give its top edge, so the first line that joins sets it; later
    // lines move only the bottom.
    if (m_rows.empty()) {
        m_topGeneration = span.generation;
        m_top = span.begin;
    }
    appendRow({text, span.begin, span.end, span.generation, LogLine::level(text)});
    m_bottomGeneration = span.generation;
    m_bottom = span.end;
    if (int(m_rows.size()) > m_rowLimit)
        dropFromTop(m_rowLimit);
    emit windowChanged();
}

// Rebuilds the window from one block that ends at the delivered end, dropping what was held. If
// that read fails the window is empty but live, with both edges at the delivered end.
void LogWindow::returnToNewest()
{
    if (m_live || !m_reader)
        return;
    emit aboutToBeReset(true);
    clearRows();
    const int number = m_reader->generation();
    m_topGeneration = m_bottomGeneration = number;
    m_top = m_bottom = m_reader->deliveredEnd();
    if (const Generation *g = generation(number)) {
        const LogBlock block = LogBlockReader(g->file, m_blockSize).readBefore(m_bottom);
        if (!block.failed) {
            holdBlock(block, number);
            m_top = block.begin;
        }
    }
    m_live = true;
    emit windowReset(true);
    emit windowChanged();
}

// --- the files behind the window ----------------------------------------------

int LogWindow::indexOfGeneration(int number) const
{
    for (int i = 0; i < m_generations.size(); ++i) {
        if (m_generations.at(i).number == number)
            return i;
    }
    return -1;
}

const LogWindow::Generation *LogWindow::generation(int number) const
{
    const int i = indexOfGeneration(number);
    return i >= 0 ? &m_generations.at(i) : nullptr;
}

LogWindow::Generation *LogWindow::generation(int number)
{
    const int i = indexOfGeneration(number);
    return i >= 0 ? &m_generations[i] : nullptr;
}

// Steps through the list by position, not by number: -1 is the next older file and +1 the next
// newer, since files are appended as they are first seen. Null means an unknown number or no file
// on that side.
const LogWindow::Generation *LogWindow::neighbour(int number, int step) const
{
    const int i = indexOfGeneration(number);
    if (i < 0)
        return nullptr;
    const int j = i + step;
    return j >= 0 && j < m_generations.size() ? &m_generations.at(j) : nullptr;
}

LogWindow::Generation *LogWindow::neighbour(int number, int step)
{
    const int i = indexOfGeneration(number);
    if (i < 0)
        return nullptr;
    const int j = i + step;
    return j >= 0 && j < m_generations.size() ? &m_generations[j] : nullptr;
}

void LogWindow::noteGeneration(const FileIO::LineSpan &span)
{
    Generation *g = generation(span.generation);
    if (!g) {
        QSharedPointer<const LogFile> file;
        // The reader's handle belongs to its newest file only. A span of another number not yet
        // listed is noted without a file and as not valid, so nothing is read through it.
        if (isNewest(span.generation))
            file = LogFile::duplicate(m_reader->handle());
        // A truncated file is the same file starting again: what was read of it before is gone.
        for (Generation &old : m_generations) {
            if (old.file && file && old.file->isSameFile(*file))
                old.valid = false;
        }
        m_generations.append({span.generation, file, 0, bool(file)});
        // Files from the window's top onwards are kept even beyond the maximum, because held rows
        // refer to them. With files 1 to 9 and the top in 3, file 1 goes and eight remain; with
        // the top in 1, all nine stay.
        while (m_generations.size() > kMaxGenerations && m_generations.constFirst().number < m_topGeneration)
            m_generations.removeFirst();
        g = &m_generations.last();
    }
    g->end = qMax(g->end, span.end);
}

qint64 LogWindow::limitOf(const Generation &g) const
{
    // isNewest is true only while a reader exists, so the dereference below needs no check of its
    // own.
    if (isNewest(g.number))
        return qMax(g.end, m_reader->deliveredEnd());
    return g.end;
}

// Looks no further back than the file directly before the top one: if that one cannot be read,
// history ends there even when still older files could be.
bool LogWindow::canLoadOlder() const
{
    const Generation *g = generation(m_topGeneration);
    if (!g || !g->file || !g->valid)
        return false;
    if (m_top > 0)
        return true;
    const Generation *previous = neighbour(m_topGeneration, -1);
    return previous && previous->file && previous->valid && previous->end > 0;
}

// --- growing and trimming the window -----------------------------------------------

int LogWindow::loadOlder()
{
    int shown = 0;
    qint64 read = 0;
    // With blocks of 256 KiB the budget is 256 KiB without a filter and 4 MiB with one, which
    // bounds the work of a call when hardly a line matches.
    const qint64 budget = qint64(m_blockSize) * (m_filter.isActive() ? kFilteredBlocks : 1);
    while (shown == 0 && read < budget && canLoadOlder()) {
        // The start of this file is reached, so reading goes on from the end of the one before.
        // canLoadOlder has just checked that neighbour in the loop condition, hence no null check.
        if (m_top == 0) {
            const Generation *previous = neighbour(m_topGeneration, -1);
            m_topGeneration = previous->number;
            m_top = previous->end;
            continue;
        }
        Generation *g = generation(m_topGeneration);
        const LogBlock block = LogBlockReader(g->file, m_blockSize).readBefore(m_top);
        if (block.failed) {
            qCDebug(lcLogView) << "history not readable any more; the file was truncated";
            g->valid = false;
            break;
        }
        // The bytes read are the distance from the old top, so they are counted before m_top
        // moves.
        read += m_top - block.begin;
        m_top = block.begin;
        shown += prepend(block, g->number);
    }
    // Trimming takes the end away from the growth, and dropFromBottom also ends the live state, as
    // the newest lines may no longer be held.
    if (int(m_rows.size()) > m_rowLimit)
        dropFromBottom(m_rowLimit);
    emit windowChanged();
    return shown;
}

int LogWindow::loadNewer()
{
    int shown = 0;
    qint64 read = 0;
    const qint64 budget = qint64(m_blockSize) * (m_filter.isActive() ? kFilteredBlocks : 1);
    while (!m_live && shown == 0 && read < budget) {
        Generation *g = generation(m_bottomGeneration);
        if (!g || !g->file || !g->valid)
            return -1;
        const qint64 limit = limitOf(*g);
        // This file is read up to its limit. Either a later file follows and reading starts at its
        // offset 0, or there is none and the window is live again.
        if (m_bottom >= limit) {
            Generation *next = neighbour(g->number, 1);
            if (!next || !m_reader || isNewest(g->number)) {
                m_live = true;
                break;
            }
            m_bottomGeneration = next->number;
            m_bottom = 0;
            continue;
        }
        const LogBlock block = LogBlockReader(g->file, m_blockSize).readFrom(m_bottom, limit);
        if (block.failed) {
            g->valid = false;
            // The next pass finds the file no longer valid and returns -1.
            continue;
        }
        read += block.end - m_bottom;
        m_bottom = block.end;
        shown += append(block, g->number);
    }
    if (int(m_rows.size()) > m_rowLimit)
        dropFromTop(m_rowLimit);
    emit windowChanged();
    return shown;
}

// Leaves the window as it is; the caller gets the block and its file number and can pass them to
// showBlocks.
bool LogWindow::readStart(int *number, LogBlock *block) const
{
    const Generation *oldest = nullptr;
    for (const Generation &g : m_generations) {
        if (g.file && g.valid) {
            oldest = &g;
            break;
        }
    }
    if (!oldest)
        return false;
    *block = LogBlockReader(oldest->file, m_blockSize).readFrom(0, limitOf(*oldest));
    if (block->failed)
        return false;
    *number = oldest->number;
    return true;
}

// The blocks have to come in file order, because ids are given in the order rows are held and idAt
// searches them by binary search.
void LogWindow::showBlocks(int number, const QVector<const LogBlock *> &blocks, qint64 top, qint64 bottom)
{
    emit aboutToBeReset(true);
    clearRows();
    for (const LogBlock *block : blocks)
        holdBlock(*block, number);
    m_topGeneration = m_bottomGeneration = number;
    m_top = top;
    m_bottom = bottom;
    const Generation *g = generation(number);
    // The new window is live only if it ends at the limit of the newest file; otherwise delivered
    // lines would be appended after a gap.
    m_live = g && isNewest(number) && m_bottom >= limitOf(*g);
    emit windowReset(true);
    emit windowChanged();
}

bool LogWindow::showLine(int number, qint64 offset, qint64 *id)
{
    *id = idAt(number, offset);
    if (*id >= 0 && viewRowOf(*id) >= 0)
        return true;
    // Far from the window: a new window around the line, detached from the newest lines.
    const Generation *g = generation(number);
    if (!g || !g->file)
        return false;
    const LogBlockReader reader(g->file, m_blockSize);
    const LogBlock above = reader.readBefore(offset);
    const LogBlock below = reader.readFrom(offset, limitOf(*g));
    showBlocks(number, {&above, &below}, above.failed ? offset : above.begin, below.end);
    *id = idAt(number, offset);
    return true;
}

bool LogWindow::searchRange(bool forward, int viewRow, SearchRange *range) const
{
    int number;
    qint64 from;
    if (viewRow >= 0 && viewRow < count()) {
        const Row &r = row(idOf(viewRow));
        number = r.generation;
        // The row itself is left out of the search: for a row at bytes 100 to 150, a forward
        // search starts at 150 and a backward one at 100.
        from = forward ? r.end : r.begin;
    } else if (forward) {
        number = m_topGeneration;
        from = m_top;
    } else {
        number = m_bottomGeneration;
        from = m_bottom;
    }
    const Generation *g = generation(number);
    // The file of that position cannot be read any more, so the search moves to the reader's
    // current one: from its start going forward, from its limit going back.
    if ((!g || !g->file || !g->valid) && m_reader) {
        g = generation(m_reader->generation());
        from = forward || !g ? 0 : limitOf(*g);
    }
    if (!g || !g->file || !g->valid)
        return false;
    // The shared pointer keeps the file object alive for the search even if the window drops that
    // generation meanwhile.
    range->file = g->file;
    range->generation = g->number;
    range->from = from;
    range->limit = limitOf(*g);
    return true;
}

void LogWindow::clearRows()
{
    m_rows.clear();
    m_visible.clear();
    m_firstId = 0;
}

void LogWindow::holdRow(Row row)
{
    // The filter is asked before the row is moved into the deque, as its text must not be read
    // after that.
    const bool shown = m_filter.accepts(row.text, row.level);
    m_rows.push_back(std::move(row));
    if (shown)
        m_visible.push_back(m_firstId + qint64(m_rows.size()) - 1);
}

void LogWindow::holdBlock(const LogBlock &block, int number)
{
    for (const LogRow &r : block.rows)
        holdRow({r.text, r.begin, r.end, number, LogLine::level(r.text)});
}

int LogWindow::prepend(const LogBlock &block, int number)
{
    std::vector<qint64> shown;
    // Goes from the block's last row to its first, since each one is pushed to the front. Ids
    // count down with it, so rows already held keep theirs: with a first id of 500, three new rows
    // get 499, 498 and 497.
    for (int i = block.rows.size() - 1; i >= 0; --i) {
        const LogRow &r = block.rows.at(i);
        m_rows.push_front({r.text, r.begin, r.end, number, LogLine::level(r.text)});
        --m_firstId;
        if (m_filter.accepts(r.text, m_rows.front().level))
            shown.push_back(m_firstId);
    }
    if (shown.empty())
        return 0;
    emit rowsAboutToBeShown(0, int(shown.size()) - 1);
    // The ids were collected in descending order, so pushing each to the front leaves m_visible
    // ascending, which viewRowOf relies on.
    for (qint64 id : shown)
        m_visible.push_front(id);
    emit rowsShown();
    return int(shown.size());
}

int LogWindow::append(const LogBlock &block, int number)
{
    int shown = 0;
    for (const LogRow &r : block.rows)
        shown += appendRow({r.text, r.begin, r.end, number, LogLine::level(r.text)}) ? 1 : 0;
    return shown;
}

bool LogWindow::appendRow(Row row)
{
    const bool accepted = m_filter.accepts(row.text, row.level);
    m_rows.push_back(std::move(row));
    if (!accepted)
        return false;
    // The count before the push is the view row that the new line will take.
    const int at = count();
    emit rowsAboutToBeShown(at, at);
    m_visible.push_back(m_firstId + qint64(m_rows.size()) - 1);
    emit rowsShown();
    return true;
}

// Keeps the newest rows. It needs more rows than keep and a keep of at least 1, since the new top
// is read from the first row left. With first id 5, 12 rows and keep 10, ids 5 and 6 go and 7
// becomes the first.
void LogWindow::dropFromTop(int keep)
{
    const size_t drop = m_rows.size() - size_t(keep);
    const qint64 firstKept = m_firstId + qint64(drop);
    int hidden = 0;
    while (size_t(hidden) < m_visible.size() && m_visible[size_t(hidden)] < firstKept)
        ++hidden;
    if (hidden > 0) {
        emit rowsAboutToBeHidden(0, hidden - 1);
        m_visible.erase(m_visible.begin(), m_visible.begin() + hidden);
        emit rowsHidden();
    }
    m_rows.erase(m_rows.begin(), m_rows.begin() + qint64(drop));
    m_firstId = firstKept;
    m_topGeneration = m_rows.front().generation;
    m_top = m_rows.front().begin;
    emit rowsLetGo();
}

void LogWindow::dropFromBottom(int keep)
{
    const qint64 firstDropped = m_firstId + keep;
    int kept = count();
    while (kept > 0 && m_visible[size_t(kept - 1)] >= firstDropped)
        --kept;
    if (kept < count()) {
        emit rowsAboutToBeHidden(kept, count() - 1);
        m_visible.erase(m_visible.begin() + kept, m_visible.end());
        emit rowsHidden();
    }
    // The position is taken from the first dropped row before the erase destroys it. The bottom
    // goes to where that row begins, so loadNewer reads it again first.
    const Row &dropped = row(firstDropped);
    m_bottomGeneration = dropped.generation;
    m_bottom = dropped.begin;
    m_rows.erase(m_rows.begin() + keep, m_rows.end());
    m_live = false;
    emit rowsLetGo();
}

void LogWindow::setFilter(const LogFilter &filter)
{
    m_filter = filter;
    emit aboutToBeReset(false);
    m_visible.clear();
    // Only rows already held are tested again and nothing is read from the files. The rows and
    // their ids stay, so an id remains valid across a filter change.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_filter.accepts(m_rows[i].text, m_rows[i].level))
            m_visible.push_back(m_firstId + qint64(i));
    }
    emit windowReset(false);
}

int LogWindow::viewRowOf(qint64 id) const
{
    if (id < 0)
        return -1;
    // A held row that the filter hides is absent from m_visible, so the search lands on another id
    // or the end and the result is -1.
    const auto it = std::lower_bound(m_visible.begin(), m_visible.end(), id);
    return it != m_visible.end() && *it == id ? int(it - m_visible.begin()) : -1;
}

qint64 LogWindow::idAt(int number, qint64 offset) const
{
    // Rows lie in file order: by generation, then by offset.
    const auto it = std::upper_bound(m_rows.begin(), m_rows.end(), qMakePair(number, offset),
                                     [](const QPair<int, qint64> &key, const Row &row) {
                                         return key.first < row.generation
                                                || (key.first == row.generation && key.second < row.begin);
                                     });
    // The search gives the first row that begins after the offset, so the candidate is the one
    // before it. With rows beginning at 0, 40 and 90, offset 60 finds the row at 90 and steps back
    // to the one at 40.
    if (it == m_rows.begin())
        return -1;
    const Row &found = *(it - 1);
    // An offset in a gap or past the last row belongs to no row. The extra test against begin lets
    // a row whose begin and end are equal still be found at its own offset.
    if (found.generation != number || (offset >= found.end && offset != found.begin))
        return -1;
    return m_firstId + qint64(it - 1 - m_rows.begin());
}

void LogWindow::setRowLimit(int limit)
{
    // Trimming reads the first row it keeps, so the limit never goes below 1. A lower limit drops
    // nothing here; it takes effect when the window next grows.
    limit = qMax(1, limit);
    if (m_rowLimit == limit)
        return;
    m_rowLimit = limit;
    emit limitsChanged();
}

void LogWindow::setBlockSize(int bytes)
{
    // Out of range sizes are clamped, not refused: 10 becomes 64.
    bytes = qBound(64, bytes, LogLine::kMaxLength);
    if (m_blockSize == bytes)
        return;
    m_blockSize = bytes;
    emit limitsChanged();
}
