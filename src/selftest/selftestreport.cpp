/*
 * Turns a self-test run, finished or interrupted, into a report and renders it as JSON, text or
 * Prometheus metrics. build() takes a snapshot of the run, toJson() assembles the whole object and
 * hides the secrets in one last pass, and toText() reads nothing but that JSON, so it inherits the
 * hiding. toPrometheus() works on the report's lines directly and therefore has to pass the run's
 * texts through Hidden itself. render() picks the form and write() stores the bytes.
 */
#include "selftest/selftestreport.h"

#include "selftest/selftestdefinition.h"
#include "selftest/selftestoutcome.h"

#include "config/safefile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QTextStream>

#include <cmath>
#include <utility>

namespace SelfTestReport {

namespace {

const QString kHidden = QStringLiteral("[oculto]");
// Shorter texts would be found inside unrelated words and figures.
constexpr int kShortestSecret = 4;
// A field longer than this (a log, a document) is cut in the text form.
constexpr int kLongestTextValue = 160;

QString stamp(const QDateTime &time)
{
    // An invalid time becomes an empty text, which orNull() then turns into a JSON null.
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QJsonValue orNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QString hide(QString text, const QStringList &secrets)
{
    // Matches are case-sensitive and replaced wherever they occur, inside longer words too. That
    // is why build() lets no text under kShortestSecret characters into the list.
    for (const QString &secret : secrets)
        text.replace(secret, kHidden);
    return text;
}

// Declared ahead because the object and value overloads call each other to walk nested JSON.
QJsonValue hide(const QJsonValue &value, const QStringList &secrets);

QJsonObject hide(const QJsonObject &object, const QStringList &secrets)
{
    QJsonObject clean;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // This key is dropped with its value at every depth, even when the value is not among the
        // listed secrets.
        if (it.key() == QLatin1String("CodAtivacao"))
            continue;
        // Keys are searched as well as values. Should two keys become equal through the hiding,
        // the later one replaces the earlier.
        clean.insert(hide(it.key(), secrets), hide(it.value(), secrets));
    }
    return clean;
}

QJsonValue hide(const QJsonValue &value, const QStringList &secrets)
{
    if (value.isString())
        return hide(value.toString(), secrets);
    if (value.isObject())
        return hide(value.toObject(), secrets);
    if (value.isArray()) {
        QJsonArray clean;
        for (const QJsonValue &element : value.toArray())
            clean.append(hide(element, secrets));
        return clean;
    }
    // Numbers, booleans and null come back unchanged.
    return value;
}


QJsonObject itemJson(const SelfTestLine &line)
{
    // A code that is not in the table still gets an entry: the code serves as its label and it
    // counts as no probe.
    const SelfTestDefinition::Item *definition = SelfTestDefinition::find(line.code);
    const bool answered = line.state == SelfTestLine::State::Answered;
    // These keys are present for each line, with null where only an answer could fill them, so a
    // reader can tell "not answered" from "NOK". The outcome and the result are added for answered
    // lines only.
    QJsonObject item{
        {QStringLiteral("code"), line.code},
        {QStringLiteral("label"), definition ? definition->label : line.code},
        {QStringLiteral("probe"), definition && definition->probe},
        {QStringLiteral("state"), SelfTestLine::stateName(line.state)},
        {QStringLiteral("status"), answered ? QJsonValue(line.ok ? QStringLiteral("OK") : QStringLiteral("NOK"))
                                            : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("mark"), answered ? QJsonValue(line.mark) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("signal"), answered ? QJsonValue(line.completed ? QStringLiteral("completed")
                                                                        : QStringLiteral("error"))
                                            : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("session"), line.session},
        {QStringLiteral("sentAt"), orNull(stamp(line.sentAt))},
        {QStringLiteral("durationMs"), answered ? QJsonValue(line.durationMs) : QJsonValue(QJsonValue::Null)},
    };
    if (!answered)
        return item;
    // The raw result is kept once, beside the outcome; a CSR or a log
    // already stands in it.
    QJsonObject outcome = line.outcome;
    outcome.remove(QStringLiteral("raw"));
    outcome.remove(QStringLiteral("attachment"));
    // Computed from the line's own outcome and stored, so that the text form can print it without
    // decoding anything again.
    outcome.insert(QStringLiteral("summary"), SelfTestOutcome::summary(line.outcome));
    item.insert(QStringLiteral("outcome"), outcome);
    if (!line.details.isEmpty())
        item.insert(QStringLiteral("details"), line.details);
    item.insert(QStringLiteral("result"), line.result);
    return item;
}

// ---- text ----------------------------------------------------------------

QString seconds(double ms)
{
    // One decimal with a decimal comma: 1260 ms reads "1,3 s".
    return QString::number(ms / 1000.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" s");
}

QString localStamp(const QString &iso)
{
    // Parses the text stamp() wrote. The result is shown in UTC whatever the machine's time zone;
    // a null or unreadable time becomes a dash.
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")) : QStringLiteral("—");
}

QString oneLine(QString text)
{
    // The pair goes first, otherwise a CR LF would leave two blanks instead of one.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// A field's value; a long one (a log, a document) only begins here.
QString fieldValue(const QString &value)
{
    const QString text = oneLine(value);
    // The length is measured after the line breaks are replaced: 160 characters are shown whole,
    // while 161 are cut to 160 and followed by the count 161.
    if (text.size() <= kLongestTextValue)
        return text;
    return text.left(kLongestTextValue)
           + QStringLiteral("… (%1 caracteres; completo no relatório JSON)").arg(text.size());
}

QString levelWord(const QString &level)
{
    // Any level other than "ok" and "warning", a missing one included, reads as a failure.
    if (level == QLatin1String("ok"))
        return QStringLiteral("OK");
    if (level == QLatin1String("warning"))
        return QStringLiteral("ALERTA");
    return QStringLiteral("FALHA");
}

// ---- metrics -------------------------------------------------------------

QString number(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    // Whole numbers are written in full, since twelve significant digits would round longer ones
    // or give them an exponent. The bound keeps the conversion to qint64 well in range. 1700000000
    // stays as it is, and 0.25 takes the line below.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 12);
}

QString labelValue(QString text)
{
    // Backslashes have to be doubled first. Done last, this would also double those the quote and
    // newline steps add: a"b would end as a\\"b, with its quote no longer escaped.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return text;
}

// A family is written only once it has a sample: an empty one says nothing.
class Metrics
{
public:
    void family(const char *name, const char *help)
    {
        // Only kept for now. The first sample() with a finite value writes it out, and a further
        // family() call before that replaces it without a trace.
        m_header = QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n").arg(QLatin1String(name), QLatin1String(help));
    }
    void sample(const char *name, double value, const QString &labels = QString())
    {
        // A collector would take NaN or an infinity for a measurement; none is one.
        if (!std::isfinite(value))
            return;
        // exchange() hands over the pending header and empties it, so it precedes the first sample
        // of the family and none of the later ones.
        m_text += std::exchange(m_header, QString()) + QLatin1String(name);
        if (!labels.isEmpty())
            m_text += QLatin1Char('{') + labels + QLatin1Char('}');
        m_text += QLatin1Char(' ') + number(value) + QLatin1Char('\n');
    }
    QString text() const { return m_text; }

private:
    // The header still waiting for a sample; empty once written.
    QString m_header;
    QString m_text;
};

QString label(const char *name, const QString &value)
{
    return QLatin1String(name) + QStringLiteral("=\"") + labelValue(value) + QLatin1Char('"');
}

QJsonObject verdictOf(const QJsonObject &outcome, const QString &key)
{
    // The first verdict with this key wins. Without one the empty object makes a later value()
    // undefined, so the callers' isDouble() test fails and the metric is left out.
    for (const QJsonValue &v : outcome.value(QLatin1String("verdicts")).toArray()) {
        if (v.toObject().value(QLatin1String("key")).toString() == key)
            return v.toObject();
    }
    return QJsonObject();
}

QJsonObject fieldOf(const QJsonObject &outcome, const QString &key)
{
    for (const QJsonValue &f : outcome.value(QLatin1String("fields")).toArray()) {
        if (f.toObject().value(QLatin1String("key")).toString() == key)
            return f.toObject();
    }
    return QJsonObject();
}

bool isProbe(const QString &code)
{
    const SelfTestDefinition::Item *definition = SelfTestDefinition::find(code);
    // A code unknown to the table counts as a command, not as a probe.
    return definition && definition->probe;
}

// "ok", "warning" or "failure": what the decoder made of the item's answer.
QString verdictLevel(const SelfTestLine &line)
{
    return line.outcome.value(QLatin1String("verdict")).toString();
}

bool isStatus(const QString &code)
{
    return code == QLatin1String("ConsultarStatusOperacional") || code == QLatin1String("ConsultarStatusOperacionalORV");
}

// A field's text when the decoder read it as valid.
QString readField(const QJsonObject &outcome, const QString &key)
{
    // An absent or malformed field gives the same empty text as no field at all, and the callers'
    // format checks then leave its metric out.
    const QJsonObject f = fieldOf(outcome, key);
    return f.value(QLatin1String("state")).toString() == QLatin1String("ok") ? f.value(QLatin1String("value")).toString()
                                                                             : QString();
}

QString plainUpper(QString text)
{
    // Upper case comes first so that one replacement covers both forms of the accented letter:
    // "Médio" and "MÉDIO" both become "MEDIO".
    text = text.trimmed().toUpper();
    text.replace(QChar(0x00C9), QLatin1Char('E')); // É
    return text;
}

} // namespace

qint64 Report::durationMs() const
{
    // A negative result means unknown. Besides the -1 for a missing time this covers an end before
    // the start, as after the clock was set back; toJson() then writes null and runMetrics() omits
    // the figure.
    return startedAt.isValid() && endedAt.isValid() ? startedAt.msecsTo(endedAt) : -1;
}

Report build(const SelfTestRun &run, const SelfTestReportInfo &info)
{
    Report report;
    report.host = info.host.isEmpty() ? QSysInfo::machineHostName() : info.host;
    report.program = info.program;
    report.version = info.version;
    report.configFile = info.configFile;
    report.startedAt = run.startedAt();
    report.endedAt = run.endedAt();
    // False for an interrupted run, whose lines may still be waiting or sent; the text form then
    // adds how many have no result.
    report.complete = run.isFinished();
    report.lines = run.lines();
    for (const QString &secret : info.secrets) {
        // Shorter entries are dropped here, so the hiding functions need no length check of their
        // own, not even for an empty text.
        if (secret.size() >= kShortestSecret)
            report.secrets.append(secret);
    }
    return report;
}

QJsonObject toJson(const Report &report)
{
    QJsonArray items;
    int ok = 0;
    int nok = 0;
    // All three marks start at zero so that each key is present even when no line earned it.
    QJsonObject marks{{QStringLiteral("OK"), 0}, {QStringLiteral("ALERTA"), 0}, {QStringLiteral("NOK"), 0}};
    for (const SelfTestLine &line : report.lines) {
        items.append(itemJson(line));
        if (line.state == SelfTestLine::State::Answered) {
            // Two separate tallies: ok and nok follow the interface mark, marks follows the mark
            // meant for people. A line with ok set and the mark ALERTA raises "ok" and "ALERTA" by
            // one each. What neither ok nor nok counted is unanswered: 19 items with 12 ok and 3
            // nok leave 4.
            ++(line.ok ? ok : nok);
            marks.insert(line.mark, marks.value(line.mark).toInt() + 1);
        }
    }
    const qint64 durationMs = report.durationMs();
    const int size = report.lines.size();
    const QJsonObject json{
        {QStringLiteral("format"), QStringLiteral("orv-tools-selftest")},
        {QStringLiteral("formatVersion"), kFormatVersion},
        {QStringLiteral("host"), report.host},
        {QStringLiteral("program"), report.program},
        {QStringLiteral("version"), report.version},
        {QStringLiteral("configFile"), orNull(report.configFile)},
        {QStringLiteral("startedAt"), orNull(stamp(report.startedAt))},
        {QStringLiteral("endedAt"), orNull(stamp(report.endedAt))},
        {QStringLiteral("durationMs"), durationMs >= 0 ? QJsonValue(durationMs) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("complete"), report.complete},
        {QStringLiteral("summary"), QJsonObject{{QStringLiteral("items"), size},
                                                {QStringLiteral("ok"), ok},
                                                {QStringLiteral("nok"), nok},
                                                {QStringLiteral("unanswered"), size - ok - nok},
                                                {QStringLiteral("marks"), marks}}},
        {QStringLiteral("items"), items},
    };
    // Hiding comes last, over the finished object, so it also reaches the host, the configuration
    // path and the item texts. Anything added to the report has to go in above this line.
    return hide(json, report.secrets);
}

QByteArray render(const Report &report, Format format)
{
    // There is no default branch, so a compiler that checks enum switches can point out a Format
    // added without a case. Text leaves the switch and is made from the JSON with its secrets
    // already hidden.
    switch (format) {
    case Format::Json:
        return QJsonDocument(toJson(report)).toJson(QJsonDocument::Indented);
    case Format::Prometheus:
        return toPrometheus(report).toUtf8();
    case Format::Text:
        break;
    }
    return toText(toJson(report)).toUtf8();
}

QString toText(const QJsonObject &report)
{
    QString text;
    QTextStream out(&text);
    const QJsonObject summary = report.value(QLatin1String("summary")).toObject();
    const QJsonObject marks = summary.value(QLatin1String("marks")).toObject();
    const QString configFile = report.value(QLatin1String("configFile")).toString();
    const QJsonValue durationMs = report.value(QLatin1String("durationMs"));

    out << QStringLiteral("Autoteste de interface — ORV-Tools\n")
        << QStringLiteral("Máquina:       ") << report.value(QLatin1String("host")).toString() << '\n'
        << "Programa:      " << report.value(QLatin1String("program")).toString() << ' '
        << report.value(QLatin1String("version")).toString() << '\n'
        << QStringLiteral("Configuração:  ") << (configFile.isEmpty() ? QStringLiteral("(nenhum arquivo encontrado)") : configFile)
        << '\n'
        << QStringLiteral("Início:        ") << localStamp(report.value(QLatin1String("startedAt")).toString()) << '\n'
        << "Fim:           " << localStamp(report.value(QLatin1String("endedAt")).toString());
    // An unknown duration is null in the JSON, and the parenthesis is then left out.
    if (durationMs.isDouble())
        out << " (" << seconds(durationMs.toDouble()) << ')';
    out << '\n'
        << "Resultado:     " << marks.value(QLatin1String("OK")).toInt() << " OK, "
        << marks.value(QLatin1String("ALERTA")).toInt() << " ALERTA, " << marks.value(QLatin1String("NOK")).toInt()
        << " NOK de " << summary.value(QLatin1String("items")).toInt()
        << (summary.value(QLatin1String("items")).toInt() == 1 ? " item" : " itens");
    if (!report.value(QLatin1String("complete")).toBool())
        out << " (interrompido: " << summary.value(QLatin1String("unanswered")).toInt() << " sem resultado)";
    out << "\n\n";

    const QString indent = QStringLiteral("     ");
    for (const QJsonValue &value : report.value(QLatin1String("items")).toArray()) {
        const QJsonObject item = value.toObject();
        const QString state = item.value(QLatin1String("state")).toString();
        const QString status = item.value(QLatin1String("mark")).toString();
        const QJsonObject outcome = item.value(QLatin1String("outcome")).toObject();
        // Pads the mark to 7 and the label to 36 characters so the columns line up; longer texts
        // are not cut but push the rest to the right. An unanswered item has a null mark, which
        // reads as empty and shows as "--".
        QString line = (status.isEmpty() ? QStringLiteral("--") : status).leftJustified(7)
                       + item.value(QLatin1String("label")).toString().leftJustified(36) + QLatin1Char(' ');
        if (state == QLatin1String("answered")) {
            line += seconds(item.value(QLatin1String("durationMs")).toDouble()).rightJustified(7) + QStringLiteral("  ")
                    + oneLine(outcome.value(QLatin1String("summary")).toString());
        } else {
            // The blanks fill the place of the duration, which keeps this text in the summary's
            // column.
            line += QStringLiteral("         ")
                    + (state == QLatin1String("sent") ? QStringLiteral("sem resultado (interrompido)")
                                                      : QStringLiteral("não executado"));
        }
        // Trimming removes the padding that would trail when the summary is empty. The line starts
        // with a mark or "--", so nothing shifts to the left.
        out << line.trimmed() << '\n';

        // What to check, where something failed or a probe explains itself:
        // a refusal of a command sent without its parameters needs none.
        const QString explanation = outcome.value(QLatin1String("explanation")).toString();
        if (!explanation.isEmpty()
            && (outcome.value(QLatin1String("kind")).toString() != QLatin1String("driver") || status != QLatin1String("OK")))
            out << indent << oneLine(explanation) << '\n';
        // An unanswered item has no outcome, so this loop and the one over the fields find nothing
        // to print.
        for (const QJsonValue &v : outcome.value(QLatin1String("verdicts")).toArray()) {
            const QJsonObject verdict = v.toObject();
            out << indent << '[' << levelWord(verdict.value(QLatin1String("level")).toString()) << "] "
                << oneLine(verdict.value(QLatin1String("text")).toString()) << '\n';
        }
        // The labelled fields where they tell more than the line: an
        // operational status, and whatever went wrong.
        const bool showFields = !outcome.value(QLatin1String("verdicts")).toArray().isEmpty()
                                || status == QLatin1String("NOK") || status == QLatin1String("ALERTA");
        for (const QJsonValue &f : outcome.value(QLatin1String("fields")).toArray()) {
            if (!showFields)
                break;
            const QJsonObject field = f.toObject();
            const QString fieldState = field.value(QLatin1String("state")).toString();
            out << indent << field.value(QLatin1String("label")).toString() << ": ";
            if (fieldState == QLatin1String("absent"))
                out << QStringLiteral("(ausente)");
            else
                out << fieldValue(field.value(QLatin1String("value")).toString())
                    << (fieldState == QLatin1String("malformed") ? QStringLiteral(" (fora do formato)") : QString());
            out << '\n';
        }
    }
    return text;
}

namespace {

// Texts the metrics take from the run, hidden as the report hides them.
struct Hidden
{
    // Only a reference: the report that owns the list has to outlive this object.
    const QStringList &secrets;
    QString operator()(const QString &text) const { return hide(text, secrets); }
};

// Per answered item: up, verdict, duration, failure, and a module's refusal.
void itemMetrics(Metrics &m, const QVector<const SelfTestLine *> &answered, const Hidden &shown)
{
    const auto codeLabel = [&shown](const SelfTestLine *line) { return label("code", shown(line->code)); };
    // One loop per family instead of one per line, because the Prometheus text format wants all
    // samples of a metric together under its header.
    m.family("orv_selftest_item_up", "1 when the item's interface answered in the last self-test, 0 when not.");
    for (const SelfTestLine *line : answered)
        m.sample("orv_selftest_item_up", line->ok ? 1 : 0, codeLabel(line));
    m.family("orv_selftest_item_verdict",
             "1 for the verdict the last self-test drew from the item's answer (ok, warning, failure), 0 for the others.");
    // Each item gives three samples. A warning yields 0, 1, 0 for ok, warning and failure; an
    // outcome without a verdict yields three zeros.
    for (const SelfTestLine *line : answered) {
        const QString verdict = verdictLevel(*line);
        for (const char *level : {"ok", "warning", "failure"})
            m.sample("orv_selftest_item_verdict", verdict == QLatin1String(level) ? 1 : 0,
                     codeLabel(line) + QLatin1Char(',') + label("verdict", QLatin1String(level)));
    }
    m.family("orv_selftest_item_duration_seconds", "Time from sending the item to its result in the last self-test.");
    for (const SelfTestLine *line : answered)
        m.sample("orv_selftest_item_duration_seconds", double(line->durationMs) / 1000.0, codeLabel(line));
    m.family("orv_selftest_item_failure",
             "1 when the last self-test judged the item's outcome a failure (no answer, an error, a failed verdict).");
    for (const SelfTestLine *line : answered)
        m.sample("orv_selftest_item_failure", verdictLevel(*line) == QLatin1String("failure") ? 1 : 0, codeLabel(line));
    m.family("orv_selftest_item_module_refused",
             "1 when the fiscal module answered the driver command with a refusal (its return code is no success).");
    for (const SelfTestLine *line : answered) {
        // Probes get no sample here, so a run made of probes alone leaves this family out
        // altogether.
        if (!isProbe(line->code))
            m.sample("orv_selftest_item_module_refused",
                     line->outcome.value(QLatin1String("moduleRefused")).toBool() ? 1 : 0, codeLabel(line));
    }
}

// When the run ended and how long it took.
void runMetrics(Metrics &m, const Report &report)
{
    // Without a valid end there is no timestamp, and durationMs() is then negative too, so neither
    // family appears.
    if (report.endedAt.isValid()) {
        m.family("orv_selftest_last_run_timestamp_seconds", "When the last self-test ended, in seconds since the epoch.");
        m.sample("orv_selftest_last_run_timestamp_seconds", double(report.endedAt.toMSecsSinceEpoch()) / 1000.0);
    }
    if (report.durationMs() >= 0) {
        m.family("orv_selftest_run_duration_seconds", "How long the last self-test took.");
        m.sample("orv_selftest_run_duration_seconds", double(report.durationMs()) / 1000.0);
    }
}

// The fiscal module's state, from an operational status.
void moduleMetrics(Metrics &m, const QJsonObject &outcome, const Hidden &shown)
{
    // A missing, malformed or otherwise unreadable date gives an invalid QDate, and no expiry is
    // reported instead of a false one.
    const QDate expires = QDate::fromString(shown(readField(outcome, QStringLiteral("certificateExpires"))),
                                            QStringLiteral("dd/MM/yyyy"));
    if (expires.isValid()) {
        // Valid through its last day, on the module's (local) clock.
        m.family("orv_module_certificate_expiry_timestamp_seconds",
                 "When the fiscal module's certificate stops being valid, in seconds since the epoch.");
        // The midnight that ends the last valid day: a certificate expiring on the 14th gives
        // 00:00 on the 15th, local time.
        m.sample("orv_module_certificate_expiry_timestamp_seconds",
                 double(QDateTime(expires.addDays(1), QTime(0, 0)).toSecsSinceEpoch()));
    }
    const QJsonValue memory = verdictOf(outcome, QStringLiteral("memory")).value(QLatin1String("value"));
    if (memory.isDouble()) {
        m.family("orv_module_memory_used_ratio", "Share of the fiscal module's memory in use.");
        m.sample("orv_module_memory_used_ratio", memory.toDouble());
    }
    const QJsonValue clock = verdictOf(outcome, QStringLiteral("clock")).value(QLatin1String("value"));
    if (clock.isDouble()) {
        m.family("orv_module_clock_offset_seconds",
                 "The fiscal module's clock minus the NTP server's time when it was probed, else minus this machine's.");
        m.sample("orv_module_clock_offset_seconds", clock.toDouble());
    }
    // Only the first character counts, so text after the digit does no harm. An empty field leaves
    // an empty string, which the size test below catches before at(0) is reached.
    const QString state = shown(readField(outcome, QStringLiteral("operationState"))).left(1);
    // Indexed by the state's digit, so the order of the entries is part of the meaning. A further
    // state needs an entry here, the upper digit in the test below and the loop's limit changed
    // together.
    static const char *const states[] = {"unblocked", "blocked_by_tax_authority", "blocked_by_taxpayer",
                                         "blocked_autonomously", "blocked_for_deactivation"};
    if (state.size() == 1 && state.at(0) >= QLatin1Char('0') && state.at(0) <= QLatin1Char('4')) {
        m.family("orv_module_operation_state", "The fiscal module's operation state: 1 for the state it is in.");
        // State '2' gives the samples 0, 0, 1, 0, 0.
        for (int s = 0; s < 5; ++s)
            m.sample("orv_module_operation_state", state.at(0).unicode() - '0' == s ? 1 : 0,
                     label("state", QLatin1String(states[s])));
    }
    const QString lan = plainUpper(shown(readField(outcome, QStringLiteral("lanStatus"))));
    // Any other text leaves the metric out, since a 0 would claim that the module had reported no
    // connection.
    if (lan == QLatin1String("CONECTADO") || lan == QLatin1String("NAO_CONECTADO")) {
        m.family("orv_module_lan_connected", "1 when the fiscal module reports its network (LAN) connected.");
        m.sample("orv_module_lan_connected", lan == QLatin1String("CONECTADO") ? 1 : 0);
    }
    const QString battery = plainUpper(shown(readField(outcome, QStringLiteral("battery"))));
    // The module's word after plainUpper(), thus without the accent on its E, and the label value
    // it is exported as.
    static const char *const levels[][2] = {{"ALTO", "high"}, {"MEDIO", "medium"}, {"BAIXO", "low"}};
    // Checked before anything is written: an unknown word would otherwise come out as three zeros,
    // which looks like a reading.
    bool knownLevel = false;
    for (const auto &level : levels)
        knownLevel = knownLevel || battery == QLatin1String(level[0]);
    if (knownLevel) {
        m.family("orv_module_battery_level", "The fiscal module's battery level: 1 for the level it reports.");
        for (const auto &level : levels)
            m.sample("orv_module_battery_level", battery == QLatin1String(level[0]) ? 1 : 0,
                     label("level", QLatin1String(level[1])));
    }
}

// The NTP probe's own figures.
void ntpMetrics(Metrics &m, const QVector<const SelfTestLine *> &answered)
{
    for (const SelfTestLine *line : answered) {
        if (line->code != QLatin1String("ServiceNTP"))
            continue;
        // Details that are missing or not numbers are skipped one by one, so a reply with no
        // usable offset can still report its stratum.
        const QJsonValue offset = line->details.value(QLatin1String("offsetMs"));
        const QJsonValue delay = line->details.value(QLatin1String("delayMs"));
        const QJsonValue stratum = line->details.value(QLatin1String("stratum"));
        if (offset.isDouble()) {
            m.family("orv_ntp_offset_seconds", "The NTP server's clock minus this machine's, as the last probe measured it.");
            // The details hold milliseconds and the metric seconds: -250 becomes -0.25.
            m.sample("orv_ntp_offset_seconds", offset.toDouble() / 1000.0);
        }
        if (delay.isDouble()) {
            m.family("orv_ntp_delay_seconds", "Round-trip time of the last NTP probe.");
            m.sample("orv_ntp_delay_seconds", delay.toDouble() / 1000.0);
        }
        if (stratum.isDouble()) {
            m.family("orv_ntp_stratum", "Stratum the NTP server reported in the last probe.");
            m.sample("orv_ntp_stratum", stratum.toDouble());
        }
    }
}

} // namespace

QString toPrometheus(const Report &report)
{
    Metrics m;
    // Pointers into report.lines, valid because the report is constant and outlives this function;
    // nothing here may copy or change that list.
    QVector<const SelfTestLine *> answered;
    for (const SelfTestLine &line : report.lines) {
        if (line.state == SelfTestLine::State::Answered)
            answered.append(&line);
    }
    const Hidden shown{report.secrets};
    itemMetrics(m, answered, shown);
    runMetrics(m, report);
    // The module's state, from the last operational status that was read.
    const SelfTestLine *status = nullptr;
    // Runs to the end so that the last match wins. A status query that brought no verdicts does
    // not displace an earlier one that did.
    for (const SelfTestLine *line : answered) {
        if (isStatus(line->code) && !line->outcome.value(QLatin1String("verdicts")).toArray().isEmpty())
            status = line;
    }
    if (status)
        moduleMetrics(m, status->outcome, shown);
    ntpMetrics(m, answered);
    return m.text();
}

bool write(const QString &path, const QByteArray &data, Format format, QString *error, SafeFile::Language language)
{
    // Metrics are readable by other accounts, such as the one a collector runs under; the JSON and
    // text reports, which carry the module's answers, are for the owner only.
    const mode_t mode = format == Format::Prometheus ? 0644 : 0600;
    const SafeFile::Result written = SafeFile::replaceOutput(path, data, mode, false);
    if (!written.ok()) {
        // The caller may pass no error string. One that is passed is written on failure only and
        // otherwise keeps its content.
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), SafeFile::reason(written, language));
        return false;
    }
    return true;
}

} // namespace SelfTestReport
