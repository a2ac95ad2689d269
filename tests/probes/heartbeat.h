#pragma once

#include <QObject>
#include <QTimer>

/// A 50 ms timer on the test's own thread: its ticks while a result is awaited
/// show that the event loop kept running, that is that nothing blocked it.
class Heartbeat : public QObject
{
public:
    Heartbeat()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { ++m_ticks; });
        m_timer.start(50);
    }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    int m_ticks = 0;
};
