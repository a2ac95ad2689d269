#pragma once

#include "logview/fileio.h"

#include <QObject>
#include <QPointer>

class LogWindow;

/// Feeds a LogWindow from the FileIO it follows: the reader's first view in
/// place of the window, then each line the reader delivers. Following, those
/// lines extend the window; paused, they are only counted in newLines.
class LogFollower : public QObject
{
    Q_OBJECT

public:
    explicit LogFollower(LogWindow &window, QObject *parent = nullptr);
    ~LogFollower() override;

    FileIO *reader() const { return m_reader; }
    void setReader(FileIO *reader);
    bool following() const { return m_following; }
    /// true follows again (see follow()); false pauses.
    void setFollowing(bool following);
    int newLines() const { return m_newLines; }
    /// Follows again from the newest line, reloading it when the window had left it.
    void follow();

signals:
    void followingChanged();
    void newLinesChanged();
    /// The reader read again: its first view is about to replace the window.
    void aboutToRestart();
    /// The first view is in place and followed.
    void restarted();

private:
    void onReadCompleted(const QJsonArray &lines);
    void onLinesAppended(const QStringList &lines);
    void setNewLines(int n);

    LogWindow &m_window;
    QPointer<FileIO> m_reader;
    bool m_following = true;
    int m_newLines = 0;
};
