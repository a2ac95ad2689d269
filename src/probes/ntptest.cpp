#include "probes/ntptest.h"

#include "probes/ntpclient.h"
#include "probes/probeslog.h"

#include <QHostInfo>

NtpTest::NtpTest(QObject *parent)
    : QObject(parent)
    , m_client(new NtpClient(this))
{
    connect(m_client, &NtpClient::replyReceived, this, &NtpTest::onReplyReceived);
}

void NtpTest::setServer(const QString &hostName, quint16 port)
{
    m_serverName = hostName;
    m_serverPort = port;
}

void NtpTest::run()
{
    m_lastRequestTimestamp = 0;
    const QHostInfo info = QHostInfo::fromName(m_serverName);
    const QList<QHostAddress> addresses = info.addresses();
    if (addresses.isEmpty()) {
        qCDebug(lcProbes).noquote() << "NTP server" << m_serverName << "not resolved:" << info.errorString();
        return;
    }
    m_addressAsked = addresses.first();
    if (m_client->sendRequest(m_addressAsked, m_serverPort))
        m_lastRequestTimestamp = m_client->lastTransmitTimestamp();
    else
        qCDebug(lcProbes).noquote() << "NTP request to" << m_addressAsked.toString() << "not sent";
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
