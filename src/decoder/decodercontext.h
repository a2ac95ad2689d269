#pragma once

#include "config/clientoptions.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

/// What the decoder needs to know beyond the result itself: where things
/// are configured, what went wrong with the client identity at start-up,
/// the time to judge dates against, and the NTP probe's figures.
struct DecoderContext
{
    quint16 driverPort = 9015;
    /// HttpsClient::identityProblem(): "", "certificate-not-configured",
    /// "certificate-unreadable", "key-not-configured", "key-unreadable".
    QString identityProblem;
    /// The [servers] values as configured ("host" or "host:port"); empty when unset.
    QString webService;
    QString ntpServer;
    QString integratorApi;
    QString blobStorage;
    /// The moment dates are judged against; null: the time of decoding.
    QDateTime now;
    /// The NTP probe's figures {"offsetMs", "delayMs", "stratum", "server"}
    /// (offset: the server's clock minus this machine's); empty when unknown.
    QJsonObject ntpDetails;
    /// What came over the wire (HttpsClient::resultDetails()'s "exchange");
    /// empty when nothing did.
    QJsonObject exchange;
    /// Register::problem(): why the stored activation parameters cannot be
    /// read; empty when they can.
    QString storeProblem;

    /// Takes what the client kept of the session beside its result
    /// (HttpsClient::resultDetails()).
    void setDetails(const QJsonObject &details)
    {
        ntpDetails = details;
        exchange = details.value(QLatin1String("exchange")).toObject();
    }

    /// The port and servers of the configuration, and the client's identity
    /// problem (HttpsClient::identityProblem()).
    static DecoderContext fromOptions(const ClientOptions &options, const QString &identityProblem)
    {
        DecoderContext context;
        context.driverPort = options.driverPort;
        context.identityProblem = identityProblem;
        context.webService = options.webService;
        context.ntpServer = options.ntpServer;
        context.integratorApi = options.integratorApi;
        context.blobStorage = options.blobStorage;
        return context;
    }
};
