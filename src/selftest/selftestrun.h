#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

/// One item of a run and what became of it.
struct SelfTestLine
{
    enum class State { Pending, Sent, Answered };
    /// "pending", "sent" or "answered", as reports and views name them.
    static QString stateName(State state);

    QString code;
    State state = State::Pending;
    int session = 0;         ///< the session number the client gave the request
    bool ok = false;         ///< the interface answered (SelfTestDefinition::isOk)
    QString mark;            ///< what a person reads: "OK", "ALERTA" or "NOK" (SelfTestDefinition::mark)
    bool completed = false;  ///< answered through completed(), else error()
    QJsonObject result;      ///< the CommandResult as it came
    QJsonObject details;     ///< what the client knew besides (a probe's figures)
    QJsonObject outcome;     ///< the result decoded
    QDateTime sentAt;        ///< UTC
    qint64 durationMs = -1;  ///< from sending to the result
};

/// The self-test run as a state machine without I/O: it hands out one code at
/// a time, learns the session number the client gave that request, and takes
/// a result only when it names that session. Late answers, second answers to
/// one request and answers to requests of other runs are ignored. The caller
/// does the sending: the page through QML, the command line directly.
class SelfTestRun
{
public:
    enum class Signal { Completed, Error };
    /// Turns (code, result, details) into the decoded outcome of one item;
    /// by default the answer decoder without configured context.
    using Decoder = std::function<QJsonObject(const QString &, const QJsonObject &, const QJsonObject &)>;

    explicit SelfTestRun(Decoder decoder = {});

    /// Starts a run of these codes, in this order, dropping any earlier run.
    void start(const QStringList &codes);
    /// The code to send now, or an empty text when nothing is to be sent: an
    /// item is still outstanding, or the run is over.
    QString next();
    /// The session executeFunction() returned for the code next() handed out.
    /// A result that arrived while that call ran is taken now: returns its
    /// line's index, else -1.
    int sent(int session);
    /// A result the client reported for this session: the index of the line
    /// it answers, or -1 when it answers none of this run's outstanding item.
    int accept(int session, Signal signal, const QJsonObject &result, const QJsonObject &details = {});
    /// Ends the run; what is outstanding is no longer awaited.
    void stop();

    bool isActive() const { return m_state == Ready || m_state == Sending || m_state == Waiting; }
    bool isFinished() const { return m_state == Finished; }
    bool isStopped() const { return m_state == Stopped; }
    /// The line of the item sent and not yet answered, or -1.
    int outstanding() const;
    int answeredCount() const { return m_answered; }
    int size() const { return m_lines.size(); }
    const SelfTestLine &line(int index) const { return m_lines.at(index); }
    const QVector<SelfTestLine> &lines() const { return m_lines; }
    QDateTime startedAt() const { return m_startedAt; }
    QDateTime endedAt() const { return m_endedAt; }

private:
    enum State { Idle, Ready, Sending, Waiting, Finished, Stopped };
    struct Early
    {
        int session;
        Signal signal;
        QJsonObject result;
        QJsonObject details;
    };

    int take(int session, Signal signal, const QJsonObject &result, const QJsonObject &details);
    void end(State state);

    Decoder m_decoder;
    State m_state = Idle;
    QVector<SelfTestLine> m_lines;
    int m_next = 0;      // the line next() hands out next
    int m_answered = 0;
    QVector<Early> m_early; // results that came while executeFunction() ran
    QElapsedTimer m_clock;
    QDateTime m_startedAt;
    QDateTime m_endedAt;
};
