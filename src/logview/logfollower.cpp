/*
 * Turns a reader's two signals into window updates, keeping the following flag and the count of
 * lines that arrived while paused. A completed read replaces the view and resumes following;
 * appended lines are paired with their byte spans and handed to the window one at a time. The two
 * change signals go out only when their value really changed.
 */
#include "logview/logfollower.h"

#include "logview/logwindow.h"

LogFollower::LogFollower(LogWindow &window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
}

LogFollower::~LogFollower() = default;

void LogFollower::setReader(FileIO *reader)
{
    if (m_reader)
        disconnect(m_reader, nullptr, this, nullptr);
    m_reader = reader;
    m_window.setReader(reader);
    if (reader) {
        connect(reader, &FileIO::readCompleted, this, &LogFollower::onReadCompleted);
        connect(reader, &FileIO::linesAppended, this, &LogFollower::onLinesAppended);
    }
}

void LogFollower::onReadCompleted(const QJsonArray &lines)
{
    // Sent before the window changes, so that listeners can still let go of what refers to the old
    // rows.
    emit aboutToRestart();
    m_window.showFirstView(lines);
    if (!m_following) {
        m_following = true;
        emit followingChanged();
    }
    setNewLines(0);
    emit restarted();
}

void LogFollower::onLinesAppended(const QStringList &lines)
{
    if (!m_reader)
        return;
    const QVector<FileIO::LineSpan> spans = m_reader->deliveredSpans();
    // Line i belongs to span i; a line without a span is not passed on.
    for (int i = 0; i < lines.size() && i < spans.size(); ++i) {
        if (!m_following)
            setNewLines(m_newLines + 1);
        m_window.appendDelivered(lines.at(i), spans.at(i), m_following);
    }
}

void LogFollower::follow()
{
    m_window.returnToNewest();
    setNewLines(0);
    if (!m_following) {
        m_following = true;
        emit followingChanged();
    }
}

void LogFollower::setFollowing(bool following)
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

void LogFollower::setNewLines(int n)
{
    if (m_newLines == n)
        return;
    m_newLines = n;
    emit newLinesChanged();
}
