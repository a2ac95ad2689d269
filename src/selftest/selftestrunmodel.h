#pragma once

#include "selftest/selftestrun.h"

#include "decoder/answerexplainer.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

/// The self-test for QML: the items and the select-all order to build the
/// page from, and a run whose lines (one per item, in run order) a view shows.
/// The page sends each code it hands out and passes every result back; the
/// run decides which results count.
class SelfTestRunModel : public QAbstractListModel
{
    Q_OBJECT
    /// The page's items: [{"code", "label", "column"}], in page order.
    Q_PROPERTY(QVariantList items READ items CONSTANT)
    Q_PROPERTY(QStringList selectAllOrder READ selectAllOrder CONSTANT)
    Q_PROPERTY(bool active READ isActive NOTIFY progressChanged)
    Q_PROPERTY(int answered READ answered NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
    /// "3 de 19": items answered of items in the run.
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    /// "15 OK, 2 ALERTA, 2 NOK": the marks of the items answered so far.
    Q_PROPERTY(QString markSummary READ markSummary NOTIFY progressChanged)
    /// The answer decoder the program publishes (an AnswerExplainer, with the
    /// configuration's context); without one, a decoder without context.
    Q_PROPERTY(QObject *decoder READ decoder WRITE setDecoder NOTIFY decoderChanged)

public:
    enum Role {
        CodeRole = Qt::UserRole + 1,
        LabelRole,
        StateRole,       ///< "pending", "sent" or "answered"
        StatusRole,      ///< "OK", "NOK", or "" until answered
        SignalRole,      ///< "completed" or "error", "" until answered
        SummaryRole,     ///< the decoded outcome in one line
        ExplanationRole,
        DetailRole,      ///< what the line shows under its summary (SelfTestOutcome::detail)
        KindRole,        ///< "driver", "probe" or "error"
        VerdictRole,     ///< "ok", "warning" or "failure"
        ModuleRefusedRole,
        RawRole,         ///< what answered, as it came (DecodedAnswer::rawText())
        DurationRole,    ///< milliseconds, -1 until answered
        MarkRole,        ///< what a person reads: "OK", "ALERTA", "NOK", or "" until answered
    };

    explicit SelfTestRunModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantList items() const;
    QStringList selectAllOrder() const;
    bool isActive() const { return m_run.isActive(); }
    int answered() const { return m_run.answeredCount(); }
    int total() const { return m_run.size(); }
    QString progressText() const;
    QString markSummary() const;
    QObject *decoder() const { return m_decoder; }
    void setDecoder(QObject *decoder);

    Q_INVOKABLE bool isOk(const QJsonObject &result) const;
    /// What to send for an item: {"Code": code}.
    Q_INVOKABLE QJsonObject request(const QString &code) const;
    Q_INVOKABLE void start(const QStringList &codes);
    Q_INVOKABLE QString next();
    Q_INVOKABLE int sent(int session);
    Q_INVOKABLE int accept(int session, bool isError, const QJsonObject &result,
                           const QJsonObject &details = QJsonObject());
    Q_INVOKABLE void stop();
    /// Line index as {"code", "session", "state", "ok", "mark", "completed",
    /// "result", "outcome", "summary", "durationMs"}; empty for no such line.
    Q_INVOKABLE QJsonObject line(int index) const;

    /// Writes the run's report to file: JSON, or text when the name ends in
    /// ".txt"; ".json" is added to a name without a suffix. about may name the
    /// "configFile" read and "secrets" to keep out. Returns the file written,
    /// or an empty text with the reason in lastError.
    Q_INVOKABLE QString saveReport(const QUrl &file, const QJsonObject &about = QJsonObject());
    Q_INVOKABLE QString lastError() const { return m_lastError; }

    const SelfTestRun &run() const { return m_run; }

signals:
    void progressChanged();
    void decoderChanged();

private:
    void lineChanged(int index);

    SelfTestRun m_run;
    QPointer<AnswerExplainer> m_decoder;
    QString m_lastError;
};
