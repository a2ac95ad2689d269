// The module's five-digit return codes: the first two digits name the
// function, the last three the outcome.

#include "decoder/decoder_p.h"

#include <QHash>

namespace DecoderDetail {

namespace {

// One row of the table below. Both members point at string literals, which live as long as the
// program, so nothing here owns or frees memory and no QString is built until the first lookup.
struct Meaning
{
    const char *code;
    const char *text;
};

// The usual meanings of the SAT return codes, for when the module's
// own message is empty or terse.
const Meaning kMeanings[] = {
    {"04000", "Módulo ativado"},
    {"04001", "Código de ativação inválido"},
    {"04002", "A SEFAZ não reconhece este módulo (o CNPJ do contribuinte não confere)"},
    {"04003", "Módulo já ativado"},
    {"04004", "Módulo com uso cessado"},
    {"04005", "Falha na comunicação com a SEFAZ"},
    {"04006", "Pedido de certificado ICP-Brasil (CSR) gerado; a ativação continua com o certificado"},
    {"04007", "Não foi possível gerar o pedido de certificado (CSR)"},
    {"05000", "Certificado aceito"},
    {"05002", "Certificado inválido"},
    {"06000", "Venda emitida"},
    {"06002", "Módulo não ativado"},
    {"06003", "Módulo não vinculado ao aplicativo comercial (AC)"},
    {"06004", "A vinculação do aplicativo comercial não confere"},
    {"06006", "Módulo bloqueado pelo contribuinte"},
    {"06007", "Módulo bloqueado pela SEFAZ"},
    {"06008", "Módulo bloqueado por falta de comunicação"},
    {"06009", "Módulo bloqueado: código de ativação incorreto"},
    {"06010", "O documento não passou na validação"},
    {"07000", "Venda cancelada"},
    {"07002", "Documento inválido"},
    {"08000", "Módulo em operação"},
    {"09000", "Teste fim a fim emitido"},
    {"09002", "Módulo não ativado"},
    {"10000", "Status operacional respondido"},
    {"11003", "A sessão consultada não existe"},
    {"12000", "Rede configurada"},
    {"12002", "Dados fora do formato esperado"},
    {"12003", "Falha na comunicação de rede"},
    {"13000", "Assinatura do aplicativo comercial registrada"},
    {"13002", "Falha na comunicação com a SEFAZ"},
    {"13003", "Assinatura fora do formato esperado"},
    {"13004", "O CNPJ da software house ou do contribuinte não confere com a assinatura"},
    {"14000", "Software atualizado"},
    {"14002", "Atualização em andamento"},
    {"14003", "Falha na atualização"},
    {"14004", "Arquivo de atualização inválido"},
    {"15000", "Transferência do log concluída"},
    {"15002", "Transferência em andamento"},
    {"16000", "Módulo bloqueado"},
    {"16002", "Módulo já bloqueado"},
    {"16003", "Falha na comunicação com a SEFAZ"},
    {"17000", "Módulo desbloqueado"},
    {"17002", "Módulo bloqueado pelo contribuinte"},
    {"17003", "Módulo bloqueado pela SEFAZ"},
    {"17004", "Módulo já desbloqueado"},
    {"18000", "Código de ativação alterado"},
    {"18002", "Código de ativação de emergência incorreto"},
};

// Turns kMeanings into a hash keyed by the full five-digit code. The reference stays valid between
// calls because the table is a function-local static, and it is const, so callers can only read
// it.
const QHash<QString, QString> &meanings()
{
    // The lambda runs once, on the first call; C++ guarantees that this initialisation happens
    // only once even if several threads arrive together.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        // Codes are plain ASCII, so Latin-1 is enough for the keys, but the texts carry accents
        // and must be decoded as UTF-8 or they would come out garbled. insert() replaces an
        // existing key, so if a code were listed twice the later row would win.
        for (const Meaning &m : kMeanings)
            t.insert(QLatin1String(m.code), QString::fromUtf8(m.text));
        return t;
    }();
    return table;
}

// Refusals that leave nothing broken: the thing asked for is already so, or under way.
bool isBenign(const QString &code)
{
    // Full codes are listed because the last three digits mean different things per function:
    // 16002 is "already blocked", while 05002 is an invalid certificate and must stay a refusal.
    static const char *const benign[] = {"04003", "14002", "15002", "16002", "17004"};
    for (const char *b : benign) {
        if (code == QLatin1String(b))
            return true;
    }
    return false;
}

} // namespace

// Sorts a return code into one of four outcomes, mostly by its last three digits, so a function
// whose codes are not in kMeanings is still classified. For example 06000 gives Success, 06098
// Busy, 16002 Benign and 06010 Refused.
Outcome outcomeOf(const QString &returnCode)
{
    // right(3) returns the whole string when it is shorter than three characters, so an empty code
    // matches nothing below and ends as Refused.
    const QString outcome = returnCode.right(3);
    // 04006: the module made its certificate request; activation goes on from there
    if (outcome == QLatin1String("000") || returnCode == QLatin1String("04006"))
        return Outcome::Success;
    // Busy is shared by all functions, so the suffix alone decides: 06098 and 10098 both land
    // here.
    if (outcome == QLatin1String("098"))
        return Outcome::Busy;
    if (isBenign(returnCode))
        return Outcome::Benign;
    // The default is the cautious one: a code nobody listed, such as 07003, counts as a refusal
    // and not as a success.
    return Outcome::Refused;
}

// Finds a text for the code in two steps: first the exact entry in the table, then a general text
// for the suffixes that mean the same for every function. The result is never empty.
QString meaningOf(const QString &returnCode)
{
    // value() gives an empty string for a missing key, which is how a miss is detected; a row with
    // an empty text would therefore be treated as missing.
    const QString known = meanings().value(returnCode);
    if (!known.isEmpty())
        return known;
    // Reached only by codes absent from the table. 11000 has no row and becomes "Sucesso", and
    // 06001 gets the general activation code text, whereas 04000 has already returned its own.
    const QString outcome = returnCode.right(3);
    if (outcome == QLatin1String("000"))
        return QStringLiteral("Sucesso");
    if (outcome == QLatin1String("001"))
        return QStringLiteral("Código de ativação inválido");
    if (outcome == QLatin1String("098"))
        return QStringLiteral("Módulo ocupado; tente de novo em instantes");
    if (outcome == QLatin1String("099"))
        return QStringLiteral("Erro desconhecido no módulo");
    return QStringLiteral("Código sem significado conhecido");
}

// Suggests a next step to the user. The conditions do not overlap, so their order does not affect
// the result; a new condition that shares a code with an earlier one would have to come before it.
QString adviceFor(const QString &returnCode)
{
    // The suffix covers failures common to all functions, such as 04001 or 08001; 06009 and 18002
    // also concern the activation code but end differently, so they are matched in full.
    const QString outcome = returnCode.right(3);
    if (outcome == QLatin1String("001") || returnCode == QLatin1String("06009")
        || returnCode == QLatin1String("18002"))
        return QStringLiteral("Confira o código de ativação guardado nas configurações do ORV-Tools; "
                              "ele deve ser o mesmo definido na ativação do módulo.");
    if (outcome == QLatin1String("098"))
        return QStringLiteral("O módulo está ocupado com outra operação. Aguarde alguns segundos e repita o comando.");
    if (outcome == QLatin1String("099"))
        return QStringLiteral("Erro interno do módulo. Repita o comando; se persistir, extraia os logs do módulo "
                              "(Extrair Logs) e consulte o log do serviço HTTPS.");
    if (returnCode == QLatin1String("04002") || returnCode == QLatin1String("13004"))
        return QStringLiteral("Confira o CNPJ do contribuinte nas configurações do ORV-Tools.");
    // 06008 is a block too, but its cause is lost communication, so it gets the network advice and
    // not the one for blocked modules.
    if (returnCode == QLatin1String("04005") || returnCode == QLatin1String("13002")
        || returnCode == QLatin1String("16003") || returnCode == QLatin1String("12003")
        || returnCode == QLatin1String("06008"))
        return QStringLiteral("Verifique a rede do módulo (cabo, IP, gateway, DNS) e o acesso dele à internet.");
    if (returnCode == QLatin1String("06006") || returnCode == QLatin1String("06007")
        || returnCode == QLatin1String("17002") || returnCode == QLatin1String("17003"))
        return QStringLiteral("O módulo está bloqueado; consulte o status operacional para ver por quem.");
    if (returnCode == QLatin1String("06002") || returnCode == QLatin1String("09002"))
        return QStringLiteral("Ative o módulo antes deste comando (Ativar ORV).");
    if (returnCode == QLatin1String("11003"))
        return QStringLiteral("Nenhum comando foi recebido pelo módulo com esse número de sessão.");
    // Empty means there is no advice to show, which covers successes such as 06000 as well as
    // refusals with no specific hint, such as 06010.
    return QString();
}

// Gives the two digits that a reply to this command should start with: EnviarDadosVenda yields
// "06", which fits 06000 but not 07000.
QString expectedPrefix(const QString &command)
{
    // The names are matched exactly, including case. The variants ending in ORV share the prefix
    // of the plain command, so both forms need their own entry.
    static const QHash<QString, QString> prefixes{
        {QStringLiteral("AtivarSAT"), QStringLiteral("04")},
        {QStringLiteral("ComunicarCertificadoICPBRASIL"), QStringLiteral("05")},
        {QStringLiteral("EnviarDadosVenda"), QStringLiteral("06")},
        {QStringLiteral("CancelarUltimaVenda"), QStringLiteral("07")},
        {QStringLiteral("ConsultarSAT"), QStringLiteral("08")},
        {QStringLiteral("TesteFimAFim"), QStringLiteral("09")},
        {QStringLiteral("ConsultarStatusOperacional"), QStringLiteral("10")},
        {QStringLiteral("ConsultarStatusOperacionalORV"), QStringLiteral("10")},
        {QStringLiteral("ConfigurarInterfaceDeRede"), QStringLiteral("12")},
        {QStringLiteral("ConfigurarInterfaceDeRedeORV"), QStringLiteral("12")},
        {QStringLiteral("AssociarAssinatura"), QStringLiteral("13")},
        {QStringLiteral("AtualizarSoftwareSAT"), QStringLiteral("14")},
        {QStringLiteral("ExtrairLogs"), QStringLiteral("15")},
        {QStringLiteral("BloquearSAT"), QStringLiteral("16")},
        {QStringLiteral("DesbloquearSAT"), QStringLiteral("17")},
        {QStringLiteral("TrocarCodigoDeAtivacao"), QStringLiteral("18")},
    };
    // An unlisted command yields an empty string, meaning no prefix is known. Test for that before
    // comparing, since every string starts with an empty one.
    return prefixes.value(command);
}

// Takes only the first two digits of a return code, in the form expectedPrefix() returns them:
// "06" gives "venda", but the full "06000" finds nothing.
QString functionName(const QString &prefix)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("04"), QStringLiteral("ativação")},
        {QStringLiteral("05"), QStringLiteral("certificado")},
        {QStringLiteral("06"), QStringLiteral("venda")},
        {QStringLiteral("07"), QStringLiteral("cancelamento")},
        {QStringLiteral("08"), QStringLiteral("consulta")},
        {QStringLiteral("09"), QStringLiteral("teste fim a fim")},
        {QStringLiteral("10"), QStringLiteral("status operacional")},
        {QStringLiteral("11"), QStringLiteral("consulta de sessão")},
        {QStringLiteral("12"), QStringLiteral("configuração de rede")},
        {QStringLiteral("13"), QStringLiteral("assinatura")},
        {QStringLiteral("14"), QStringLiteral("atualização de software")},
        {QStringLiteral("15"), QStringLiteral("logs")},
        {QStringLiteral("16"), QStringLiteral("bloqueio")},
        {QStringLiteral("17"), QStringLiteral("desbloqueio")},
        {QStringLiteral("18"), QStringLiteral("troca do código de ativação")},
    };
    // An unknown prefix gives an empty string, so a caller putting the name into a sentence has to
    // handle that case.
    return names.value(prefix);
}

} // namespace DecoderDetail
