/*
 * Splits a configured server text into host and port and classes it as missing, malformed or
 * valid. The status turns to Malformed before anything is examined and to Valid only at the last
 * step, so each return in between reports a malformed entry. Host and port may be half filled by
 * then: check the status before using them.
 */
#include "probes/probeendpoint.h"

#include <QHostAddress>
#include <QUrl>

namespace {

bool parsePort(const QString &text, quint16 *port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    // toUInt() takes a leading plus sign, so "+80" needs its own test. On failure *port keeps its
    // value.
    if (!ok || value == 0 || value > 65535 || text.startsWith(QLatin1Char('+')))
        return false;
    *port = quint16(value);
    return true;
}

} // namespace

ProbeEndpoint ProbeEndpoint::parse(const QString &text, quint16 defaultPort)
{
    ProbeEndpoint e;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return e;

    e.status = Malformed;
    e.port = defaultPort;
    QString portText;
    bool hasPort = false;
    if (t.startsWith(QLatin1Char('['))) {
        const int close = t.indexOf(QLatin1Char(']'));
        if (close < 0)
            return e;
        e.host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return e;
            hasPort = true;
            portText = rest.mid(1);
        }
        if (QHostAddress(e.host).protocol() != QAbstractSocket::IPv6Protocol)
            return e;
    } else if (t.count(QLatin1Char(':')) > 1) {
        // Several colons without brackets: only a bare IPv6 address makes sense.
        e.host = t;
        if (QHostAddress(e.host).protocol() != QAbstractSocket::IPv6Protocol)
            return e;
    } else {
        // "host:" still sets hasPort, and its empty port text is refused instead of meaning the
        // default port.
        const int colon = t.indexOf(QLatin1Char(':'));
        e.host = colon < 0 ? t : t.left(colon);
        if (colon >= 0) {
            hasPort = true;
            portText = t.mid(colon + 1);
        }
    }

    if (hasPort && !parsePort(portText, &e.port))
        return e;
    // Whatever QUrl refuses as a host (spaces, slashes, '@' ...) is no server name.
    QUrl probe;
    probe.setHost(e.host, QUrl::StrictMode);
    if (e.host.isEmpty() || !probe.isValid() || probe.host().isEmpty())
        return e;
    e.status = Valid;
    return e;
}
