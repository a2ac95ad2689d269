/*
 * Builds the JSON answer to a command, with a "Payload" of fields joined by "|" that is mostly
 * fixed sample data. answer() picks a branch by the request's "Code"; each branch goes through
 * payload(), which puts the five common fields in front of the command's own. Callers read fields
 * by position, so their order and the empty ones matter. Nothing is remembered between calls:
 * blocking the module or cancelling a sale changes no later answer, and only the dates and the
 * values echoed from the request vary.
 */
#include "fiscalanswers.h"

#include <QDateTime>
#include <QJsonValue>

#include <cmath>

namespace {

const QString kCode = QStringLiteral("Code");

// Parameters arrive as strings or numbers, depending on who filled them in.
QString text(const QJsonValue &value)
{
    // Lets the code below treat a session number 123456 and the string "123456" alike.
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole numbers go through qint64 because QString::number(double) keeps six significant
        // digits: 1234567 would turn into "1.23457e+06". Below 1e15 a double holds whole numbers
        // exactly, so the cast loses nothing.
        if (std::floor(d) == d && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, missing, array and object values all end up empty, and so count as not given.
    return QString();
}

QString now(qint64 secondsAgo = 0)
{
    // Local time as 14 digits, such as 20240502080001; a positive secondsAgo gives a moment in the
    // past.
    return QDateTime::currentDateTime().addSecs(-secondsAgo).toString(QStringLiteral("yyyyMMddHHmmss"));
}

// The common head (session, return code, message, SEFAZ code and message)
// followed by the command's own fields.
QString payload(const QJsonObject &request, const char *returnCode, const QString &message,
                const QStringList &fields = QStringList())
{
    // The two empty strings hold the places of the SEFAZ code and message. Session 123 with code
    // 08000 and no extra fields gives "123|08000|message||", and a command's own fields start at
    // index 5, counted from 0.
    QStringList all{text(request.value(QStringLiteral("NumSessao"))), QLatin1String(returnCode), message,
                    QString(), QString()};
    all += fields;
    return all.join(QLatin1Char('|'));
}

bool lacksActivationCode(const QJsonObject &request)
{
    // Only emptiness is tested, and any other value passes as the activation code, a numeric 0
    // included, since it becomes "0".
    return text(request.value(QStringLiteral("CodAtivacao"))).isEmpty();
}

QString invalidActivationCode() { return QStringLiteral("Código de ativação inválido"); }

// Access key of a fiscal document: state, year and month, CNPJ, model,
// serial number, document number, random code, check digit (44 digits).
QString documentKey()
{
    // The digits add up as 2 + 4 + 14 + 2 + 9 + 6 + 6 + 1 = 44, after the prefix "CFe". Only year
    // and month vary, so documents answered in the same month share one key.
    return QStringLiteral("CFe")
           + QStringLiteral("35") + QDateTime::currentDateTime().toString(QStringLiteral("yyMM"))
           + QStringLiteral("11111111000191") + QStringLiteral("59") + QStringLiteral("900004019")
           + QStringLiteral("000123") + QStringLiteral("482915") + QStringLiteral("3");
}

QString documentBase64(const QString &key)
{
    // Serial number, document number and total repeat values used in documentKey(),
    // statusOperacional() and documentAnswer(); change them together, or the answers contradict
    // each other.
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><infCFe Id=\"")
                        + key
                        + QStringLiteral("\" versao=\"0.07\"><ide><cUF>35</cUF><nserieSAT>900004019</nserieSAT>"
                                         "<nCFe>000123</nCFe></ide><total><vCFe>10.00</vCFe></total>"
                                         "</infCFe></CFe>");
    // Base64 holds neither "|" nor line breaks, so the XML fits into one payload field.
    return QString::fromLatin1(xml.toUtf8().toBase64());
}

QString qrCodeSignature()
{
    return QString::fromLatin1(QByteArrayLiteral("assinatura QR-Code do documento").toBase64());
}

// Looks like what a module returns for the tax authority to sign; it is no real request.
QString certificateSigningRequest()
{
    // A fixed arithmetic pattern (11, 48, 85, ...) keeps the result the same on each call. 600
    // bytes become 800 Base64 characters, that is twelve lines of 64 and one of 32.
    QByteArray der;
    for (int i = 0; i < 600; ++i)
        der += char((i * 37 + 11) & 0xff);
    const QByteArray base64 = der.toBase64();
    QString pem = QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----\n");
    for (int i = 0; i < base64.size(); i += 64)
        pem += QString::fromLatin1(base64.mid(i, 64)) + QLatin1Char('\n');
    return pem + QStringLiteral("-----END CERTIFICATE REQUEST-----");
}

QString ativarSat(const QJsonObject &request)
{
    // The activation code is checked before the CNPJ, so a request lacking both gets 04001.
    if (lacksActivationCode(request))
        return payload(request, "04001", invalidActivationCode());
    const QString cnpj = text(request.value(QStringLiteral("CNPJContribuinte")));
    // Takes exactly 14 ASCII digits; the punctuated form has 18 characters and is refused. So is a
    // CNPJ sent as a JSON number whose leading zero got lost, leaving 13 digits. The check digits
    // are not verified.
    bool digits = cnpj.size() == 14;
    for (const QChar c : cnpj)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits)
        return payload(request, "04002", QStringLiteral("CNPJ do contribuinte inválido"));
    return payload(request, "04000", QStringLiteral("Ativado corretamente"), {certificateSigningRequest()});
}

QString statusOperacional(const QJsonObject &request)
{
    if (lacksActivationCode(request))
        return payload(request, "10001", invalidActivationCode());
    // The numbers beside the fields are their indexes in the split payload, counted from 0 after
    // the five common ones. Inserting or dropping an entry shifts all that follow; the whole
    // payload has 28 fields.
    const QStringList fields{
        QStringLiteral("900004019"),         // 5 serial number
        QStringLiteral("DHCP"),              // 6 LAN type
        QStringLiteral("192.168.0.110"),     // 7 LAN IP
        QStringLiteral("00:1B:2C:3D:4E:5F"), // 8 LAN MAC
        QStringLiteral("255.255.255.0"),     // 9 mask
        QStringLiteral("192.168.0.1"),       // 10 gateway
        QStringLiteral("8.8.8.8"),           // 11 DNS 1
        QStringLiteral("8.8.4.4"),           // 12 DNS 2
        QStringLiteral("CONECTADO"),         // 13 LAN status
        QStringLiteral("ALTO"),              // 14 battery
        QStringLiteral("2 GB"),              // 15 memory total
        QStringLiteral("12 MB"),             // 16 memory used
        now(),                               // 17 current date-time
        QStringLiteral("01.03.00"),          // 18 software version
        QStringLiteral("0.07"),              // 19 layout version
        QStringLiteral("000123"),            // 20 last document number
        QStringLiteral("000001"),            // 21 first document of the list
        QStringLiteral("000123"),            // 22 last document of the list
        now(3600),                           // 23 last document
        now(600),                            // 24 last transmission
        QStringLiteral("20240115"),          // 25 certificate issued
        QStringLiteral("20290115"),          // 26 certificate expires
        QStringLiteral("0"),                 // 27 unblocked
    };
    return payload(request, "10000", QStringLiteral("Resposta com Sucesso."), fields);
}

QString extrairLogs(const QJsonObject &request)
{
    if (lacksActivationCode(request))
        return payload(request, "15001", invalidActivationCode());
    // Encoding the log as UTF-8 and then Base64 keeps its accents and line breaks intact within a
    // single field.
    return payload(request, "15000", QStringLiteral("Transferência completada"),
                   {QString::fromLatin1(FiscalAnswers::sampleLog().toUtf8().toBase64())});
}

QString documentAnswer(const QJsonObject &request, const char *returnCode, const QString &message)
{
    // The key is made once and used twice, so the Id inside the XML and the key field agree even
    // if the month changes between two calls.
    const QString key = documentKey();
    return payload(request, returnCode, message,
                   {documentBase64(key), now(), key, QStringLiteral("10.00"), QString(), qrCodeSignature()});
}

} // namespace

namespace FiscalAnswers {

// Kept by hand beside the branches of answer(): a name added here without a branch there is
// answered with 99999.
QStringList commands()
{
    return {
        QStringLiteral("AtivarSAT"),
        QStringLiteral("ComunicarCertificadoICPBRASIL"),
        QStringLiteral("EnviarDadosVenda"),
        QStringLiteral("CancelarUltimaVenda"),
        QStringLiteral("ConsultarSAT"),
        QStringLiteral("TesteFimAFim"),
        QStringLiteral("ConsultarStatusOperacional"),
        QStringLiteral("ConsultarNumeroSessao"),
        QStringLiteral("ConfigurarInterfaceDeRede"),
        QStringLiteral("AssociarAssinatura"),
        QStringLiteral("AtualizarSoftwareSAT"),
        QStringLiteral("ExtrairLogs"),
        QStringLiteral("BloquearSAT"),
        QStringLiteral("DesbloquearSAT"),
        QStringLiteral("TrocarCodigoDeAtivacao"),
        QStringLiteral("ConsultarStatusOperacionalORV"),
        QStringLiteral("ConfigurarInterfaceDeRedeORV"),
        QStringLiteral("EnviarStatusAC"),
    };
}

QString sampleLog()
{
    return QStringLiteral(
        "2024-05-02 08:00:01 INFO  Início do serviço ORV, versão 01.03.00\n"
        "2024-05-02 08:00:02 INFO  Verificação do certificado: válido até 15/01/2029\n"
        "2024-05-02 08:00:05 INFO  Comunicação com a SEFAZ estabelecida\n"
        "2024-05-02 08:15:42 AVISO Tentativa de comunicação sem resposta; nova tentativa em 30 s\n"
        "2024-05-02 08:16:12 INFO  Transmissão do lote 000123 concluída\n");
}

QJsonObject answer(const QJsonObject &request)
{
    // Matching is exact and case-sensitive. A "Code" that is not a string becomes empty here and
    // falls through to the last branch, where text() still shows it: a numeric 5 is reported as
    // "5".
    const QString code = request.value(kCode).toString();
    QString result;
    if (code == QLatin1String("AtivarSAT")) {
        result = ativarSat(request);
    } else if (code == QLatin1String("ConsultarSAT")) {
        // Like most branches, this one does not look at the activation code; only AtivarSAT, the
        // two status commands and ExtrairLogs refuse a request without it.
        result = payload(request, "08000", QStringLiteral("SAT em operação"));
    } else if (code == QLatin1String("ConsultarNumeroSessao")) {
        // The module repeats the answer of the session asked for; the simulator
        // keeps no history, so it answers as if that had been a ConsultarSAT.
        result = payload(request, "08000", QStringLiteral("SAT em operação"));
    } else if (code == QLatin1String("ConsultarStatusOperacional")
               || code == QLatin1String("ConsultarStatusOperacionalORV")) {
        result = statusOperacional(request);
    } else if (code == QLatin1String("ExtrairLogs")) {
        result = extrairLogs(request);
    } else if (code == QLatin1String("ComunicarCertificadoICPBRASIL")) {
        result = payload(request, "05000", QStringLiteral("Certificado transmitido com sucesso"));
    } else if (code == QLatin1String("EnviarDadosVenda")) {
        // The sale data in the request is not read; the document returned is the fixed sample with
        // its total of 10.00.
        result = documentAnswer(request, "06000", QStringLiteral("Emitido com sucesso + conteúdo notas."));
    } else if (code == QLatin1String("CancelarUltimaVenda")) {
        result = documentAnswer(request, "07000",
                                QStringLiteral("Cupom cancelado com sucesso + conteúdo CF-e-SAT cancelado."));
    } else if (code == QLatin1String("TesteFimAFim")) {
        // Does not use documentAnswer() because its fields differ: after the XML and the time come
        // the document number and then the key.
        const QString key = documentKey();
        result = payload(request, "09000", QStringLiteral("Emitido com sucesso"),
                         {documentBase64(key), now(), QStringLiteral("000123"), key});
    } else if (code == QLatin1String("ConfigurarInterfaceDeRede")
               || code == QLatin1String("ConfigurarInterfaceDeRedeORV")) {
        result = payload(request, "12000", QStringLiteral("Rede Configurada"));
    } else if (code == QLatin1String("AssociarAssinatura")) {
        result = payload(request, "13000", QStringLiteral("Assinatura do AC Registrada"));
    } else if (code == QLatin1String("AtualizarSoftwareSAT")) {
        result = payload(request, "14000", QStringLiteral("Software Atualizado com Sucesso"));
    } else if (code == QLatin1String("BloquearSAT")) {
        result = payload(request, "16000", QStringLiteral("Equipamento SAT bloqueado com sucesso."));
    } else if (code == QLatin1String("DesbloquearSAT")) {
        result = payload(request, "17000", QStringLiteral("Equipamento SAT desbloqueado com sucesso."));
    } else if (code == QLatin1String("TrocarCodigoDeAtivacao")) {
        result = payload(request, "18000", QStringLiteral("Código de ativação alterado com sucesso."));
    } else if (code == QLatin1String("EnviarStatusAC")) {
        // A module-specific command outside the SAT function numbering; 19 is the next free prefix.
        result = payload(request, "19000", QStringLiteral("Status do AC recebido"));
    } else {
        // Anything else (no "Code", a misspelt or differently cased one) gets the
        // head of a failed command with return code 99999 and says which code it
        // did not know, so that a caller sees at once what went wrong.
        result = payload(request, "99999",
                         QStringLiteral("Comando desconhecido: \"%1\"").arg(text(request.value(kCode))));
    }

    // Echoed with its original JSON type, so a numeric code comes back as a number.
    QJsonValue echoed = request.value(kCode);
    // An undefined value would leave "Code" out of the object altogether; the empty string keeps
    // the key present in each answer.
    if (echoed.isUndefined())
        echoed = QString();
    return QJsonObject{{kCode, echoed}, {QStringLiteral("Payload"), result}};
}

} // namespace FiscalAnswers
