/*
 * Steps a list of codes through one request at a time, leaving the sending to the caller. The
 * caller repeats next(), sent() and accept(), which move m_state from Ready to Sending to Waiting
 * and back, until the last line is answered. While Sending or Waiting, m_next is the line in work;
 * while Ready, it is the next to hand out. Results that arrive during Sending are parked in
 * m_early, because the session to compare them with is not known yet.
 */
#include "selftest/selftestrun.h"

#include "selftest/selftestdefinition.h"
#include "selftest/selftestlog.h"
#include "decoder/answerdecoder.h"

#include <utility>

Q_LOGGING_CATEGORY(lcSelfTest, "orv.selftest")

QString SelfTestLine::stateName(State state)
{
    switch (state) {
    case State::Answered:
        return QStringLiteral("answered");
    case State::Sent:
        return QStringLiteral("sent");
    case State::Pending:
        break;
    }
    return QStringLiteral("pending");
}

SelfTestRun::SelfTestRun(Decoder decoder)
    : m_decoder(std::move(decoder))
{
    if (!m_decoder) {
        // Without a configured context the decoder still reads every answer;
        // it only cannot name the configured servers.
        m_decoder = [](const QString &code, const QJsonObject &result, const QJsonObject &details) {
            DecoderContext context;
            context.setDetails(details);
            return AnswerDecoder::decode(code, result, context).toJson();
        };
    }
}

void SelfTestRun::start(const QStringList &codes)
{
    m_lines.clear();
    m_lines.reserve(codes.size());
    for (const QString &code : codes) {
        SelfTestLine line;
        line.code = code;
        m_lines.append(line);
    }
    m_next = 0;
    m_answered = 0;
    m_early.clear();
    m_startedAt = QDateTime::currentDateTimeUtc();
    m_endedAt = QDateTime();
    m_state = Ready;
    // Only take() finishes a run otherwise, and with no lines it would never be called.
    if (m_lines.isEmpty())
        end(Finished);
}

QString SelfTestRun::next()
{
    if (m_state != Ready || m_next >= m_lines.size())
        return QString();
    SelfTestLine &line = m_lines[m_next];
    line.state = SelfTestLine::State::Sent;
    line.sentAt = QDateTime::currentDateTimeUtc();
    // Started before the code is returned, so durationMs includes the caller's own sending call.
    m_clock.start();
    m_state = Sending;
    return line.code;
}

int SelfTestRun::sent(int session)
{
    if (m_state != Sending)
        return -1;
    m_lines[m_next].session = session;
    m_state = Waiting;
    // Empties the parking place whatever matches. With results for sessions 7 and 9 parked,
    // sent(9) skips the first and takes the second; the one for 7 is dropped.
    const QVector<Early> early = std::exchange(m_early, {});
    for (const Early &result : early) {
        if (result.session == session)
            return take(session, result.signal, result.result, result.details);
    }
    return -1;
}

int SelfTestRun::accept(int session, Signal signal, const QJsonObject &result, const QJsonObject &details)
{
    if (m_state == Sending && session > 0) {
        // The client may answer before executeFunction() returns the session.
        m_early.append(Early{session, signal, result, details});
        return -1;
    }
    if (m_state != Waiting || session <= 0 || session != m_lines.at(m_next).session) {
        qCDebug(lcSelfTest) << "result of session" << session << "answers no outstanding item; ignored";
        return -1;
    }
    return take(session, signal, result, details);
}

int SelfTestRun::take(int session, Signal signal, const QJsonObject &result, const QJsonObject &details)
{
    Q_UNUSED(session)
    const int index = m_next++;
    SelfTestLine &line = m_lines[index];
    line.state = SelfTestLine::State::Answered;
    line.ok = SelfTestDefinition::isOk(result);
    line.completed = signal == Signal::Completed;
    line.result = result;
    line.details = details;
    line.outcome = m_decoder(line.code, result, details);
    line.mark = SelfTestDefinition::mark(line.ok, line.outcome);
    line.durationMs = m_clock.elapsed();
    ++m_answered;
    m_state = Ready;
    // Ready is set first and replaced here after the last line: with 3 lines, taking index 2
    // leaves m_next at 3.
    if (m_next >= m_lines.size())
        end(Finished);
    return index;
}

void SelfTestRun::stop()
{
    // The check keeps a finished run from turning into a stopped one with a later end time.
    if (isActive())
        end(Stopped);
}

int SelfTestRun::outstanding() const
{
    return (m_state == Sending || m_state == Waiting) ? m_next : -1;
}

// The lines stay as they are, so a stopped run can still be reported, its outstanding line still
// Sent.
void SelfTestRun::end(State state)
{
    m_state = state;
    m_early.clear();
    m_endedAt = QDateTime::currentDateTimeUtc();
}
