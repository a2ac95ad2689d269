/*
 * Presents a SelfTestRun to QML as a flat list with one row per code. The page drives the run
 * through start(), next(), sent() and accept(); each forwards to m_run and then announces what
 * changed. data() works out every role from the stored line when asked, so the rows hold no copy
 * that could fall behind. saveReport() writes the same run to a file, without the shortening that
 * the rows apply.
 */
#include "selftest/selftestrunmodel.h"

#include "selftest/selftestdefinition.h"
#include "selftest/selftestoutcome.h"
#include "selftest/selftestreport.h"

#include <QFileInfo>
#include <QJsonArray>

#include <QJsonDocument>

namespace {

// Characters of raw text that one row shows at most.
constexpr int kRawShown = 20000;

} // namespace

// The function looks at m_decoder on each call, so a decoder set later serves the answers taken
// from then on. Lines already answered keep the outcome they were given.
SelfTestRunModel::SelfTestRunModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_run([this](const QString &code, const QJsonObject &result, const QJsonObject &details) {
        if (m_decoder)
            return m_decoder->decode(code, result, details);
        return AnswerExplainer().decode(code, result, details);
    })
{
}

void SelfTestRunModel::setDecoder(QObject *decoder)
{
    // An object of another type casts to null, just like no object, and answers are then decoded
    // by a default AnswerExplainer.
    auto *explainer = qobject_cast<AnswerExplainer *>(decoder);
    if (explainer == m_decoder)
        return;
    m_decoder = explainer;
    emit decoderChanged();
}

int SelfTestRunModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_run.size();
}

QVariant SelfTestRunModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_run.size())
        return QVariant();
    const SelfTestLine &line = m_run.line(index.row());
    // Until the answer comes, ok and completed hold their default false, which would read as "NOK"
    // and "error"; the roles built on them stay empty instead.
    const bool answered = line.state == SelfTestLine::State::Answered;
    switch (role) {
    case CodeRole:
        return line.code;
    case LabelRole: {
        const SelfTestDefinition::Item *item = SelfTestDefinition::find(line.code);
        return item ? item->label : line.code;
    }
    case StateRole:
        return SelfTestLine::stateName(line.state);
    // Two values from ok alone; MarkRole also knows "ALERTA".
    case StatusRole:
        return answered ? (line.ok ? QStringLiteral("OK") : QStringLiteral("NOK")) : QString();
    case SignalRole:
        return answered ? (line.completed ? QStringLiteral("completed") : QStringLiteral("error")) : QString();
    // Before the answer, outcome is an empty object, so the roles that read its keys directly give
    // an empty text or false.
    case SummaryRole:
        return SelfTestOutcome::summary(line.outcome);
    case ExplanationRole:
        return line.outcome.value(QLatin1String("explanation")).toString();
    case DetailRole:
        return answered ? SelfTestOutcome::detail(line.outcome, line.mark == QLatin1String("OK")) : QString();
    case KindRole:
        return line.outcome.value(QLatin1String("kind")).toString();
    case VerdictRole:
        return line.outcome.value(QLatin1String("verdict")).toString();
    case ModuleRefusedRole:
        return line.outcome.value(QLatin1String("moduleRefused")).toBool();
    // Falls back to the result as compact JSON when the decoder gave no raw text. A text of 25000
    // characters shows its first 20000, then a note naming the full 25000.
    case RawRole: {
        if (!answered)
            return QString();
        // The decoder's raw text shows the bytes that came where the client kept them.
        QString raw = line.outcome.value(QLatin1String("raw")).toString();
        if (raw.isEmpty())
            raw = QString::fromUtf8(QJsonDocument(line.result).toJson(QJsonDocument::Compact));
        // A text item lays out all it holds: megabytes would stall the window.
        if (raw.size() > kRawShown)
            raw = raw.left(kRawShown)
                  + QStringLiteral(" […] (%1 caracteres; o relatório salvo leva tudo)").arg(raw.size());
        return raw;
    }
    case DurationRole:
        return line.durationMs;
    case MarkRole:
        return answered ? line.mark : QString();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> SelfTestRunModel::roleNames() const
{
    // QML delegates bind to these names, so a renamed one fails only at run time.
    return {
        {CodeRole, "code"},
        {LabelRole, "label"},
        {StateRole, "lineState"},
        {StatusRole, "status"},
        {SignalRole, "signalName"},
        {SummaryRole, "summary"},
        {ExplanationRole, "explanation"},
        {KindRole, "kind"},
        {DetailRole, "detail"},
        {VerdictRole, "verdict"},
        {ModuleRefusedRole, "moduleRefused"},
        {RawRole, "raw"},
        {DurationRole, "durationMs"},
        {MarkRole, "mark"},
    };
}

QVariantList SelfTestRunModel::items() const
{
    QVariantList list;
    for (const SelfTestDefinition::Item &item : SelfTestDefinition::pageItems()) {
        list.append(QVariantMap{
            {QStringLiteral("code"), item.code},
            {QStringLiteral("label"), item.label},
            {QStringLiteral("column"), item.column},
        });
    }
    return list;
}

QStringList SelfTestRunModel::selectAllOrder() const
{
    return SelfTestDefinition::selectAllOrder();
}

QString SelfTestRunModel::progressText() const
{
    // Counts answers, not requests: with the third of 8 items just sent, this reads "2 de 8".
    return QStringLiteral("%1 de %2").arg(m_run.answeredCount()).arg(m_run.size());
}

// Any mark besides "OK" and "ALERTA" counts as NOK, so the three figures add up to the answered
// lines. Five lines with four answered as OK, OK, ALERTA and NOK give "2 OK, 1 ALERTA, 1 NOK".
QString SelfTestRunModel::markSummary() const
{
    int ok = 0;
    int alert = 0;
    int nok = 0;
    for (const SelfTestLine &line : m_run.lines()) {
        if (line.state != SelfTestLine::State::Answered)
            continue;
        if (line.mark == QLatin1String("OK"))
            ++ok;
        else if (line.mark == QLatin1String("ALERTA"))
            ++alert;
        else
            ++nok;
    }
    return QStringLiteral("%1 OK, %2 ALERTA, %3 NOK").arg(ok).arg(alert).arg(nok);
}

bool SelfTestRunModel::isOk(const QJsonObject &result) const
{
    return SelfTestDefinition::isOk(result);
}

QJsonObject SelfTestRunModel::request(const QString &code) const
{
    return SelfTestDefinition::request(code);
}

void SelfTestRunModel::start(const QStringList &codes)
{
    // The number of rows and all their contents change at once, so the run must restart between
    // the two reset calls for views to drop their old rows.
    beginResetModel();
    m_run.start(codes);
    endResetModel();
    emit progressChanged();
}

QString SelfTestRunModel::next()
{
    const QString code = m_run.next();
    // The line just handed out is now the outstanding one, and its row has to show "sent".
    const int index = m_run.outstanding();
    if (index >= 0)
        lineChanged(index);
    else
        emit progressChanged(); // the run may have ended
    return code;
}

int SelfTestRunModel::sent(int session)
{
    // Usually -1, with only the session number recorded. No role shows that number, so there is
    // nothing to announce; an index means an early result was taken.
    const int index = m_run.sent(session);
    if (index >= 0)
        lineChanged(index);
    return index;
}

int SelfTestRunModel::accept(int session, bool isError, const QJsonObject &result, const QJsonObject &details)
{
    // The signal only decides the line's completed flag; whether it is ok is read from the result
    // itself.
    const int index = m_run.accept(session, isError ? SelfTestRun::Signal::Error : SelfTestRun::Signal::Completed,
                                   result, details);
    if (index >= 0)
        lineChanged(index);
    return index;
}

void SelfTestRunModel::stop()
{
    // Asked before stopping, because outstanding() gives -1 once the run is stopped.
    const int index = m_run.outstanding();
    m_run.stop();
    if (index >= 0)
        lineChanged(index);
    else
        emit progressChanged();
}

QJsonObject SelfTestRunModel::line(int index) const
{
    // An index outside the run, such as the -1 of an ignored result, gives an empty object.
    if (index < 0 || index >= m_run.size())
        return QJsonObject();
    const SelfTestLine &line = m_run.line(index);
    return QJsonObject{
        {QStringLiteral("code"), line.code},
        {QStringLiteral("session"), line.session},
        {QStringLiteral("state"), SelfTestLine::stateName(line.state)},
        {QStringLiteral("ok"), line.ok},
        {QStringLiteral("mark"), line.mark},
        {QStringLiteral("completed"), line.completed},
        {QStringLiteral("result"), line.result},
        {QStringLiteral("outcome"), line.outcome},
        {QStringLiteral("summary"), SelfTestOutcome::summary(line.outcome)},
        {QStringLiteral("durationMs"), line.durationMs},
    };
}

QString SelfTestRunModel::saveReport(const QUrl &file, const QJsonObject &about)
{
    // A plain path without the file scheme is taken through toString().
    QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (path.isEmpty()) {
        m_lastError = QStringLiteral("Nenhum arquivo escolhido.");
        return QString();
    }
    // "run" is saved as "run.json"; "run.TXT" keeps its name and gets the text form; any other
    // suffix keeps its name and holds JSON. The path returned includes the added suffix, so it can
    // differ from the one chosen.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".json");
    const bool text = QFileInfo(path).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0;

    SelfTestReportInfo info;
    info.program = QStringLiteral("orv-tools");
    info.version = QStringLiteral(ORV_VERSION);
    info.configFile = about.value(QLatin1String("configFile")).toString();
    for (const QJsonValue &secret : about.value(QLatin1String("secrets")).toArray())
        info.secrets.append(secret.toString());
    const SelfTestReport::Format format = text ? SelfTestReport::Format::Text : SelfTestReport::Format::Json;
    QString error;
    // On failure, error already begins with the path, which completes the sentence below.
    if (!SelfTestReport::write(path, SelfTestReport::render(SelfTestReport::build(m_run, info), format), format,
                               &error, SafeFile::Language::Portuguese)) {
        m_lastError = QStringLiteral("Não foi possível salvar o relatório em %1").arg(error);
        return QString();
    }
    m_lastError.clear();
    return path;
}

// Naming no roles makes views read the whole row again, as one answer changes many of them. The
// parameter hides the model's index() function, hence this->.
void SelfTestRunModel::lineChanged(int index)
{
    const QModelIndex at = this->index(index);
    emit dataChanged(at, at);
    emit progressChanged();
}
