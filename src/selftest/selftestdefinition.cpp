/*
 * Holds the fixed table of self-test items and the rules that build their requests and judge their
 * answers. The page's list is filtered from the table, while the select-all order and the
 * read-only codes are lists of their own, so a new item has to be entered in each list it belongs
 * to. The interface mark from isOk() is the first input of both mark() and failed(), which add the
 * decoded outcome to it.
 */
#include "selftest/selftestdefinition.h"

#include <algorithm>

namespace SelfTestDefinition {

namespace {

Item probe(const char *label, const char *code)
{
    return Item{QLatin1String(code), QString::fromUtf8(label), 1, true};
}

Item command(int column, const char *code)
{
    // A command has no separate label: its code is also what the page shows.
    return Item{QLatin1String(code), QLatin1String(code), column, false};
}

} // namespace

const QVector<Item> &items()
{
    // Built on the first call and constant afterwards, so references and the pointers find() hands
    // out stay valid for the life of the program.
    static const QVector<Item> all = {
        probe("Servidor Dazir VL (Porta 443)", "ServiceDazirVL"),
        probe("Servidor NTP (Porta 123)", "ServiceNTP"),
        probe("Servidor API Integrador (Porta 80)", "ServiceAPII"),
        probe("Servidor BLOB (Porta 80)", "ServiceBLOB"),
        command(2, "AtivarSAT"),
        command(2, "EnviarDadosVenda"),
        command(2, "CancelarUltimaVenda"),
        command(2, "ConsultarSAT"),
        command(2, "TesteFimAFim"),
        command(2, "ConsultarStatusOperacionalORV"),
        command(2, "ConsultarNumeroSessao"),
        command(3, "ConfigurarInterfaceDeRedeORV"),
        command(3, "AssociarAssinatura"),
        command(3, "AtualizarSoftwareSAT"),
        command(3, "ExtrairLogs"),
        command(3, "BloquearSAT"),
        command(3, "DesbloquearSAT"),
        command(3, "TrocarCodigoDeAtivacao"),
        command(3, "EnviarStatusAC"),
        // the status query the page offers only in its ORV form
        command(0, "ConsultarStatusOperacional"),
    };
    return all;
}

const Item *find(const QString &code)
{
    const QVector<Item> &all = items();
    const auto it = std::find_if(all.cbegin(), all.cend(), [&](const Item &item) { return item.code == code; });
    return it == all.cend() ? nullptr : &*it;
}

const QStringList &selectAllOrder()
{
    // Not the page order: the fifteen commands come first and the probes last, the NTP one leading
    // them.
    static const QStringList order = {
        QStringLiteral("AtivarSAT"), QStringLiteral("EnviarDadosVenda"),
        QStringLiteral("CancelarUltimaVenda"), QStringLiteral("ConsultarSAT"),
        QStringLiteral("TesteFimAFim"), QStringLiteral("ConsultarStatusOperacionalORV"),
        QStringLiteral("ConsultarNumeroSessao"), QStringLiteral("ConfigurarInterfaceDeRedeORV"),
        QStringLiteral("AssociarAssinatura"), QStringLiteral("AtualizarSoftwareSAT"),
        QStringLiteral("ExtrairLogs"), QStringLiteral("BloquearSAT"),
        QStringLiteral("DesbloquearSAT"), QStringLiteral("TrocarCodigoDeAtivacao"),
        QStringLiteral("EnviarStatusAC"), QStringLiteral("ServiceNTP"),
        QStringLiteral("ServiceDazirVL"), QStringLiteral("ServiceAPII"),
        QStringLiteral("ServiceBLOB"),
    };
    return order;
}

QVector<Item> pageItems()
{
    QVector<Item> page;
    for (const Item &item : items()) {
        // Drops the entries with column 0, which leaves 19 of the table's 20.
        if (item.column > 0)
            page.append(item);
    }
    return page;
}

QStringList readOnlyCodes()
{
    // queries and log extraction read the module; the probes never reach it
    return {QStringLiteral("ConsultarSAT"), QStringLiteral("ConsultarStatusOperacional"),
            QStringLiteral("ConsultarStatusOperacionalORV"), QStringLiteral("ConsultarNumeroSessao"),
            QStringLiteral("ExtrairLogs"), QStringLiteral("ServiceNTP"), QStringLiteral("ServiceDazirVL"),
            QStringLiteral("ServiceAPII"), QStringLiteral("ServiceBLOB")};
}

QJsonObject request(const QString &code, const QString &activationCode)
{
    QJsonObject request{{QStringLiteral("Code"), code}};
    const bool statusQuery = code == QLatin1String("ConsultarStatusOperacional")
                             || code == QLatin1String("ConsultarStatusOperacionalORV");
    // For any other item a given activation code is ignored, so callers may pass it along with
    // every code.
    if (statusQuery && !activationCode.isEmpty())
        request.insert(QStringLiteral("CodAtivacao"), activationCode);
    return request;
}

bool isOk(const QJsonObject &result)
{
    const QJsonValue code = result.value(QLatin1String("code"));
    const QJsonValue payload = result.value(QLatin1String("payload"));
    // The type is tested first because nothing may convert: the number 1 fails the answer, the
    // text "1" does not. An empty object passes both tests and counts as answered.
    const bool codeIsOne = code.isDouble() && code.toDouble() == 1.0;
    const bool payloadIsEmpty = payload.isString() && payload.toString().isEmpty();
    return !codeIsOne && !payloadIsEmpty;
}

QString mark(bool ok, const QJsonObject &outcome)
{
    // The order of these tests decides the mark. A driver answer with a return code is OK before
    // the verdict is looked at, so a command the module refused can be marked OK here and still
    // count in failed().
    if (!ok)
        return QStringLiteral("NOK");
    const QString kind = outcome.value(QLatin1String("kind")).toString();
    const QString verdict = outcome.value(QLatin1String("verdict")).toString();
    // The module answered with its return string: the interface works,
    // whatever the module made of the command.
    if (kind == QLatin1String("driver") && !outcome.value(QLatin1String("returnCode")).toString().isEmpty())
        return QStringLiteral("OK");
    if (verdict == QLatin1String("failure"))
        return QStringLiteral("NOK");
    if (kind == QLatin1String("probe") && verdict == QLatin1String("ok"))
        return QStringLiteral("OK");
    // Anything else answered, but not as it should have: never green.
    return QStringLiteral("ALERTA");
}

bool failed(bool ok, const QJsonObject &outcome)
{
    // A warning does not fail an item, nor does a missing verdict, which reads as an empty text.
    return !ok || outcome.value(QLatin1String("verdict")).toString() == QLatin1String("failure");
}

} // namespace SelfTestDefinition
