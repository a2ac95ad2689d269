#pragma once

#include "logview/logsearch.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

class LogWindow;

/// What the technician picks out of a LogWindow: the selected rows, copied or
/// saved in file order, and the line a search of the whole file found (the
/// current match). Rows the window lets go are forgotten here too.
class LogSelection : public QObject
{
    Q_OBJECT

public:
    enum SelectMode { SelectOnly = 0, SelectToggle = 1, SelectRange = 2 };

    explicit LogSelection(LogWindow &window, QObject *parent = nullptr);
    ~LogSelection() override;

    int selectedCount() const { return m_selected.size(); }
    bool isSelected(qint64 id) const { return m_selected.contains(id); }
    void select(int row, int mode);
    void selectAll();
    void clearSelection();
    /// The selected rows' lines in file order, joined by "\n".
    QString selectedText() const;
    /// Writes the selected lines, each ending in "\n", as UTF-8; false and
    /// lastError() when that fails.
    bool saveSelection(const QUrl &file);
    QString lastError() const { return m_lastError; }

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    /// searchText folded as LogLine::fold folds it: what rows mark as hits.
    const QString &foldedSearch() const { return m_foldedSearch; }
    bool searching() const { return m_search.isRunning(); }
    double searchProgress() const { return m_searchProgress; }
    QString searchMessage() const { return m_searchMessage; }
    /// The id of the current match's row; -1 when none.
    qint64 matchId() const { return m_matchId; }
    /// Searches the whole file after (forward) or before a shown row, going round once.
    void find(bool forward, int row);
    void cancelSearch();
    /// Ends a running search without a word: what it searched is being replaced.
    void dropSearch() { m_search.cancel(); }
    void clearSearchMessage() { setSearchMessage(QString()); }

    /// Every row of the window was replaced: nothing stays marked. Quiet: the
    /// caller tells of it once the new rows are in place.
    void forgetRows();
    /// Forgets the rows the window no longer holds.
    void forgetLetGo();
    /// What the filter hides cannot stay selected: it would be copied unseen.
    void forgetHidden();

signals:
    void selectionChanged();
    /// Any shown row's selected mark may have changed.
    void selectedMarksChanged();
    /// Any shown row's search marks (hits, current match) may have changed.
    void searchMarksChanged();
    /// The current match moved from one row to another (ids; -1: none).
    void currentRowChanged(qint64 oldId, qint64 newId);
    /// A match is about to be made current: the view goes there, not to the newest line.
    void showingMatch();
    void searchTextChanged();
    void searchingChanged();
    void searchProgressChanged();
    void searchMessageChanged();
    void currentMatchChanged();
    /// A search put its match at this row.
    void matchFound(int row);

private:
    void onSearchFinished(const LogMatch &match, bool wrapped);
    void showMatch(int generation, qint64 begin);
    void setSearchMessage(const QString &message);
    // Removes the selected ids that gone() says are gone; true when any was.
    template <typename Gone>
    bool unselect(Gone gone);

    LogWindow &m_window;

    QSet<qint64> m_selected;
    qint64 m_anchor = -1;
    QString m_lastError;

    QString m_searchText;
    QString m_foldedSearch;
    LogSearch m_search;
    int m_searchGeneration = 0;
    double m_searchProgress = 0;
    bool m_searchForward = true;
    QString m_searchMessage;
    qint64 m_matchId = -1;
};
