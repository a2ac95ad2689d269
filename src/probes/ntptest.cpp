#include "probes/ntptest.h"

#include "probes/ntpclient.h"
#include "probes/probeslog.h"

#include <QDeadlineTimer>
#include <QHostInfo>

namespace {

constexpr int kSentRequestsKept = 32;

// The system resolver on Qt's lookup threads: a name server that never
// answers holds one of those, never the caller.
void systemLookup(const QString &name, QObject *context, std::function<void(const QHostInfo &)> done)
{
    QHostInfo::lookupHost(name, context, [done = std::move(done)](const QHostInfo &info) { done(info); });
}

} // namespace

NtpTest::NtpTest(QObject *parent)
    : QObject(parent)
    , m_client(new NtpClient(this))
    , m_lookup(systemLookup)
{
    connect(m_client, &NtpClient::replyReceived, this, &NtpTest::onReplyReceived);
}

void NtpTest::setServer(const QString &hostName, quint16 port)
{
    m_serverName = hostName;
    m_serverPort = port;
}

void NtpTest::setNameLookup(NameLookup lookup)
{
    m_lookup = lookup ? std::move(lookup) : NameLookup(systemLookup);
}

void NtpTest::run(int tag, int timeLimitMs)
{
    const QHostAddress literal(m_serverName);
    if (!literal.isNull()) {
        send(literal, tag);
        return;
    }

    const QDeadlineTimer deadline(qMax(timeLimitMs, 0));
    const QString name = m_serverName;
    m_lookup(name, this, [this, name, tag, deadline](const QHostInfo &info) {
        // Past the limit the run has already ended in its time-out; a request
        // now would only bring a result nobody waits for.
        if (deadline.hasExpired()) {
            qCDebug(lcProbes).noquote() << "NTP server" << name << "resolved after the time limit; nothing sent";
            return;
        }
        const QList<QHostAddress> addresses = info.addresses();
        if (addresses.isEmpty()) {
            qCDebug(lcProbes).noquote() << "NTP server" << name << "not resolved:" << info.errorString();
            return;
        }
        send(addresses.first(), tag);
    });
}

void NtpTest::send(const QHostAddress &address, int tag)
{
    m_addressAsked = address;
    if (!m_client->sendRequest(address, m_serverPort)) {
        qCDebug(lcProbes).noquote() << "NTP request to" << address.toString() << "not sent";
        return;
    }
    m_sent.append({m_client->lastTransmitTimestamp(), tag, false});
    while (m_sent.size() > kSentRequestsKept)
        m_sent.removeFirst();
}

// A server copies our transmit timestamp into its originate timestamp, so that
// names the request a reply answers, late ones included. Requests sent in the
// same millisecond share a timestamp: the oldest unanswered one is meant.
int NtpTest::tagFor(const NtpReply &reply)
{
    const quint64 origin = reply.originTimestamp();
    int match = -1;
    for (int i = 0; i < m_sent.size(); ++i) {
        if (m_sent.at(i).transmitTimestamp != origin)
            continue;
        if (!m_sent.at(i).answered) {
            match = i;
            break;
        }
        if (match < 0)
            match = i;
    }
    if (match < 0)
        return m_sent.isEmpty() ? 0 : m_sent.constLast().tag;
    m_sent[match].answered = true;
    return m_sent.at(match).tag;
}

void NtpTest::onReplyReceived(QHostAddress host, quint16 port, NtpReply reply)
{
    // A dual-stack socket reports IPv4 senders in their IPv4-mapped IPv6 form.
    if (port != m_serverPort || !host.isEqual(m_addressAsked, QHostAddress::TolerantConversion))
        return;
    m_referenceTime = reply.referenceTime();
    m_originTime = reply.originTime();
    emit signalReplyReceived(host, port, reply);
}
