/*
 * Supplies the reply time limits, in milliseconds by command code, that each ClientOptions starts
 * out with; Configuration fills in other options but leaves this table alone.
 */
#include "config/clientoptions.h"

// Builds a fresh table on each call. Keys are compared case-sensitively, so a new command needs an
// entry spelt exactly as its code; 300000 is five minutes, 1800000 half an hour.
ClientOptions::TimeLimits ClientOptions::defaultTimeLimits()
{
    // The two forms of a command, and the plain TCP and HTTP probes, wait alike.
    constexpr int kStatusQuery = 20000;
    constexpr int kNetworkSetup = 20000;
    // Changing this moves ServiceAPII, ServiceBLOB and ServiceLocal together; ServiceDazirVL and
    // ServiceNTP carry a 5000 of their own and stay put.
    constexpr int kServiceHttp = 5000;
    return TimeLimits{
        {QStringLiteral("AtivarSAT"), 300000},
        {QStringLiteral("ComunicarCertificadoICPBRASIL"), 300000},
        {QStringLiteral("EnviarDadosVenda"), 10000},
        {QStringLiteral("CancelarUltimaVenda"), 5000},
        {QStringLiteral("ConsultarSAT"), 4000},
        {QStringLiteral("TesteFimAFim"), 300000},
        {QStringLiteral("ConsultarStatusOperacional"), kStatusQuery},
        {QStringLiteral("ConsultarStatusOperacionalORV"), kStatusQuery},
        {QStringLiteral("ConsultarNumeroSessao"), 20000},
        {QStringLiteral("ConfigurarInterfaceDeRede"), kNetworkSetup},
        {QStringLiteral("ConfigurarInterfaceDeRedeORV"), kNetworkSetup},
        {QStringLiteral("AssociarAssinatura"), 900000},
        {QStringLiteral("AtualizarSoftwareSAT"), 1800000},
        {QStringLiteral("ExtrairLogs"), 20000},
        {QStringLiteral("BloquearSAT"), 300000},
        {QStringLiteral("DesbloquearSAT"), 300000},
        {QStringLiteral("TrocarCodigoDeAtivacao"), 20000},
        {QStringLiteral("EnviarStatusAC"), 5000},
        {QStringLiteral("ServiceDazirVL"), 5000},
        {QStringLiteral("ServiceNTP"), 5000},
        {QStringLiteral("ServiceAPII"), kServiceHttp},
        {QStringLiteral("ServiceBLOB"), kServiceHttp},
        {QStringLiteral("ServiceLocal"), kServiceHttp},
    };
}
