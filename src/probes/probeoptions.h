#pragma once

#include "probes/ntptest.h"

#include <QHostAddress>
#include <QList>

#include <optional>

/// What the probes of this machine and of the name servers reach; a
/// default-constructed one is the machine's own addresses, the local port
/// 11118 and the system resolver.
struct ProbeOptions
{
    static constexpr quint16 kDefaultLocalPort = 11118;

    /// The addresses the local-port probe tries; unset: this machine's own,
    /// as they are when the probe runs.
    std::optional<QList<QHostAddress>> localAddresses;
    quint16 localPort = kDefaultLocalPort;
    /// Resolves the NTP server's name; empty: the system resolver.
    NtpTest::NameLookup nameLookup;
};
