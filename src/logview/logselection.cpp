/*
 * Keeps the selected rows, the range anchor and the current match as LogWindow ids, turning them
 * into view rows only when needed. A search takes its byte range from the window, runs in
 * LogSearch, and comes back through onSearchFinished() to showMatch(), which trades the match's
 * file offset for a row id. When the window replaces, drops or hides rows, the forget methods must
 * be called, since ids held here are not updated by themselves.
 */
#include "logview/logselection.h"

#include "logview/logline.h"
#include "logview/logwindow.h"

#include <QSaveFile>

#include <algorithm>
#include <iterator>

LogSelection::LogSelection(LogWindow &window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    connect(&m_search, &LogSearch::progressChanged, this, [this](double fraction) {
        m_searchProgress = fraction;
        emit searchProgressChanged();
    });
    connect(&m_search, &LogSearch::finished, this, &LogSelection::onSearchFinished);
}

LogSelection::~LogSelection() = default;

// --- selection -----------------------------------------------------------------------

void LogSelection::select(int row, int mode)
{
    if (row < 0 || row >= m_window.count())
        return;
    const qint64 id = m_window.idOf(row);
    switch (mode) {
    case SelectToggle:
        if (!m_selected.remove(id))
            m_selected.insert(id);
        // Even a row toggled off becomes the anchor, so the next range starts from it.
        m_anchor = id;
        break;
    case SelectRange: {
        // With the anchor at row 5, picking row 2 selects 2 to 5, and picking row 8 next selects 5
        // to 8, because the anchor stays put. An anchor that has no view row leaves just the
        // picked row.
        const int anchorRow = m_window.viewRowOf(m_anchor);
        const int from = anchorRow >= 0 ? anchorRow : row;
        m_selected.clear();
        for (int r = qMin(from, row); r <= qMax(from, row); ++r)
            m_selected.insert(m_window.idOf(r));
        if (m_anchor < 0)
            m_anchor = id;
        break;
    }
    default:
        m_selected = {id};
        m_anchor = id;
        break;
    }
    emit selectedMarksChanged();
    emit selectionChanged();
}

void LogSelection::selectAll()
{
    m_selected.clear();
    for (qint64 id : m_window.shownIds())
        m_selected.insert(id);
    emit selectedMarksChanged();
    emit selectionChanged();
}

void LogSelection::clearSelection()
{
    if (m_selected.isEmpty())
        return;
    m_selected.clear();
    emit selectedMarksChanged();
    emit selectionChanged();
}

QString LogSelection::selectedText() const
{
    // A QSet has no order of its own; sorting the ids is what gives file order.
    QList<qint64> ids = m_selected.values();
    std::sort(ids.begin(), ids.end());
    QStringList lines;
    lines.reserve(ids.size());
    for (qint64 id : qAsConst(ids))
        lines << m_window.row(id).text;
    return lines.join(QLatin1Char('\n'));
}

bool LogSelection::saveSelection(const QUrl &url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    QSaveFile file(path);
    // An empty selection gives an empty file, not a lone line end.
    const QByteArray bytes = m_selected.isEmpty() ? QByteArray() : (selectedText() + QLatin1Char('\n')).toUtf8();
    // QSaveFile replaces the target only in commit(), so a failed write leaves an existing file as
    // it was.
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        m_lastError = path.isEmpty() ? QStringLiteral("Nenhum arquivo escolhido") : file.errorString();
        return false;
    }
    m_lastError.clear();
    return true;
}

// --- what the window's changes mean here -----------------------------------------------

template <typename Gone>
bool LogSelection::unselect(Gone gone)
{
    const int before = m_selected.size();
    for (auto it = m_selected.begin(); it != m_selected.end();)
        it = gone(*it) ? m_selected.erase(it) : std::next(it);
    return before != m_selected.size();
}

void LogSelection::forgetRows()
{
    m_selected.clear();
    m_anchor = -1;
    m_matchId = -1;
}

void LogSelection::forgetLetGo()
{
    // The anchor may stay behind: select() copes with one that has no row.
    const bool changed = unselect([this](qint64 id) { return !m_window.holds(id); });
    if (m_matchId >= 0 && !m_window.holds(m_matchId))
        m_matchId = -1;
    if (changed)
        emit selectionChanged();
}

void LogSelection::forgetHidden()
{
    // selectedMarksChanged is not needed, as the rows unselected here are not on view.
    if (unselect([this](qint64 id) { return m_window.viewRowOf(id) < 0; }))
        emit selectionChanged();
}

// --- search ---------------------------------------------------------------------------

void LogSelection::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    // Must come before the text changes, or a match for the old text could still arrive. The
    // message it leaves is cleared below.
    cancelSearch();
    m_searchText = text;
    m_foldedSearch = LogLine::fold(text);
    const qint64 oldMatch = m_matchId;
    m_matchId = -1;
    emit searchMarksChanged();
    setSearchMessage(QString());
    emit searchTextChanged();
    if (oldMatch >= 0)
        emit currentMatchChanged();
}

void LogSelection::setSearchMessage(const QString &message)
{
    if (m_searchMessage == message)
        return;
    m_searchMessage = message;
    emit searchMessageChanged();
}

void LogSelection::find(bool forward, int row)
{
    if (m_foldedSearch.isEmpty())
        return;
    LogWindow::SearchRange range;
    if (!m_window.searchRange(forward, row, &range)) {
        setSearchMessage(QStringLiteral("Arquivo não disponível para busca"));
        return;
    }
    // The match arrives later as a byte offset, so the generation it was searched in is kept for
    // showLine() to check against.
    m_searchGeneration = range.generation;
    m_searchForward = forward;
    m_searchProgress = 0;
    emit searchProgressChanged();
    // Takes the unfolded text because LogScanner folds it itself. A search still running is
    // stopped first.
    m_search.start(range.file, range.from, range.limit, forward, m_searchText, m_window.filter());
    setSearchMessage(QStringLiteral("Buscando…"));
    emit searchingChanged();
}

void LogSelection::cancelSearch()
{
    if (!m_search.isRunning())
        return;
    // Waits for the thread to end, and finished() will not follow, so searchingChanged is emitted
    // here.
    m_search.cancel();
    setSearchMessage(QStringLiteral("Busca cancelada"));
    emit searchingChanged();
}

void LogSelection::onSearchFinished(const LogMatch &match, bool wrapped)
{
    // LogSearch clears its running flag before finished(), so searching() already reads false.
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

void LogSelection::showMatch(int generation, qint64 begin)
{
    qint64 id = -1;
    // On failure the previous match stays current.
    if (!m_window.showLine(generation, begin, &id))
        return;
    const qint64 old = m_matchId;
    m_matchId = id;
    emit currentRowChanged(old, id);
    emit showingMatch();
    emit currentMatchChanged();
    const int row = m_window.viewRowOf(id);
    if (row >= 0)
        emit matchFound(row);
}
