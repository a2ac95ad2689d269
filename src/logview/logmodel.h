#pragma once

#include "logview/fileio.h"
#include "logview/logfile.h"
#include "logview/logfilter.h"
#include "logview/logline.h"
#include "logview/logsearch.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QUrl>

#include <deque>

struct LogBlock;

/// The rows a log page shows: a window of whole lines over the file that a
/// FileIO follows, starting with FileIO's first view (without its cut first
/// line) and its appended lines, grown on demand by blocks of history above
/// and of later lines below, and bounded: beyond rowLimit rows the end away
/// from the technician is dropped (and read again when wanted). On top of the
/// window: a filter, a selection, and a search of the whole file.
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

    static constexpr int kDefaultRowLimit = 100000;
    // Rows show at most this many characters; copying gives the whole line.
    static constexpr int kShownChars = 10000;

    explicit LogModel(QObject *parent = nullptr);
    ~LogModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    FileIO *reader() const { return m_reader; }
    void setReader(FileIO *reader);
    int count() const { return int(m_visible.size()); }
    int storedRows() const { return int(m_rows.size()); }
    bool following() const { return m_following; }
    void setFollowing(bool following);
    int newLines() const { return m_newLines; }
    bool atStart() const { return !canLoadOlder(); }
    bool atEnd() const { return m_live; }
    QString filterText() const { return m_filterText; }
    void setFilterText(const QString &text);
    bool problemsOnly() const { return m_problemsOnly; }
    void setProblemsOnly(bool on);
    int selectedCount() const { return m_selected.size(); }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool searching() const { return m_search.isRunning(); }
    double searchProgress() const { return m_searchProgress; }
    QString searchMessage() const { return m_searchMessage; }
    int currentMatch() const { return viewRowOf(m_matchId); }
    int rowLimit() const { return m_rowLimit; }
    void setRowLimit(int limit);
    int blockSize() const { return m_blockSize; }
    void setBlockSize(int bytes);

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

    enum SelectMode { SelectOnly = 0, SelectToggle = 1, SelectRange = 2 };
    Q_ENUM(SelectMode)
    Q_INVOKABLE void select(int row, int mode = SelectOnly);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clearSelection();
    /// The selected rows' lines in file order, joined by "\n".
    Q_INVOKABLE QString selectedText() const;
    /// Writes the selected lines, each ending in "\n", as UTF-8; false and
    /// lastError() when that fails.
    Q_INVOKABLE bool saveSelection(const QUrl &file);
    Q_INVOKABLE QString lastError() const { return m_lastError; }
    /// A local file path from a file dialog's URL.
    Q_INVOKABLE static QString localFile(const QUrl &url) { return url.toLocalFile(); }

    /// Searches the whole file for searchText after row (forward) or before
    /// it, going round once; row -1 (forward) or count (backward) searches from
    /// the window's edge. The match becomes currentMatch and matchFound tells
    /// the view where it is.
    Q_INVOKABLE void find(bool forward, int row);
    Q_INVOKABLE void cancelSearch();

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
    struct Row
    {
        QString text;
        qint64 begin;
        qint64 end;
        int generation;
        LogLine::Level level;
    };
    // One file that the reader has followed, oldest first.
    struct Generation
    {
        int number;
        QSharedPointer<const LogFile> file;
        qint64 end;   // just past the last line delivered from it
        bool valid;   // false once it was truncated: its offsets mean nothing now
    };

    void onReadCompleted(const QJsonArray &lines);
    void onLinesAppended(const QStringList &lines);
    void appendLine(const QString &text, const FileIO::LineSpan &span);
    void onSearchFinished(const LogMatch &match, bool wrapped);

    Generation *generation(int number);
    Generation *neighbour(int number, int step);
    void noteGeneration(const FileIO::LineSpan &span);
    qint64 limitOf(const Generation &g) const;
    bool canLoadOlder() const;

    int prepend(const LogBlock &block, int generation);
    int append(const LogBlock &block, int generation);
    bool appendRow(Row row);
    void dropFromTop(int keep);
    void dropFromBottom(int keep);
    void clearRows();
    void rebuildVisible();
    // Positions: a row's id, its index in m_rows, its row in the view.
    Row &rowById(qint64 id) { return m_rows[size_t(id - m_firstId)]; }
    const Row &rowById(qint64 id) const { return m_rows[size_t(id - m_firstId)]; }
    int viewRowOf(qint64 id) const;
    qint64 idAt(int generation, qint64 offset) const;
    void emitRowChanged(qint64 id, const QVector<int> &roles);
    void setNewLines(int n);
    void setSearchMessage(const QString &message);
    void showMatch(int generation, qint64 begin);
    // Replaces the window by the rows of blocks (all of one file).
    void resetWindow(int generation, const QVector<const LogBlock *> &blocks, qint64 top, qint64 bottom);

    QPointer<FileIO> m_reader;
    std::deque<Row> m_rows;
    qint64 m_firstId = 0;          // id of m_rows.front(); ids grow downwards
    std::deque<qint64> m_visible;  // ids of the rows the filter keeps, ascending
    QVector<Generation> m_generations;
    int m_topGeneration = 0;
    qint64 m_top = 0;              // where the window's first line begins
    int m_bottomGeneration = 0;
    qint64 m_bottom = 0;           // just past its last line
    bool m_live = true;
    bool m_following = true;
    int m_newLines = 0;

    QString m_filterText;
    bool m_problemsOnly = false;
    LogFilter m_filter;

    QSet<qint64> m_selected;
    qint64 m_anchor = -1;

    QString m_searchText;
    QString m_foldedSearch;
    LogSearch m_search;
    int m_searchGeneration = 0;
    double m_searchProgress = 0;
    bool m_searchForward = true;
    QString m_searchMessage;
    qint64 m_matchId = -1;

    int m_rowLimit = kDefaultRowLimit;
    int m_blockSize = 256 * 1024;
    QString m_lastError;
};
