#pragma once

#include <QString>

/// A probed server as configured: "host", "host:port", "[v6]:port" or a bare
/// IPv6 literal. A port given there replaces the probe's default port.
struct ProbeEndpoint
{
    enum Status { Valid, Missing, Malformed };

    Status status = Missing;
    QString host;
    quint16 port = 0;

    static ProbeEndpoint parse(const QString &text, quint16 defaultPort);
};
