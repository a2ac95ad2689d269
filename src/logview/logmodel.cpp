/*
 * Joins a window of log rows, a follower that feeds it and a selection with its search into one
 * list model. Changes in the window arrive as paired signals and become the model's begin and end
 * calls; follower and selection signals are passed on or turned into dataChanged for the roles
 * they touch. Requests go the other way: the page calls into the parts, whose signals then bring
 * the change back. Rows are addressed by view position outside and by id inside.
 */
#include "logview/logmodel.h"

#include "logview/logblockreader.h"
#include "logview/logline.h"

LogModel::LogModel(QObject *parent)
    : QAbstractListModel(parent)
{
    connect(this, &QAbstractItemModel::rowsInserted, this, &LogModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &LogModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &LogModel::countChanged);
    // currentMatch is a view row, so rows coming or going above the match change it though the
    // match stays the same.
    connect(this, &LogModel::countChanged, this, &LogModel::currentMatchChanged);

    // The window's rows, as the model's.
    connect(&m_window, &LogWindow::aboutToBeReset, this, [this](bool replaced) {
        beginResetModel();
        // Ids are given again from the start: nothing may stay marked.
        if (replaced)
            m_selection.forgetRows();
    });
    connect(&m_window, &LogWindow::windowReset, this, [this](bool replaced) {
        endResetModel();
        // Without replacement the ids still hold; forgetHidden runs after endResetModel, so any
        // dataChanged it brings about falls outside the reset.
        if (replaced)
            emit selectionChanged();
        else
            m_selection.forgetHidden();
    });
    // QAbstractItemModel requires beginInsertRows before the rows change and endInsertRows after,
    // hence a window signal on each side. Removal works alike.
    connect(&m_window, &LogWindow::rowsAboutToBeShown, this,
            [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(&m_window, &LogWindow::rowsShown, this, [this] { endInsertRows(); });
    connect(&m_window, &LogWindow::rowsAboutToBeHidden, this,
            [this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); });
    connect(&m_window, &LogWindow::rowsHidden, this, [this] { endRemoveRows(); });
    connect(&m_window, &LogWindow::rowsLetGo, &m_selection, &LogSelection::forgetLetGo);
    connect(&m_window, &LogWindow::windowChanged, this, &LogModel::windowChanged);
    connect(&m_window, &LogWindow::limitsChanged, this, &LogModel::limitsChanged);

    // A new first view ends the search of the old one without a word.
    connect(&m_follower, &LogFollower::aboutToRestart, &m_selection, &LogSelection::dropSearch);
    connect(&m_follower, &LogFollower::restarted, &m_selection, &LogSelection::clearSearchMessage);
    connect(&m_follower, &LogFollower::followingChanged, this, &LogModel::followingChanged);
    connect(&m_follower, &LogFollower::newLinesChanged, this, &LogModel::newLinesChanged);

    connect(&m_selection, &LogSelection::selectedMarksChanged, this, [this] { emitAllChanged({SelectedRole}); });
    connect(&m_selection, &LogSelection::searchMarksChanged, this,
            [this] { emitAllChanged({ShownRole, CurrentRole}); });
    // Only the row losing the mark and the row gaining it are repainted; either may not be shown,
    // which emitRowChanged passes over.
    connect(&m_selection, &LogSelection::currentRowChanged, this, [this](qint64 oldId, qint64 newId) {
        emitRowChanged(oldId, {CurrentRole});
        emitRowChanged(newId, {CurrentRole});
    });
    // The view goes to the match: the newest line is no longer kept in sight.
    connect(&m_selection, &LogSelection::showingMatch, this, [this] { m_follower.setFollowing(false); });
    connect(&m_selection, &LogSelection::selectionChanged, this, &LogModel::selectionChanged);
    connect(&m_selection, &LogSelection::searchTextChanged, this, &LogModel::searchTextChanged);
    connect(&m_selection, &LogSelection::searchingChanged, this, &LogModel::searchingChanged);
    connect(&m_selection, &LogSelection::searchProgressChanged, this, &LogModel::searchProgressChanged);
    connect(&m_selection, &LogSelection::searchMessageChanged, this, &LogModel::searchMessageChanged);
    connect(&m_selection, &LogSelection::currentMatchChanged, this, &LogModel::currentMatchChanged);
    connect(&m_selection, &LogSelection::matchFound, this, &LogModel::matchFound);
}

LogModel::~LogModel() = default;

int LogModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant LogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const qint64 id = m_window.idOf(index.row());
    const LogWindow::Row &row = m_window.row(id);
    switch (role) {
    case Qt::DisplayRole:
    case LogRole:
        return row.text;
    case ShownRole:
        return LogLine::styled(row.text, m_selection.foldedSearch(), kShownChars);
    case LevelRole:
        return int(row.level);
    case SelectedRole:
        return m_selection.isSelected(id);
    case CurrentRole:
        return id == m_selection.matchId();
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
    if (m_follower.reader() == reader)
        return;
    m_follower.setReader(reader);
    emit readerChanged();
}

QJsonObject LogModel::get(int row) const
{
    if (row < 0 || row >= count())
        return {};
    // The whole line, where ShownRole stops at kShownChars.
    return QJsonObject{{QStringLiteral("log"), m_window.row(m_window.idOf(row)).text}};
}

int LogModel::loadOlder()
{
    return m_window.loadOlder();
}

int LogModel::loadNewer()
{
    // Zero is a result as well: only a negative one leads to the restart below, after which the
    // count of all rows shown is returned.
    const int shown = m_window.loadNewer();
    if (shown >= 0)
        return shown;
    // Nothing to read the gap from: start again at the newest lines.
    m_follower.follow();
    return count();
}

void LogModel::follow()
{
    m_follower.follow();
}

void LogModel::showStart()
{
    int generation = 0;
    LogBlock block;
    // Read first: when that fails, the window and the following state stay as they are.
    if (!m_window.readStart(&generation, &block))
        return;
    // Paused, so that lines delivered from here on are counted as new and passed to the window as
    // not followed.
    m_follower.setFollowing(false);
    m_window.showBlocks(generation, {&block}, 0, block.end);
}

void LogModel::setFilterText(const QString &text)
{
    if (m_filterText == text)
        return;
    m_filterText = text;
    // The running search is ended before the filter changes beneath it. The filter is then rebuilt
    // from both settings, since a LogFilter holds the text and the level condition together.
    m_selection.cancelSearch();
    m_window.setFilter(LogFilter(m_filterText, m_problemsOnly));
    emit filterChanged();
}

void LogModel::setProblemsOnly(bool on)
{
    if (m_problemsOnly == on)
        return;
    m_problemsOnly = on;
    m_selection.cancelSearch();
    m_window.setFilter(LogFilter(m_filterText, m_problemsOnly));
    emit filterChanged();
}

void LogModel::emitAllChanged(const QVector<int> &roles)
{
    // Without rows, index(count() - 1) would be invalid, and dataChanged must not carry such an
    // index.
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), roles);
}

void LogModel::emitRowChanged(qint64 id, const QVector<int> &roles)
{
    // Negative when the id has no row in the view; there is nothing to repaint then.
    const int row = m_window.viewRowOf(id);
    if (row >= 0)
        emit dataChanged(index(row), index(row), roles);
}
