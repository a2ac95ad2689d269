#include "logview/logmodel.h"

#include "logview/logblockreader.h"
#include "logview/logviewlog.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QSaveFile>

#include <algorithm>
#include <iterator>



namespace {

// While a filter hides what was read, history goes on up to this many blocks at a time.
constexpr int kFilteredBlocks = 16;
// Files the window may span after rotations; older ones are let go.
constexpr int kMaxGenerations = 8;

} // namespace

LogModel::LogModel(QObject *parent)
    : QAbstractListModel(parent)
{
    connect(this, &QAbstractItemModel::rowsInserted, this, &LogModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &LogModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &LogModel::countChanged);
    connect(this, &LogModel::countChanged, this, &LogModel::currentMatchChanged);
    connect(&m_search, &LogSearch::progressChanged, this, [this](double fraction) {
        m_searchProgress = fraction;
        emit searchProgressChanged();
    });
    connect(&m_search, &LogSearch::finished, this, &LogModel::onSearchFinished);
}

LogModel::~LogModel() = default;

int LogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant LogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const qint64 id = m_visible[size_t(index.row())];
    const Row &row = rowById(id);
    switch (role) {
    case Qt::DisplayRole:
    case LogRole:
        return row.text;
    case ShownRole:
        return LogLine::styled(row.text, m_foldedSearch, kShownChars);
    case LevelRole:
        return int(row.level);
    case SelectedRole:
        return m_selected.contains(id);
    case CurrentRole:
        return id == m_matchId;
    default:
        return {};
    }
}

QHash<int, QByteArray> LogModel::roleNames() const
{
    return {{LogRole, "log"}, {ShownRole, "shown"}, {LevelRole, "level"},
            {SelectedRole, "selected"}, {CurrentRole, "current"}};
}

void LogModel::setReader(FileIO *reader)
{
    if (m_reader == reader)
        return;
    if (m_reader)
        disconnect(m_reader, nullptr, this, nullptr);
    m_reader = reader;
    if (reader) {
        connect(reader, &FileIO::readCompleted, this, &LogModel::onReadCompleted);
        connect(reader, &FileIO::linesAppended, this, &LogModel::onLinesAppended);
    }
    emit readerChanged();
}

QJsonObject LogModel::get(int row) const
{
    if (row < 0 || row >= count())
        return {};
    return QJsonObject{{QStringLiteral("log"), rowById(m_visible[size_t(row)]).text}};
}

// --- the reader's lines -----------------------------------------------------

void LogModel::onReadCompleted(const QJsonArray &lines)
{
    m_search.cancel();
    beginResetModel();
    m_rows.clear();
    m_visible.clear();
    m_firstId = 0;
    m_selected.clear();
    m_anchor = -1;
    m_matchId = -1;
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
        m_top = m_bottom;
    }
    bool first = true;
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
        Row row{text, span.begin, span.end, span.generation, LogLine::level(text)};
        m_rows.push_back(row);
        if (m_filter.accepts(row.text, row.level))
            m_visible.push_back(m_firstId + qint64(m_rows.size()) - 1);
    }
    if (first && !spans.isEmpty() && spans.constFirst().cut && !m_generations.isEmpty()) {
        // The first view held only the end of the newest line (longer than the
        // view): that line, read whole up to the longest row, rather than nothing.
        const Generation &g = m_generations.constFirst();
        const LogBlock block = LogBlockReader(g.file, m_blockSize).readBefore(m_bottom);
        if (!block.failed && !block.rows.isEmpty()) {
            const LogRow &r = block.rows.constLast();
            m_rows.push_back({r.text, r.begin, r.end, number, LogLine::level(r.text)});
            if (m_filter.accepts(r.text, m_rows.back().level))
                m_visible.push_back(m_firstId + qint64(m_rows.size()) - 1);
            m_top = r.begin;
        }
    }
    endResetModel();
    if (!m_following) {
        m_following = true;
        emit followingChanged();
    }
    setNewLines(0);
    setSearchMessage(QString());
    emit selectionChanged();
    emit windowChanged();
}

void LogModel::onLinesAppended(const QStringList &lines)
{
    if (!m_reader)
        return;
    const QVector<FileIO::LineSpan> spans = m_reader->deliveredSpans();
    for (int i = 0; i < lines.size() && i < spans.size(); ++i)
        appendLine(lines.at(i), spans.at(i));
}

void LogModel::appendLine(const QString &text, const FileIO::LineSpan &span)
{
    noteGeneration(span);
    if (!m_following)
        setNewLines(m_newLines + 1);
    if (!m_live)
        return;
    if (!m_following && int(m_rows.size()) >= m_rowLimit) {
        // Reading older lines with the window full: keep it still; the rest is read on return.
        m_live = false;
        emit windowChanged();
        return;
    }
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

// --- the files behind the window ----------------------------------------------

LogModel::Generation *LogModel::generation(int number)
{
    for (Generation &g : m_generations) {
        if (g.number == number)
            return &g;
    }
    return nullptr;
}

LogModel::Generation *LogModel::neighbour(int number, int step)
{
    for (int i = 0; i < m_generations.size(); ++i) {
        if (m_generations.at(i).number == number) {
            const int j = i + step;
            return j >= 0 && j < m_generations.size() ? &m_generations[j] : nullptr;
        }
    }
    return nullptr;
}

void LogModel::noteGeneration(const FileIO::LineSpan &span)
{
    Generation *g = generation(span.generation);
    if (!g) {
        QSharedPointer<const LogFile> file;
        if (m_reader && m_reader->generation() == span.generation)
            file = LogFile::duplicate(m_reader->handle());
        // A truncated file is the same file starting again: what was read of it before is gone.
        for (Generation &old : m_generations) {
            if (old.file && file && old.file->isSameFile(*file))
                old.valid = false;
        }
        m_generations.append({span.generation, file, 0, bool(file)});
        while (m_generations.size() > kMaxGenerations && m_generations.constFirst().number < m_topGeneration)
            m_generations.removeFirst();
        g = &m_generations.last();
    }
    g->end = qMax(g->end, span.end);
}

qint64 LogModel::limitOf(const Generation &g) const
{
    if (m_reader && m_reader->generation() == g.number)
        return qMax(g.end, m_reader->deliveredEnd());
    return g.end;
}

bool LogModel::canLoadOlder() const
{
    auto *self = const_cast<LogModel *>(this);
    const Generation *g = self->generation(m_topGeneration);
    if (!g || !g->file || !g->valid)
        return false;
    if (m_top > 0)
        return true;
    const Generation *previous = self->neighbour(m_topGeneration, -1);
    return previous && previous->file && previous->valid && previous->end > 0;
}

// --- growing and trimming the window -----------------------------------------------

int LogModel::loadOlder()
{
    int shown = 0;
    qint64 read = 0;
    const qint64 budget = qint64(m_blockSize) * (m_filter.isActive() ? kFilteredBlocks : 1);
    while (shown == 0 && read < budget && canLoadOlder()) {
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
        read += m_top - block.begin;
        m_top = block.begin;
        shown += prepend(block, g->number);
    }
    if (int(m_rows.size()) > m_rowLimit)
        dropFromBottom(m_rowLimit);
    emit windowChanged();
    return shown;
}

int LogModel::loadNewer()
{
    int shown = 0;
    qint64 read = 0;
    const qint64 budget = qint64(m_blockSize) * (m_filter.isActive() ? kFilteredBlocks : 1);
    while (!m_live && shown == 0 && read < budget) {
        Generation *g = generation(m_bottomGeneration);
        if (!g || !g->file || !g->valid) {
            // Nothing to read the gap from: start again at the newest lines.
            follow();
            return count();
        }
        const qint64 limit = limitOf(*g);
        if (m_bottom >= limit) {
            Generation *next = neighbour(g->number, 1);
            if (!next || !m_reader || g->number == m_reader->generation()) {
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

void LogModel::follow()
{
    if (!m_live && m_reader) {
        beginResetModel();
        m_rows.clear();
        m_visible.clear();
        m_firstId = 0;
        m_selected.clear();
        m_anchor = -1;
        m_matchId = -1;
        const int number = m_reader->generation();
        m_topGeneration = m_bottomGeneration = number;
        m_top = m_bottom = m_reader->deliveredEnd();
        if (Generation *g = generation(number)) {
            const LogBlock block = LogBlockReader(g->file, m_blockSize).readBefore(m_bottom);
            if (!block.failed) {
                for (const LogRow &r : block.rows) {
                    m_rows.push_back({r.text, r.begin, r.end, number, LogLine::level(r.text)});
                    if (m_filter.accepts(r.text, m_rows.back().level))
                        m_visible.push_back(m_firstId + qint64(m_rows.size()) - 1);
                }
                m_top = block.begin;
            }
        }
        m_live = true;
        endResetModel();
        emit selectionChanged();
        emit windowChanged();
    }
    setNewLines(0);
    if (!m_following) {
        m_following = true;
        emit followingChanged();
    }
}

void LogModel::setFollowing(bool following)
{
    if (following) {
        follow();
        return;
    }
    if (m_following) {
        m_following = false;
        emit followingChanged();
    }
}

int LogModel::prepend(const LogBlock &block, int generation)
{
    std::vector<qint64> shown;
    for (int i = block.rows.size() - 1; i >= 0; --i) {
        const LogRow &r = block.rows.at(i);
        m_rows.push_front({r.text, r.begin, r.end, generation, LogLine::level(r.text)});
        --m_firstId;
        if (m_filter.accepts(r.text, m_rows.front().level))
            shown.push_back(m_firstId);
    }
    if (shown.empty())
        return 0;
    beginInsertRows(QModelIndex(), 0, int(shown.size()) - 1);
    for (qint64 id : shown)
        m_visible.push_front(id);
    endInsertRows();
    return int(shown.size());
}

int LogModel::append(const LogBlock &block, int generation)
{
    int shown = 0;
    for (const LogRow &r : block.rows)
        shown += appendRow({r.text, r.begin, r.end, generation, LogLine::level(r.text)}) ? 1 : 0;
    return shown;
}

bool LogModel::appendRow(Row row)
{
    const bool accepted = m_filter.accepts(row.text, row.level);
    m_rows.push_back(std::move(row));
    if (!accepted)
        return false;
    const int at = count();
    beginInsertRows(QModelIndex(), at, at);
    m_visible.push_back(m_firstId + qint64(m_rows.size()) - 1);
    endInsertRows();
    return true;
}

void LogModel::dropFromTop(int keep)
{
    const size_t drop = m_rows.size() - size_t(keep);
    const qint64 firstKept = m_firstId + qint64(drop);
    int hidden = 0;
    while (size_t(hidden) < m_visible.size() && m_visible[size_t(hidden)] < firstKept)
        ++hidden;
    if (hidden > 0) {
        beginRemoveRows(QModelIndex(), 0, hidden - 1);
        m_visible.erase(m_visible.begin(), m_visible.begin() + hidden);
        endRemoveRows();
    }
    m_rows.erase(m_rows.begin(), m_rows.begin() + qint64(drop));
    m_firstId = firstKept;
    m_topGeneration = m_rows.front().generation;
    m_top = m_rows.front().begin;
    const int before = m_selected.size();
    for (auto it = m_selected.begin(); it != m_selected.end();)
        it = *it < firstKept ? m_selected.erase(it) : std::next(it);
    if (m_matchId >= 0 && m_matchId < firstKept)
        m_matchId = -1;
    if (before != m_selected.size())
        emit selectionChanged();
}

void LogModel::dropFromBottom(int keep)
{
    const qint64 firstDropped = m_firstId + keep;
    int kept = count();
    while (kept > 0 && m_visible[size_t(kept - 1)] >= firstDropped)
        --kept;
    if (kept < count()) {
        beginRemoveRows(QModelIndex(), kept, count() - 1);
        m_visible.erase(m_visible.begin() + kept, m_visible.end());
        endRemoveRows();
    }
    const Row &dropped = rowById(firstDropped);
    m_bottomGeneration = dropped.generation;
    m_bottom = dropped.begin;
    m_rows.erase(m_rows.begin() + keep, m_rows.end());
    m_live = false;
    const int before = m_selected.size();
    for (auto it = m_selected.begin(); it != m_selected.end();)
        it = *it >= firstDropped ? m_selected.erase(it) : std::next(it);
    if (m_matchId >= firstDropped)
        m_matchId = -1;
    if (before != m_selected.size())
        emit selectionChanged();
}

void LogModel::rebuildVisible()
{
    beginResetModel();
    m_visible.clear();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_filter.accepts(m_rows[i].text, m_rows[i].level))
            m_visible.push_back(m_firstId + qint64(i));
    }
    endResetModel();
    // What the filter hides cannot stay selected: it would be copied unseen.
    const int before = m_selected.size();
    for (auto it = m_selected.begin(); it != m_selected.end();)
        it = viewRowOf(*it) < 0 ? m_selected.erase(it) : std::next(it);
    if (before != m_selected.size())
        emit selectionChanged();
}

int LogModel::viewRowOf(qint64 id) const
{
    if (id < 0)
        return -1;
    const auto it = std::lower_bound(m_visible.begin(), m_visible.end(), id);
    return it != m_visible.end() && *it == id ? int(it - m_visible.begin()) : -1;
}

qint64 LogModel::idAt(int generation, qint64 offset) const
{
    // Rows lie in file order: by generation, then by offset.
    const auto it = std::upper_bound(m_rows.begin(), m_rows.end(), qMakePair(generation, offset),
                                     [](const QPair<int, qint64> &key, const Row &row) {
                                         return key.first < row.generation
                                                || (key.first == row.generation && key.second < row.begin);
                                     });
    if (it == m_rows.begin())
        return -1;
    const Row &row = *(it - 1);
    if (row.generation != generation || (offset >= row.end && offset != row.begin))
        return -1;
    return m_firstId + qint64(it - 1 - m_rows.begin());
}

void LogModel::emitRowChanged(qint64 id, const QVector<int> &roles)
{
    const int row = viewRowOf(id);
    if (row >= 0)
        emit dataChanged(index(row), index(row), roles);
}

void LogModel::setRowLimit(int limit)
{
    limit = qMax(1, limit);
    if (m_rowLimit == limit)
        return;
    m_rowLimit = limit;
    emit limitsChanged();
}

void LogModel::setBlockSize(int bytes)
{
    bytes = qBound(64, bytes, LogLine::kMaxLength);
    if (m_blockSize == bytes)
        return;
    m_blockSize = bytes;
    emit limitsChanged();
}

void LogModel::setNewLines(int n)
{
    if (m_newLines == n)
        return;
    m_newLines = n;
    emit newLinesChanged();
}

// --- filter ------------------------------------------------------------------------

void LogModel::setFilterText(const QString &text)
{
    if (m_filterText == text)
        return;
    m_filterText = text;
    m_filter = LogFilter(m_filterText, m_problemsOnly);
    cancelSearch();
    rebuildVisible();
    emit filterChanged();
}

void LogModel::setProblemsOnly(bool on)
{
    if (m_problemsOnly == on)
        return;
    m_problemsOnly = on;
    m_filter = LogFilter(m_filterText, m_problemsOnly);
    cancelSearch();
    rebuildVisible();
    emit filterChanged();
}

// --- selection -----------------------------------------------------------------------

void LogModel::select(int row, int mode)
{
    if (row < 0 || row >= count())
        return;
    const qint64 id = m_visible[size_t(row)];
    switch (mode) {
    case SelectToggle:
        if (!m_selected.remove(id))
            m_selected.insert(id);
        m_anchor = id;
        break;
    case SelectRange: {
        const int from = viewRowOf(m_anchor) >= 0 ? viewRowOf(m_anchor) : row;
        m_selected.clear();
        for (int r = qMin(from, row); r <= qMax(from, row); ++r)
            m_selected.insert(m_visible[size_t(r)]);
        if (m_anchor < 0)
            m_anchor = id;
        break;
    }
    default:
        m_selected = {id};
        m_anchor = id;
        break;
    }
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {SelectedRole});
    emit selectionChanged();
}

void LogModel::selectAll()
{
    m_selected.clear();
    for (qint64 id : m_visible)
        m_selected.insert(id);
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {SelectedRole});
    emit selectionChanged();
}

void LogModel::clearSelection()
{
    if (m_selected.isEmpty())
        return;
    m_selected.clear();
    emit dataChanged(index(0), index(count() - 1), {SelectedRole});
    emit selectionChanged();
}

QString LogModel::selectedText() const
{
    QList<qint64> ids = m_selected.values();
    std::sort(ids.begin(), ids.end());
    QStringList lines;
    lines.reserve(ids.size());
    for (qint64 id : qAsConst(ids))
        lines << rowById(id).text;
    return lines.join(QLatin1Char('\n'));
}

bool LogModel::saveSelection(const QUrl &url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    QSaveFile file(path);
    const QByteArray bytes = m_selected.isEmpty() ? QByteArray() : (selectedText() + QLatin1Char('\n')).toUtf8();
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        m_lastError = path.isEmpty() ? QStringLiteral("Nenhum arquivo escolhido") : file.errorString();
        return false;
    }
    m_lastError.clear();
    return true;
}

// --- search ---------------------------------------------------------------------------

void LogModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    cancelSearch();
    m_searchText = text;
    m_foldedSearch = LogLine::fold(text);
    const qint64 oldMatch = m_matchId;
    m_matchId = -1;
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {ShownRole, CurrentRole});
    setSearchMessage(QString());
    emit searchTextChanged();
    if (oldMatch >= 0)
        emit currentMatchChanged();
}

void LogModel::setSearchMessage(const QString &message)
{
    if (m_searchMessage == message)
        return;
    m_searchMessage = message;
    emit searchMessageChanged();
}

void LogModel::find(bool forward, int row)
{
    if (m_foldedSearch.isEmpty())
        return;
    int number;
    qint64 from;
    if (row >= 0 && row < count()) {
        const Row &r = rowById(m_visible[size_t(row)]);
        number = r.generation;
        from = forward ? r.end : r.begin;
    } else if (forward) {
        number = m_topGeneration;
        from = m_top;
    } else {
        number = m_bottomGeneration;
        from = m_bottom;
    }
    Generation *g = generation(number);
    if ((!g || !g->file || !g->valid) && m_reader) {
        g = generation(m_reader->generation());
        from = forward || !g ? 0 : limitOf(*g);
    }
    if (!g || !g->file || !g->valid) {
        setSearchMessage(QStringLiteral("Arquivo não disponível para busca"));
        return;
    }
    m_searchGeneration = g->number;
    m_searchForward = forward;
    m_searchProgress = 0;
    emit searchProgressChanged();
    m_search.start(g->file, from, limitOf(*g), forward, m_searchText, m_filter);
    setSearchMessage(QStringLiteral("Buscando…"));
    emit searchingChanged();
}

void LogModel::cancelSearch()
{
    if (!m_search.isRunning())
        return;
    m_search.cancel();
    setSearchMessage(QStringLiteral("Busca cancelada"));
    emit searchingChanged();
}

void LogModel::onSearchFinished(const LogMatch &match, bool wrapped)
{
    emit searchingChanged();
    if (!match.found) {
        setSearchMessage(QStringLiteral("Não encontrado"));
        return;
    }
    showMatch(m_searchGeneration, match.begin);
    if (!wrapped)
        setSearchMessage(QString());
    else if (m_searchForward)
        setSearchMessage(QStringLiteral("Fim do arquivo alcançado; continuou do início"));
    else
        setSearchMessage(QStringLiteral("Início do arquivo alcançado; continuou do fim"));
}

void LogModel::resetWindow(int number, const QVector<const LogBlock *> &blocks, qint64 top, qint64 bottom)
{
    beginResetModel();
    m_rows.clear();
    m_visible.clear();
    m_firstId = 0;
    m_selected.clear();
    m_anchor = -1;
    m_matchId = -1;
    for (const LogBlock *block : blocks) {
        for (const LogRow &r : block->rows) {
            m_rows.push_back({r.text, r.begin, r.end, number, LogLine::level(r.text)});
            if (m_filter.accepts(r.text, m_rows.back().level))
                m_visible.push_back(m_firstId + qint64(m_rows.size()) - 1);
        }
    }
    m_topGeneration = m_bottomGeneration = number;
    m_top = top;
    m_bottom = bottom;
    const Generation *g = generation(number);
    m_live = g && m_reader && number == m_reader->generation() && m_bottom >= limitOf(*g);
    endResetModel();
    emit selectionChanged();
    emit windowChanged();
}

void LogModel::showStart()
{
    const Generation *oldest = nullptr;
    for (const Generation &g : qAsConst(m_generations)) {
        if (g.file && g.valid) {
            oldest = &g;
            break;
        }
    }
    if (!oldest)
        return;
    const LogBlock block = LogBlockReader(oldest->file, m_blockSize).readFrom(0, limitOf(*oldest));
    if (block.failed)
        return;
    setFollowing(false);
    resetWindow(oldest->number, {&block}, 0, block.end);
}

void LogModel::showMatch(int number, qint64 begin)
{
    qint64 id = idAt(number, begin);
    if (id < 0 || viewRowOf(id) < 0) {
        // Far from the window: a new window around the match, detached from the newest lines.
        Generation *g = generation(number);
        if (!g || !g->file)
            return;
        const LogBlockReader reader(g->file, m_blockSize);
        const LogBlock above = reader.readBefore(begin);
        const LogBlock below = reader.readFrom(begin, limitOf(*g));
        resetWindow(number, {&above, &below}, above.failed ? begin : above.begin, below.end);
        id = idAt(number, begin);
    }
    const qint64 old = m_matchId;
    m_matchId = id;
    emitRowChanged(old, {CurrentRole});
    emitRowChanged(id, {CurrentRole});
    setFollowing(false);
    emit currentMatchChanged();
    if (viewRowOf(id) >= 0)
        emit matchFound(viewRowOf(id));
}
