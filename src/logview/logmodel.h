#pragma once

#include "logview/fileio.h"
#include "logview/logfollower.h"
#include "logview/logselection.h"
#include "logview/logwindow.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QUrl>

/// The rows a log page shows, as QML sees them: the lines of a LogWindow over
/// the file a FileIO follows, fed by a LogFollower, with the selection and the
/// search of a LogSelection. This class passes the parts' changes on as the
/// list model's own and keeps the properties a page binds to.
class LogModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(FileIO *reader READ reader WRITE setReader NOTIFY readerChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int storedRows READ storedRows NOTIFY countChanged)
    // Appended lines extend the window; else they are only counted in newLines.
    Q_PROPERTY(bool following READ following WRITE setFollowing NOTIFY followingChanged)
    Q_PROPERTY(int newLines READ newLines NOTIFY newLinesChanged)
    // Nothing older to load / the window reaches the newest delivered line.
    Q_PROPERTY(bool atStart READ atStart NOTIFY windowChanged)
    Q_PROPERTY(bool atEnd READ atEnd NOTIFY windowChanged)
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterChanged)
    Q_PROPERTY(bool problemsOnly READ problemsOnly WRITE setProblemsOnly NOTIFY filterChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(double searchProgress READ searchProgress NOTIFY searchProgressChanged)
    Q_PROPERTY(QString searchMessage READ searchMessage NOTIFY searchMessageChanged)
    Q_PROPERTY(int currentMatch READ currentMatch NOTIFY currentMatchChanged)
    Q_PROPERTY(int rowLimit READ rowLimit WRITE setRowLimit NOTIFY limitsChanged)
    Q_PROPERTY(int blockSize READ blockSize WRITE setBlockSize NOTIFY limitsChanged)

public:
    enum Role {
        LogRole = Qt::UserRole + 1,  // the line's text
        ShownRole,                   // the same as styled text: level words and search hits marked
        LevelRole,                   // LogLine::Level
        SelectedRole,
        CurrentRole,                 // the search's current match
    };
    Q_ENUM(Role)

    static constexpr int kDefaultRowLimit = LogWindow::kDefaultRowLimit;
    // Rows show at most this many characters; copying gives the whole line.
    static constexpr int kShownChars = 10000;

    explicit LogModel(QObject *parent = nullptr);
    ~LogModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    FileIO *reader() const { return m_follower.reader(); }
    void setReader(FileIO *reader);
    int count() const { return m_window.count(); }
    int storedRows() const { return m_window.storedRows(); }
    bool following() const { return m_follower.following(); }
    void setFollowing(bool following) { m_follower.setFollowing(following); }
    int newLines() const { return m_follower.newLines(); }
    bool atStart() const { return m_window.atStart(); }
    bool atEnd() const { return m_window.isLive(); }
    QString filterText() const { return m_filterText; }
    void setFilterText(const QString &text);
    bool problemsOnly() const { return m_problemsOnly; }
    void setProblemsOnly(bool on);
    int selectedCount() const { return m_selection.selectedCount(); }
    QString searchText() const { return m_selection.searchText(); }
    void setSearchText(const QString &text) { m_selection.setSearchText(text); }
    bool searching() const { return m_selection.searching(); }
    double searchProgress() const { return m_selection.searchProgress(); }
    QString searchMessage() const { return m_selection.searchMessage(); }
    int currentMatch() const { return m_window.viewRowOf(m_selection.matchId()); }
    int rowLimit() const { return m_window.rowLimit(); }
    void setRowLimit(int limit) { m_window.setRowLimit(limit); }
    int blockSize() const { return m_window.blockSize(); }
    void setBlockSize(int bytes) { m_window.setBlockSize(bytes); }

    /// The row as a log line object, {"log": text}; empty when out of range.
    Q_INVOKABLE QJsonObject get(int row) const;
    /// Loads the history above the window: at least one block, more while a
    /// filter hides what was read (up to a budget). Returns the rows shown more.
    Q_INVOKABLE int loadOlder();
    /// Loads the lines below a window that no longer reaches the newest line.
    Q_INVOKABLE int loadNewer();
    /// Follows again from the newest line, reloading it when the window had left it.
    Q_INVOKABLE void follow();
    /// A window at the first line of the oldest file still readable, not following.
    Q_INVOKABLE void showStart();

    enum SelectMode {
        SelectOnly = LogSelection::SelectOnly,
        SelectToggle = LogSelection::SelectToggle,
        SelectRange = LogSelection::SelectRange,
    };
    Q_ENUM(SelectMode)
    Q_INVOKABLE void select(int row, int mode = SelectOnly) { m_selection.select(row, mode); }
    Q_INVOKABLE void selectAll() { m_selection.selectAll(); }
    Q_INVOKABLE void clearSelection() { m_selection.clearSelection(); }
    /// The selected rows' lines in file order, joined by "\n".
    Q_INVOKABLE QString selectedText() const { return m_selection.selectedText(); }
    /// Writes the selected lines, each ending in "\n", as UTF-8; false and
    /// lastError() when that fails.
    Q_INVOKABLE bool saveSelection(const QUrl &file) { return m_selection.saveSelection(file); }
    Q_INVOKABLE QString lastError() const { return m_selection.lastError(); }
    /// A local file path from a file dialog's URL.
    Q_INVOKABLE static QString localFile(const QUrl &url) { return url.toLocalFile(); }

    /// Searches the whole file for searchText after row (forward) or before
    /// it, going round once; row -1 (forward) or count (backward) searches from
    /// the window's edge. The match becomes currentMatch and matchFound tells
    /// the view where it is.
    Q_INVOKABLE void find(bool forward, int row) { m_selection.find(forward, row); }
    Q_INVOKABLE void cancelSearch() { m_selection.cancelSearch(); }

signals:
    void readerChanged();
    void countChanged();
    void followingChanged();
    void newLinesChanged();
    void windowChanged();
    void filterChanged();
    void selectionChanged();
    void searchTextChanged();
    void searchingChanged();
    void searchProgressChanged();
    void searchMessageChanged();
    void currentMatchChanged();
    void limitsChanged();
    /// A search put its match at this row.
    void matchFound(int row);

private:
    // Every row's roles changed (when there are rows).
    void emitAllChanged(const QVector<int> &roles);
    void emitRowChanged(qint64 id, const QVector<int> &roles);

    // Declared in this order: the follower and the selection use the window.
    LogWindow m_window;
    LogFollower m_follower{m_window};
    LogSelection m_selection{m_window};
    QString m_filterText;
    bool m_problemsOnly = false;
};
