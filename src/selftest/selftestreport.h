#pragma once

#include "config/safefile.h"
#include "selftest/selftestrun.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

/// Where a report comes from; the same for the page and the command line.
struct SelfTestReportInfo
{
    QString program;    ///< "orv-tools" or "orv-tools-cli"
    QString version;
    QString host;       ///< empty: this machine's host name
    QString configFile; ///< the configuration file read; empty when none was found
    /// Texts that must never be written (the activation code, the key's pass
    /// phrase): every occurrence is replaced wherever it appears.
    QStringList secrets;
};

/// A self-test run written down: as JSON (the report itself), as text for
/// people, and as Prometheus metrics for node_exporter's textfile collector.
/// All three are written from one Report, so they agree; the text from its JSON.
namespace SelfTestReport {

constexpr int kFormatVersion = 1;

enum class Format { Text, Json, Prometheus };

/// A run as its report tells it: where it comes from, when it ran, and its lines.
struct Report
{
    QString host;       ///< resolved: never empty
    QString program;
    QString version;
    QString configFile; ///< empty when no configuration file was found
    QDateTime startedAt;
    QDateTime endedAt;
    bool complete = false; ///< every item answered
    QVector<SelfTestLine> lines;
    /// Hidden wherever the report writes text (each at least 4 characters:
    /// shorter ones would be found inside unrelated words and figures).
    QStringList secrets;

    /// From start to end; -1 when either is unknown.
    qint64 durationMs() const;
};

Report build(const SelfTestRun &run, const SelfTestReportInfo &info);

/// {"format", "formatVersion", "host", "program", "version", "configFile",
///  "startedAt", "endedAt", "durationMs", "complete", "summary", "items": [...]}
QJsonObject toJson(const Report &report);
/// The text for people, from the JSON report.
QString toText(const QJsonObject &report);
QString toPrometheus(const Report &report);

QByteArray render(const Report &report, Format format);

/// Writes through SafeFile::replaceOutput (whole or not at all; an existing
/// file keeps its mode); a new file gets 0644 for metrics, which a collector
/// running as another user reads, and 0600 for reports. False with "path:
/// reason" in error when the file could not be written.
bool write(const QString &path, const QByteArray &data, Format format, QString *error,
           SafeFile::Language language = SafeFile::Language::English);

} // namespace SelfTestReport
