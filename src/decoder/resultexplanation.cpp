// Results the client builds itself (network failures, time-outs, probe
// outcomes), explained with what to check and where it is configured.

#include "decoder/decoder_p.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace DecoderDetail {

namespace {

// Applies to the size of the offset in either direction and is exclusive: exactly 300 s is still
// Ok.
constexpr double kNtpOffsetWarningSeconds = 300.0;

// What a result is about: the driver or one of the probed servers.
struct Target
{
    // True unless targetOf() recognises a probe. The explanations branch on it, because the driver
    // is configured under [driver] and [identity] and the probed servers under [servers].
    bool driver = true;
    QString what;    ///< "o driver", "o servidor NTP", ... (lower case, with article)
    QString setting; ///< "[driver] port", "[servers] ntp", or "" (the local port)
    QString key;     ///< "ntp", ... for [servers]
    QString value;   ///< the configured value
    QString where;   ///< "127.0.0.1:9015", "host, porta 123"
    QString port;    ///< the port in use, as configured or its default
};

// The guard is needed because at(0) must not be called on an empty string.
QString capitalised(const QString &text)
{
    return text.isEmpty() ? text : text.at(0).toUpper() + text.mid(1);
}

// "host", "host:port", "[v6]:port" or a bare IPv6 literal, as the client reads them.
QString whereText(const QString &value, quint16 defaultPort, QString *portOut = nullptr)
{
    // Three forms are told apart: "[::1]:8443" gives host "::1" and port 8443, "host:8080" has
    // exactly one colon and is split there, and a bare "fe80::1" has several colons, so it is
    // taken whole with the default port.
    const QString v = value.trimmed();
    // Set before the early return, so that the caller gets a port even when nothing is configured.
    if (portOut)
        *portOut = QString::number(defaultPort);
    if (v.isEmpty())
        return QStringLiteral("(não configurado)");
    QString host = v;
    QString port = QString::number(defaultPort);
    // The port group is optional: "[::1]" alone matches and keeps the default port.
    static const QRegularExpression bracketed(QStringLiteral("^\\[([^\\]]*)\\](?::(\\d+))?$"));
    const QRegularExpressionMatch b = bracketed.match(v);
    if (b.hasMatch()) {
        host = b.captured(1);
        if (!b.captured(2).isEmpty())
            port = b.captured(2);
    } else if (v.count(QLatin1Char(':')) == 1) {
        host = v.section(QLatin1Char(':'), 0, 0);
        port = v.section(QLatin1Char(':'), 1);
    }
    if (portOut)
        *portOut = port;
    return QStringLiteral("%1, porta %2").arg(host, port);
}

// Maps a result code to the texts the explanations are built from. A code that is none of the
// listed probes counts as a driver command, so a new probe needs its own branch here or its
// failures would be blamed on the driver.
Target targetOf(const QString &code, const DecoderContext &context)
{
    Target t;
    // Fills the Target for one entry of [servers]. The key goes into the advice shown to the user,
    // so it must be spelled as in the configuration. The last argument is the port shown when the
    // configured value names none.
    auto server = [&](const char *what, const char *key, const QString &value, quint16 port) {
        t.driver = false;
        t.what = QString::fromUtf8(what);
        t.key = QLatin1String(key);
        t.setting = QStringLiteral("[servers] ") + t.key;
        t.value = value;
        t.where = whereText(value, port, &t.port);
    };
    if (code == QLatin1String("ServiceDazirVL")) {
        server("o web service da SEFAZ", "web_service", context.webService, 443);
    } else if (code == QLatin1String("ServiceNTP")) {
        server("o servidor NTP", "ntp", context.ntpServer, 123);
    } else if (code == QLatin1String("ServiceAPII")) {
        server("o servidor da API do integrador", "integrator_api", context.integratorApi, 80);
    } else if (code == QLatin1String("ServiceBLOB")) {
        server("o servidor de armazenamento BLOB", "blob_storage", context.blobStorage, 80);
    } else if (code == QLatin1String("ServiceLocal")) {
        // The port is fixed, so setting and value stay empty and checkSetting() adds no advice for
        // this target.
        t.driver = false;
        t.what = QStringLiteral("o serviço local na porta 11118");
        t.where = QStringLiteral("porta 11118 deste computador");
        t.port = QStringLiteral("11118");
    } else {
        t.what = QStringLiteral("o driver");
        t.setting = QStringLiteral("[driver] port");
        t.value = QString::number(context.driverPort);
        t.where = QStringLiteral("127.0.0.1:%1").arg(context.driverPort);
        t.port = QString::number(context.driverPort);
    }
    return t;
}

// "o servidor NTP (ntp.example, porta 123)"
QString named(const Target &t)
{
    return t.what + QStringLiteral(" (") + t.where + QLatin1Char(')');
}

// "por" with the article of what is named: "pelo servidor NTP (…)".
QString byNamed(const Target &t)
{
    const QString n = named(t);
    // Dropping two characters removes the article and its space, so "o servidor NTP" turns into
    // "pelo servidor NTP". This works only while Target::what starts with a lower-case article.
    if (n.startsWith(QLatin1String("o ")))
        return QStringLiteral("pelo ") + n.mid(2);
    if (n.startsWith(QLatin1String("a ")))
        return QStringLiteral("pela ") + n.mid(2);
    return QStringLiteral("por ") + n;
}

// "Confira [servers] ntp (hoje “x”)."
QString checkSetting(const Target &t)
{
    // Returns a sentence without surrounding spaces. Callers put a space before it, and when the
    // result is empty that space is left over; explainBuiltError() trims it at the end.
    if (t.setting.isEmpty())
        return QString();
    if (t.value.trimmed().isEmpty())
        return QStringLiteral("A chave %1 da configuração não está preenchida.").arg(t.setting);
    return QStringLiteral("Confira a chave %1 da configuração (hoje “%2”).").arg(t.setting, t.value);
}

// The status is text and not a number because "4xx" and "5xx" must fit in it. explainHttp()
// therefore compares strings.
struct HttpStatus
{
    QString status; ///< "404", or "4xx" when Qt does not keep the number
    QString name;
};

// Qt's network error numbers for HTTP error statuses, back to the statuses.
std::optional<HttpStatus> httpStatusOf(int code)
{
    // The case labels are QNetworkReply::NetworkError values, not HTTP statuses, although some
    // look alike: 401 here stands for HTTP 500 and 403 for HTTP 503, while HTTP 401 arrives as
    // 204. A number without a case gives nullopt and is handled as a communication error.
    switch (code) {
    case 201:
        return HttpStatus{QStringLiteral("403"), QStringLiteral("acesso negado")};
    case 202:
        return HttpStatus{QStringLiteral("405"), QStringLiteral("método não permitido")};
    case 203:
        return HttpStatus{QStringLiteral("404"), QStringLiteral("não encontrado")};
    case 204:
        return HttpStatus{QStringLiteral("401"), QStringLiteral("autenticação exigida")};
    case 206:
        return HttpStatus{QStringLiteral("409"), QStringLiteral("conflito")};
    case 207:
        return HttpStatus{QStringLiteral("410"), QStringLiteral("recurso removido")};
    case 299:
        return HttpStatus{QStringLiteral("4xx"), QStringLiteral("erro no pedido")};
    case 302:
        return HttpStatus{QStringLiteral("400"), QStringLiteral("pedido inválido")};
    case 401:
        return HttpStatus{QStringLiteral("500"), QStringLiteral("erro interno do servidor")};
    case 402:
        return HttpStatus{QStringLiteral("501"), QStringLiteral("não implementado")};
    case 403:
        return HttpStatus{QStringLiteral("503"), QStringLiteral("serviço indisponível")};
    case 499:
        return HttpStatus{QStringLiteral("5xx"), QStringLiteral("erro no servidor")};
    default:
        break;
    }
    return std::nullopt;
}

// The name of an HTTP status the server itself sent.
HttpStatus httpStatusNamed(int status)
{
    // The hash holds pointers to string literals, which live as long as the program. A status
    // without an entry gets a general name from its class: 418 becomes "erro no pedido", 507 "erro
    // no servidor".
    static const QHash<int, const char *> names{
        {400, "pedido inválido"},       {401, "autenticação exigida"},    {403, "acesso negado"},
        {404, "não encontrado"},        {405, "método não permitido"},    {408, "tempo esgotado no servidor"},
        {409, "conflito"},              {410, "recurso removido"},        {413, "pedido grande demais"},
        {429, "pedidos demais"},        {500, "erro interno do servidor"}, {501, "não implementado"},
        {502, "gateway inválido"},      {503, "serviço indisponível"},    {504, "tempo esgotado no gateway"},
    };
    const char *name = names.value(status, nullptr);
    return HttpStatus{QString::number(status),
                      name ? QString::fromUtf8(name)
                           : (status >= 500 ? QStringLiteral("erro no servidor") : QStringLiteral("erro no pedido"))};
}

// The level defaults to Failure, so a return that lists two strings is a failure. The returns that
// add Warning are those where the probed server was reached after all.
struct Explained
{
    QString headline;
    QString explanation;
    VerdictLevel level = VerdictLevel::Failure;
};

// Turns an ISO date into local time for display. Text that does not parse is returned unchanged,
// so a missing date stays an empty string.
QString dateText(const QString &iso)
{
    const QDateTime dt = QDateTime::fromString(iso, Qt::ISODate);
    return dt.isValid() ? dt.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")) : iso;
}

// Why the TLS layer refused the server's certificate, one sentence each.
// The numbers are QSslError::SslError's.
QStringList tlsReasons(const QJsonObject &tls, const Target &t)
{
    // A missing "peer" gives an empty object, and issuer, subject and dates are then empty
    // strings; the sentences for an unknown issuer and an unknown subject exist for that case.
    const QJsonObject peer = tls.value(QStringLiteral("peer")).toObject();
    const QString issuer = peer.value(QStringLiteral("issuer")).toString();
    const QString subject = peer.value(QStringLiteral("subject")).toString();
    // Target::where reads "host, porta 443" for a server, so the part before the first comma is
    // the host. For the driver it has the form address:port, hence the fixed loopback address.
    const QString host = t.driver ? QStringLiteral("127.0.0.1") : t.where.section(QLatin1Char(','), 0, 0);
    QStringList reasons;
    // Each sentence starts in lower case and has no full stop, because explainTls() joins several
    // with "; " and may place them in the middle of a sentence.
    for (const QJsonValue &v : tls.value(QStringLiteral("errors")).toArray()) {
        const QJsonObject e = v.toObject();
        QString reason;
        // An entry without a numeric code reads as 0 and ends in the default case, which quotes
        // the text that came with it.
        switch (e.value(QStringLiteral("code")).toInt()) {
        case 5: // CertificateNotYetValid
            reason = QStringLiteral("o certificado do servidor ainda não é válido: vale a partir de %1 (confira "
                                    "também a data e a hora deste computador)")
                         .arg(dateText(peer.value(QStringLiteral("notBefore")).toString()));
            break;
        case 6: // CertificateExpired
            reason = QStringLiteral("o certificado do servidor venceu em %1")
                         .arg(dateText(peer.value(QStringLiteral("notAfter")).toString()));
            break;
        // All six codes mean that no chain to a CA known to this computer could be built, so they
        // share one sentence.
        case 1:  // UnableToGetIssuerCertificate
        case 9:  // SelfSignedCertificate
        case 10: // SelfSignedCertificateInChain
        case 11: // UnableToGetLocalIssuerCertificate
        case 12: // UnableToVerifyFirstCertificate
        case 17: // CertificateUntrusted
            reason = issuer.isEmpty() ? QStringLiteral("o certificado do servidor foi emitido por uma CA que este "
                                                       "computador não reconhece")
                                      : QStringLiteral("o certificado do servidor foi emitido por uma CA que este "
                                                       "computador não reconhece (emissor: %1)")
                                            .arg(issuer);
            break;
        case 22: // HostNameMismatch
            reason = QStringLiteral("o certificado do servidor foi emitido para outro nome (%1), não para %2")
                         .arg(subject.isEmpty() ? QStringLiteral("sujeito desconhecido") : subject, host);
            break;
        case 13: // CertificateRevoked
            reason = QStringLiteral("o certificado do servidor foi revogado");
            break;
        default:
            reason = QStringLiteral("o certificado do servidor não foi aceito (%1)")
                         .arg(e.value(QStringLiteral("text")).toString());
            break;
        }
        // One certificate can raise several errors that lead to the same sentence. Codes 11 and 12
        // together, for instance, should give the unknown CA reason once.
        if (!reasons.contains(reason))
            reasons << reason;
    }
    return reasons;
}

// What a refused handshake says of the other side when no certificate error
// was seen here: the peer refused ours.
bool peerRefusedOurs(const QString &handshake)
{
    // Names of TLS alerts, looked for anywhere in the handshake text regardless of case. They are
    // matched as plain words, so the list depends on how the TLS library phrases its errors.
    static const char *const alerts[] = {"certificate required", "bad certificate", "unknown ca",
                                         "certificate unknown", "handshake failure", "access denied"};
    for (const char *alert : alerts) {
        if (handshake.contains(QLatin1String(alert), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Goes from the most certain finding to the least: no TLS on the other side, then certificate
// errors seen here, then a driver that refused the client's certificate, and last a general text
// that names the possible causes. Each step relies on the earlier ones having been ruled out.
Explained explainTls(const Target &t, const QJsonObject &exchange)
{
    const QJsonObject tls = exchange.value(QStringLiteral("tls")).toObject();
    const QString handshake = tls.value(QStringLiteral("handshake")).toString();
    // No certificate came back at all: what answers there does not speak TLS.
    const bool noCertificate = tls.contains(QStringLiteral("handshake")) && !tls.contains(QStringLiteral("peer"))
                               && !tls.contains(QStringLiteral("errors")) && !peerRefusedOurs(handshake);
    if (tls.value(QStringLiteral("plainHttp")).toBool() || noCertificate) {
        return {QStringLiteral("%1 não respondeu com conexão segura (TLS)").arg(capitalised(named(t))),
                QStringLiteral("O que atende em %1 respondeu sem TLS, provavelmente em HTTP simples: não é um "
                               "serviço HTTPS. Confira o endereço e a porta. ")
                        .arg(t.where)
                    + checkSetting(t)};
    }
    const QStringList reasons = tlsReasons(tls, t);
    const QJsonObject peer = tls.value(QStringLiteral("peer")).toObject();
    QString seen;
    // Begins with a space because it is appended to a finished sentence, and stays empty when no
    // certificate was recorded.
    if (!peer.isEmpty())
        seen = QStringLiteral(" Certificado apresentado: %1, emitido por %2, válido de %3 a %4.")
                   .arg(peer.value(QStringLiteral("subject")).toString(),
                        peer.value(QStringLiteral("issuer")).toString(),
                        dateText(peer.value(QStringLiteral("notBefore")).toString()),
                        dateText(peer.value(QStringLiteral("notAfter")).toString()));
    // With recorded errors the cause is known. For the driver this is a failure; for a probed
    // server it is only a warning, since the probe asks about reachability.
    if (!reasons.isEmpty()) {
        const QString why = reasons.join(QStringLiteral("; "));
        if (t.driver) {
            return {QStringLiteral("Certificado do driver não aceito em %1").arg(t.where),
                    capitalised(why) + QLatin1Char('.') + seen
                        + QStringLiteral(" Confira em [identity] ca_certificates o arquivo da CA que emitiu o "
                                         "certificado do driver, e a data e a hora deste computador.")};
        }
        // Reachable all the same: it answered the handshake.
        return {QStringLiteral("Certificado não aceito: %1").arg(named(t)),
                QStringLiteral("O servidor respondeu, mas ") + why + QLatin1Char('.') + seen
                    + QStringLiteral(" Confira a data e a hora deste computador, os certificados de CA do sistema e "
                                     "o nome configurado. ")
                    + checkSetting(t),
                VerdictLevel::Warning};
    }
    // No certificate error was seen on this side, so an alert points to the client's own
    // certificate. This is checked for the driver alone, the connection that [identity] belongs
    // to.
    if (t.driver && peerRefusedOurs(handshake)) {
        return {QStringLiteral("O driver recusou o certificado do cliente (%1)").arg(t.where),
                QStringLiteral("O driver encerrou a conexão segura sem aceitar o certificado deste cliente. Confira "
                               "em [identity] certificate e [identity] private_key o certificado e a chave que o "
                               "driver aceita.")
                    + seen};
    }
    // Neither side's reason is known here, so the advice covers both the CA of the driver and the
    // client's certificate and key.
    if (t.driver) {
        return {QStringLiteral("Falha na conexão segura (TLS) com o driver em %1").arg(t.where),
                QStringLiteral("O certificado do driver não foi aceito como confiável, ou o driver recusou o "
                               "certificado do cliente. Confira em [identity] ca_certificates o arquivo da CA que "
                               "emitiu o certificado do driver, e em [identity] certificate e "
                               "[identity] private_key o certificado e a chave do cliente. Confira também a data "
                               "e a hora deste computador.")
                    + seen};
    }
    // Unlike a probe with recorded certificate errors, this one keeps the default level Failure.
    return {QStringLiteral("Falha na conexão segura (TLS) com %1").arg(named(t)),
            QStringLiteral("O servidor respondeu, mas o certificado dele não é confiável para este computador "
                           "(CA desconhecida, certificado vencido ou nome diferente). Confira a data e a hora "
                           "deste computador, os certificados de CA do sistema e o nome configurado. ")
                + checkSetting(t)};
}

// The same status means different things by target: for a probe an error status is a warning,
// because an answer arrived, and for the driver it is a failure, because the command was not
// carried out as asked.
Explained explainHttp(const Target &t, const HttpStatus &http)
{
    const QString status = QStringLiteral("HTTP %1 (%2)").arg(http.status, http.name);
    if (!t.driver) {
        // The probe asks only whether the server answers; an error status is an answer.
        return {capitalised(t.what) + QStringLiteral(" respondeu ") + status,
                QStringLiteral("O servidor está acessível: ele respondeu, mas com um status de erro. Para o teste "
                               "de conectividade basta que ele responda. ")
                    + checkSetting(t),
                VerdictLevel::Warning};
    }
    const QString headline = QStringLiteral("O driver respondeu ") + status;
    // Comparing the first character also catches "5xx", the text used when the exact status is not
    // known.
    if (http.status.startsWith(QLatin1Char('5'))) {
        return {headline,
                QStringLiteral("O serviço em %1 recebeu o comando, mas falhou ao tratá-lo. Repita o comando; se "
                               "persistir, consulte o log do serviço HTTPS e o conteúdo da resposta.")
                    .arg(t.where)};
    }
    // Only the exact statuses lead to the advice about the client certificate. An unspecific "4xx"
    // falls through to the advice about the port.
    if (http.status == QLatin1String("401") || http.status == QLatin1String("403")) {
        return {headline,
                QStringLiteral("O serviço não autorizou este cliente. Confira o certificado e a chave do cliente "
                               "em [identity] certificate e [identity] private_key.")};
    }
    return {headline,
            QStringLiteral("O serviço em %1 não aceitou o pedido. Confira se a chave [driver] port (hoje %2) "
                           "aponta para o serviço do driver e não para outro serviço, e veja o conteúdo da "
                           "resposta.")
                .arg(t.where, t.value)};
}

// Reached through number 408, the client's own time limit. What a silence means depends on the
// target, so the command code is passed along to tell the NTP and local probes from the HTTP ones.
Explained explainTimeout(const Target &t, const QString &code)
{
    if (t.driver) {
        return {QStringLiteral("O driver não respondeu dentro do tempo limite"),
                QStringLiteral("Nenhuma resposta chegou a tempo de %1. O módulo pode estar ocupado com uma "
                               "operação demorada, ou o serviço do driver travado. Aguarde e repita; se "
                               "persistir, reinicie o serviço do driver e consulte o log do serviço HTTPS.")
                    .arg(t.where)};
    }
    // NTP runs over UDP, where a wrong host, a lost packet and a blocked port all look like
    // silence. The advice therefore covers the name, DNS and the firewall, with the port actually
    // in use.
    if (code == QLatin1String("ServiceNTP")) {
        return {QStringLiteral("O servidor NTP não respondeu (%1)").arg(t.where),
                QStringLiteral("Nenhuma resposta SNTP chegou a tempo. Confira o nome do servidor, o DNS deste "
                               "computador e se o firewall libera a porta UDP %1. ")
                        .arg(t.port)
                    + checkSetting(t)};
    }
    // For this probe a time-out means that none of the addresses tried accepted a connection, so
    // the text speaks of a service that is not listening and not of a slow one.
    if (code == QLatin1String("ServiceLocal")) {
        return {QStringLiteral("Nenhum endereço deste computador aceitou conexão na porta 11118"),
                QStringLiteral("O serviço local não está escutando na porta TCP 11118 de nenhum endereço IPv4 "
                               "deste computador (127.0.0.1 não é testado). Confira se ele está em execução.")};
    }
    return {capitalised(named(t)) + QStringLiteral(" não respondeu dentro do tempo limite"),
            QStringLiteral("Confira a conexão de rede deste computador e se um firewall ou proxy retém a "
                           "conexão. ")
                + checkSetting(t)};
}

// Explains the numbers left over once explainBuiltError() has sorted out TLS, HTTP statuses and
// cut answers. Below 400 they are QNetworkReply::NetworkError values; 400 and 408 are set by the
// client itself. Number 6, a failed TLS handshake, has no case because it goes to explainTls()
// beforehand.
Explained explainCode(int code, const QString &command, const QString &msgCode, const Target &t)
{
    switch (code) {
    case 1:
        // The driver listens on this machine, so a refusal points to a stopped service or a wrong
        // port. For a remote server a firewall is a possible cause too.
        if (t.driver) {
            return {QStringLiteral("Conexão recusada pelo driver em %1").arg(t.where),
                    QStringLiteral("Nenhum serviço aceita conexões nessa porta. Confira se o serviço do driver está em "
                                   "execução e se a chave [driver] port da configuração (hoje %1) é a porta em "
                                   "que ele escuta.")
                        .arg(t.value)};
        }
        return {QStringLiteral("Conexão recusada ") + byNamed(t),
                QStringLiteral("O servidor foi encontrado, mas recusou a conexão nessa porta. Confira o endereço "
                               "e a porta, e se um firewall bloqueia a conexão. ")
                    + checkSetting(t)};
    case 2:
        return {capitalised(t.what) + QStringLiteral(" encerrou a conexão sem responder"),
                t.driver ? QStringLiteral("O serviço em %1 fechou a conexão antes de responder. Ele pode ter sido "
                                          "reiniciado ou ter recusado o certificado do cliente ([identity] "
                                          "certificate). Repita o comando e consulte o log do serviço HTTPS.")
                               .arg(t.where)
                         : QStringLiteral("O servidor (%1) fechou a conexão antes de responder. Repita o teste; "
                                          "um proxy ou firewall pode estar interrompendo a conexão. ")
                                   .arg(t.where)
                               + checkSetting(t)};
    case 3: {
        // Number 3 covers three situations, told apart by how msgCode begins: no server
        // configured, an unusable value, or a name that did not resolve. A key named in the
        // message, such as "[servers] ntp", takes precedence over the setting of the target.
        static const QRegularExpression setting(QStringLiteral("\\[servers\\] (\\w+)"));
        const QString key = setting.match(msgCode).captured(1);
        const QString settingName = key.isEmpty() ? t.setting : QStringLiteral("[servers] ") + key;
        // This prefix contains "ã", so it must be a QStringLiteral; QLatin1String would read its
        // two UTF-8 bytes as two characters and the comparison would fail. The next prefix is
        // plain ASCII.
        if (msgCode.startsWith(QStringLiteral("Servidor não configurado"))) {
            return {QStringLiteral("Servidor não configurado: ") + settingName,
                    QStringLiteral("A configuração não indica %1. Preencha a chave %2 do arquivo de configuração "
                                   "com o nome do servidor (opcionalmente nome:porta).")
                        .arg(t.driver ? QStringLiteral("o servidor") : t.what, settingName)};
        }
        if (msgCode.startsWith(QLatin1String("Servidor mal configurado"))) {
            return {QStringLiteral("Servidor mal configurado: ") + settingName,
                    QStringLiteral("O valor da chave %1 não é um endereço utilizável. Corrija-o: o nome do "
                                   "servidor, opcionalmente nome:porta ([IPv6]:porta para um endereço IPv6).")
                        .arg(settingName)};
        }
        // What remains is a name that DNS could not resolve.
        return {QStringLiteral("Servidor não encontrado: ") + named(t),
                QStringLiteral("O nome não pôde ser resolvido. Confira a conexão de rede e o DNS deste "
                               "computador. ")
                    + checkSetting(t)};
    }
    case 4:
        return {QStringLiteral("Tempo esgotado na conexão com ") + named(t),
                QStringLiteral("A conexão não se completou a tempo. Confira a rede e se um firewall descarta os "
                               "pacotes. ")
                    + checkSetting(t)};
    case 5:
        // Qt reports an aborted request with the same number whatever the reason. The word
        // "limite" in the message is what separates an answer that grew too large from an ordinary
        // cancellation.
        if (msgCode.contains(QLatin1String("limite"), Qt::CaseInsensitive)) {
            return {QStringLiteral("A resposta de %1 excedeu o limite de tamanho").arg(t.what),
                    QStringLiteral("A resposta foi descartada por ser grande demais (%1). Para um log muito "
                                   "grande, extraia-o diretamente no equipamento.")
                        .arg(msgCode)};
        }
        return {QStringLiteral("A comunicação com %1 foi cancelada").arg(t.what),
                QStringLiteral("A operação foi interrompida antes de terminar. Repita o comando.")};
    case 7:
    case 8:
    case 9:
        return {QStringLiteral("Falha temporária da rede deste computador"),
                QStringLiteral("A rede ficou indisponível durante a comunicação com %1. Confira a conexão e "
                               "repita.")
                    .arg(named(t))};
    case 10:
    case 11:
        return {QStringLiteral("Redirecionamento recusado por %1").arg(t.what),
                QStringLiteral("O servidor redirecionou o pedido para outro endereço, e redirecionamentos não são "
                               "seguidos. ")
                    + checkSetting(t)};
    case 400:
        // For the NTP probe 400 means that the times in the answer could not be read; it is not an
        // HTTP status. With another command the case breaks off and ends in the general text at
        // the bottom.
        if (command == QLatin1String("ServiceNTP")) {
            // Takes host and port from the message, since that names the server actually asked;
            // the configured address is the fallback when the message has another form.
            static const QRegularExpression where(QStringLiteral("NTP (.+), porta (\\d+)"));
            const QRegularExpressionMatch m = where.match(msgCode);
            const QString server = m.hasMatch() ? QStringLiteral("%1, porta %2").arg(m.captured(1), m.captured(2))
                                                : t.where;
            return {QStringLiteral("Resposta inválida do servidor NTP (%1)").arg(server),
                    QStringLiteral("O servidor respondeu, mas com horários que não puderam ser lidos. Confira se "
                                   "ele é mesmo um servidor NTP. ")
                        + checkSetting(t)};
        }
        break;
    case 408:
        return explainTimeout(t, command);
    default:
        break;
    }
    // Qt keeps 101 to 199 for proxy errors. They share one explanation, so a range test after the
    // switch takes the place of single cases.
    if (code >= 101 && code <= 199) {
        return {QStringLiteral("Falha no proxy ao falar com %1").arg(t.what),
                QStringLiteral("A comunicação passou por um proxy que falhou. Confira as variáveis de ambiente "
                               "de proxy (http_proxy, https_proxy, no_proxy); 127.0.0.1 não deve passar por "
                               "proxy.")};
    }
    // Both are protocol errors: something answered, but not in usable HTTP. httpStatusOf() leaves
    // them out because no status stands behind them.
    if (code == 301 || code == 399) {
        return {QStringLiteral("%1 não respondeu em HTTP válido").arg(capitalised(t.what)),
                QStringLiteral("O que respondeu em %1 não segue o protocolo HTTP, ou a resposta veio cortada. "
                               "Talvez outro serviço use essa porta. ")
                        .arg(t.where)
                    + checkSetting(t)};
    }
    return {QStringLiteral("Erro de comunicação com %1 (código %2)").arg(t.what).arg(code),
            QStringLiteral("Um erro não previsto interrompeu a comunicação: “%1”. Repita o comando e veja a "
                           "resposta bruta.")
                .arg(msgCode)};
}

// Takes milliseconds and shows seconds. A positive offset gets an explicit plus, so that the
// direction is visible; zero gets no sign.
QString offsetText(double ms)
{
    const double seconds = ms / 1000.0;
    return (seconds > 0 ? QStringLiteral("+") : QString()) + numberText(seconds, 3) + QStringLiteral(" s");
}

} // namespace

// Returns an empty string for an unknown problem and for none at all; explainBuiltError() uses
// that emptiness as its test. The four codes must be the same as in identityExplanation().
QString identityHeadline(const QString &problem)
{
    if (problem == QLatin1String("certificate-not-configured"))
        return QStringLiteral("Nenhum certificado de cliente configurado");
    if (problem == QLatin1String("certificate-unreadable"))
        return QStringLiteral("O certificado do cliente não pôde ser lido");
    if (problem == QLatin1String("key-not-configured"))
        return QStringLiteral("Nenhuma chave privada de cliente configurada");
    if (problem == QLatin1String("key-unreadable"))
        return QStringLiteral("A chave privada do cliente não pôde ser aberta");
    return QString();
}

// The advice that goes with identityHeadline(). A code added to one function only would show a
// headline without advice, or advice that is not reached.
QString identityExplanation(const QString &problem)
{
    if (problem == QLatin1String("certificate-not-configured"))
        return QStringLiteral("Preencha a chave [identity] certificate com o arquivo PEM do certificado de "
                              "cliente que o driver aceita.");
    if (problem == QLatin1String("certificate-unreadable"))
        return QStringLiteral("Confira o caminho do arquivo em [identity] certificate e se ele contém um "
                              "certificado PEM que este usuário pode ler.");
    if (problem == QLatin1String("key-not-configured"))
        return QStringLiteral("Preencha a chave [identity] private_key com o arquivo PEM da chave privada do "
                              "certificado de cliente.");
    if (problem == QLatin1String("key-unreadable"))
        return QStringLiteral("Confira o caminho do arquivo em [identity] private_key e a senha em "
                              "[identity] passphrase: uma senha errada também causa este erro.");
    return QString();
}

// Classifies the failure, lets a known problem with the client's identity replace or extend the
// explanation, and then writes headline, verdict and fields. The order of the classification
// matters, because one result can meet several of the conditions.
void explainBuiltError(const QString &code, const QJsonObject &result, const DecoderContext &context,
                       DecodedAnswer &answer)
{
    const double rawCode = result.value(QStringLiteral("code")).toDouble();
    // Converting a double that is out of range to int is undefined, so only whole numbers below
    // 1e9 in size are converted. For instance 2.5 becomes -1, which matches none of the cases and
    // gets the general text.
    const int number = (std::isfinite(rawCode) && rawCode == std::floor(rawCode) && std::fabs(rawCode) < 1e9)
                           ? int(rawCode)
                           : -1;
    const QString msgCode = result.value(QStringLiteral("msgCode")).toString();
    const QJsonValue payloadValue = result.value(QStringLiteral("payload"));
    // A payload that is not a string counts as empty for the classification; its presence is still
    // reported among the fields at the end.
    const QString payload = payloadValue.isString() ? payloadValue.toString() : QString();
    const Target t = targetOf(code, context);
    std::optional<HttpStatus> http = httpStatusOf(number);
    // The status as the server sent it, where the exchange was kept: Qt's
    // number folds several statuses (429 and 418 alike) into one.
    if (const int status = context.exchange.value(QStringLiteral("status")).toInt(); status >= 400 && http)
        http = httpStatusNamed(status);

    Explained e;
    // The message is searched too, because a TLS problem can arrive under a number other than 6.
    const bool tls = number == 6 || msgCode.contains(QLatin1String("SSL"));
    const bool identityText = msgCode.contains(QLatin1String("certificate"), Qt::CaseInsensitive)
                              || msgCode.contains(QLatin1String("key"), Qt::CaseInsensitive);
    // The client certificate concerns the driver connection, so a problem with it must not colour
    // the explanation of a probe.
    const QString identity = t.driver ? context.identityProblem : QString();
    const QString identityHead = identityHeadline(identity);
    // A connection closed by the other side counts as a cut answer if part of the body arrived, or
    // if a status line did and the body is marked incomplete. A missing bodyComplete defaults to
    // true, so it is not taken as evidence of a cut.
    const bool cut = number == 2
                     && (!payload.isEmpty()
                         || (context.exchange.contains(QStringLiteral("statusLine"))
                             && !context.exchange.value(QStringLiteral("bodyComplete")).toBool(true)));
    // Number 3 goes first because its message can quote a configured name or key, and words such
    // as "SSL" or "key" in it must not lead to another explanation. A cut answer comes before TLS
    // and HTTP, since what did arrive cannot be relied on.
    if (number == 3)
        e = explainCode(number, code, msgCode, t);
    else if (cut)
        e = {capitalised(t.what) + QStringLiteral(" começou a responder, mas a resposta veio cortada"),
             QStringLiteral("A conexão com %1 terminou no meio da resposta: o que chegou está incompleto e não pode "
                            "ser lido como o retorno do módulo. Repita o comando; se persistir, consulte o log do "
                            "serviço HTTPS e veja a resposta bruta.")
                 .arg(t.where)};
    else if (tls)
        e = explainTls(t, context.exchange);
    else if (http)
        e = explainHttp(t, *http);
    else if (number == 99 && identityText && identityHead.isEmpty())
        e = {QStringLiteral("O certificado ou a chave do cliente não puderam ser usados"),
             QStringLiteral("Confira o arquivo do certificado em [identity] certificate, o da chave em "
                            "[identity] private_key e a senha da chave em [identity] passphrase.")};
    else
        e = explainCode(number, code, msgCode, t);

    // What start-up already knew about the identity explains failures it causes.
    if (!identityHead.isEmpty()) {
        // These failures can follow from a missing or unreadable certificate or key, so the
        // identity problem replaces the headline and the explanation. For others, such as a
        // refused connection (number 1), it is a second problem and is added after "Além disso,".
        if (number == 2 || number == 99 || tls || identityText) {
            e.headline = identityHead;
            e.explanation = identityExplanation(identity)
                            + QStringLiteral(" O driver só aceita comandos de um cliente com certificado e chave "
                                             "válidos.");
        } else {
            // The headline is continued inside a sentence, so its first letter is lowered. at(0)
            // is valid because the enclosing condition guarantees that the text is not empty.
            e.explanation += QStringLiteral(" Além disso, ") + identityHead.at(0).toLower() + identityHead.mid(1)
                             + QStringLiteral(". ") + identityExplanation(identity);
        }
    }

    answer.headline = e.headline;
    // Trimming removes the space left at the end when checkSetting() had nothing to add.
    answer.explanation = e.explanation.trimmed();
    answer.verdict = e.level;

    // The number is the client's own (Qt's network error, 408 for its time
    // limit), not the server's: a person must not read it as an HTTP status.
    addField(answer, QStringLiteral("resultCode"), QStringLiteral("Código de erro do cliente"),
             QString::number(rawCode, 'g', 12));
    // A status recorded in the exchange wins, even one below 400 when a good answer was cut short.
    // Otherwise the one derived from Qt's number is shown, possibly as "4xx", and a failure with
    // no HTTP answer gets no such field.
    const int seenStatus = context.exchange.value(QStringLiteral("status")).toInt();
    if (seenStatus > 0)
        addField(answer, QStringLiteral("httpStatus"), QStringLiteral("Status HTTP"), QString::number(seenStatus));
    else if (http)
        addField(answer, QStringLiteral("httpStatus"), QStringLiteral("Status HTTP"), http->status);
    // Qt's own words stay in the raw result; a person reads ours.
    addTextField(answer, QStringLiteral("message"), QStringLiteral("Mensagem"), e.headline);
    // A string is shown, a value of another type, including JSON null, is marked malformed, and a
    // missing key is marked absent.
    if (payloadValue.isString())
        addTextField(answer, QStringLiteral("payload"), QStringLiteral("Conteúdo"), payload);
    else if (!payloadValue.isUndefined())
        addField(answer, QStringLiteral("payload"), QStringLiteral("Conteúdo"), QString(), DecodedField::Malformed);
    else
        addField(answer, QStringLiteral("payload"), QStringLiteral("Conteúdo"), QString(), DecodedField::Absent);
}

// The verdict starts as Ok because the server answered. Only the NTP branch can lower it, as it is
// the one probe whose figures are judged.
void decodeProbeSuccess(const QString &code, const QJsonObject &result, const DecoderContext &context,
                        DecodedAnswer &answer)
{
    const Target t = targetOf(code, context);
    answer.verdict = VerdictLevel::Ok;

    if (code == QLatin1String("ServiceNTP")) {
        // Host and port are read from the success message. If its wording does not match, the
        // headline does without them and the rest of the branch still works.
        static const QRegularExpression where(QStringLiteral("NTP Host (.+), porta (\\d+)"));
        const QRegularExpressionMatch m = where.match(result.value(QStringLiteral("msgCode")).toString());
        const NtpFigures ntp = NtpFigures::from(context.ntpDetails);
        QString server = ntp.server;
        // The message is the second choice, used when the measured details name no server.
        if (server.isEmpty() && m.hasMatch())
            server = m.captured(1) + QLatin1Char(':') + m.captured(2);
        answer.headline = m.hasMatch() ? QStringLiteral("O servidor NTP respondeu (%1, porta %2)")
                                             .arg(m.captured(1), m.captured(2))
                                       : QStringLiteral("O servidor NTP respondeu");
        addTextField(answer, QStringLiteral("server"), QStringLiteral("Servidor NTP"), server);
        addTextField(answer, QStringLiteral("originTime"), QStringLiteral("Hora do pedido (origem)"),
                     result.value(QStringLiteral("payload")).toString());
        // Offset, delay and stratum are independent: each one is shown only when it was measured,
        // so a missing figure does not appear as zero.
        if (ntp.offsetMs)
            addField(answer, QStringLiteral("offset"), QStringLiteral("Diferença do servidor para este computador"),
                     offsetText(*ntp.offsetMs));
        if (ntp.delayMs)
            addField(answer, QStringLiteral("delay"), QStringLiteral("Tempo de ida e volta"),
                     numberText(*ntp.delayMs, 1) + QStringLiteral(" ms"));
        if (ntp.stratum)
            addField(answer, QStringLiteral("stratum"), QStringLiteral("Estrato"), QString::number(*ntp.stratum));
        // A delay alone leads to no verdict, since it says nothing about whether the clock is
        // right; it is mentioned only beside an offset or a stratum.
        if (ntp.offsetMs || ntp.stratum) {
            QStringList parts;
            VerdictLevel level = VerdictLevel::Ok;
            std::optional<double> value;
            if (ntp.offsetMs) {
                // The offset is the server's time minus this machine's. With 90000 ms, seconds is
                // 90 and rounded is -90, so the text says that this computer is "atrasado", while
                // the value reported stays +90.
                const double seconds = *ntp.offsetMs / 1000.0;
                value = seconds;
                // the server ahead means this machine is behind
                const qint64 rounded = qint64(std::llround(-seconds));
                parts << (rounded == 0 ? QStringLiteral("Este computador está acertado com o servidor NTP (%1)")
                                             .arg(offsetText(*ntp.offsetMs))
                                       : QStringLiteral("Este computador está %1 %2 em relação ao servidor NTP")
                                             .arg(rounded > 0 ? QStringLiteral("adiantado") : QStringLiteral("atrasado"),
                                                  durationText(rounded)));
                if (std::fabs(seconds) > kNtpOffsetWarningSeconds)
                    level = VerdictLevel::Warning;
            }
            if (ntp.delayMs)
                parts << QStringLiteral("ida e volta %1 ms").arg(numberText(*ntp.delayMs, 1));
            if (ntp.stratum) {
                // NTP gives 0 to an unspecified stratum and 16 to an unsynchronised server, so the
                // time cannot be relied on however small the offset is. The warning is added to
                // whatever the offset decided and does not undo it.
                if (*ntp.stratum == 0 || *ntp.stratum >= 16) {
                    level = VerdictLevel::Warning;
                    parts << QStringLiteral("estrato %1: o servidor não está sincronizado").arg(*ntp.stratum);
                } else {
                    parts << QStringLiteral("estrato %1").arg(*ntp.stratum);
                }
            }
            // With a stratum but no offset there is no figure to report, so the unit is left empty
            // too.
            addVerdict(answer, QStringLiteral("ntp"), QStringLiteral("Servidor NTP"), level,
                       parts.join(QStringLiteral("; ")), value, value ? QStringLiteral("seconds") : QString());
            // Replaces the Ok set at the start, so the answer as a whole carries the same level as
            // its NTP verdict.
            answer.verdict = level;
            // The explanation repeats the whole list, including the parts that are in order,
            // because the level does not record which part caused it.
            if (level != VerdictLevel::Ok)
                answer.explanation = QStringLiteral("O servidor respondeu, mas: ") + parts.join(QStringLiteral("; "))
                                     + QLatin1Char('.');
        }
        return;
    }

    // Returns before the general text below, because this probe has no configured server to show
    // and its payload and message are displayed as received.
    if (code == QLatin1String("ServiceLocal")) {
        answer.headline = QStringLiteral("A porta local 11118 aceitou a conexão");
        addTextField(answer, QStringLiteral("payload"), QStringLiteral("Resposta"),
                     result.value(QStringLiteral("payload")).toString());
        addTextField(answer, QStringLiteral("message"), QStringLiteral("Mensagem"),
                     result.value(QStringLiteral("msgCode")).toString());
        return;
    }

    // The HTTP probes ask only whether the server answers; the content is not judged.
    answer.headline = capitalised(t.what) + QStringLiteral(" respondeu (") + t.where + QLatin1Char(')');
    addTextField(answer, QStringLiteral("server"), QStringLiteral("Servidor"), t.value);
    // An empty result is described as content that is not a JSON object; for any other, the number
    // of top-level keys is given and the content itself is left out.
    addField(answer, QStringLiteral("response"), QStringLiteral("Resposta"),
             result.isEmpty() ? QStringLiteral("conteúdo que não é um objeto JSON (não avaliado)")
                              : QStringLiteral("objeto JSON com %1 chave(s) (não avaliado)").arg(result.size()));
}

} // namespace DecoderDetail
