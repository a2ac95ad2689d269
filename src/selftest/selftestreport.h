#pragma once

#include "config/safefile.h"
#include "selftest/selftestrun.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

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
/// The text and the metrics are made from the JSON, so all three agree.
namespace SelfTestReport {

constexpr int kFormatVersion = 1;

enum class Format { Text, Json, Prometheus };

/// {"format", "formatVersion", "host", "program", "version", "configFile",
///  "startedAt", "endedAt", "durationMs", "complete", "summary", "items": [...]}
QJsonObject build(const SelfTestRun &run, const SelfTestReportInfo &info);

QByteArray render(const QJsonObject &report, Format format);
QString toText(const QJsonObject &report);
QString toPrometheus(const QJsonObject &report);

/// Writes through SafeFile::replaceOutput (whole or not at all; an existing
/// file keeps its mode); a new file gets 0644 for metrics, which a collector
/// running as another user reads, and 0600 for reports. False with "path:
/// reason" in error when the file could not be written.
bool write(const QString &path, const QByteArray &data, Format format, QString *error,
           SafeFile::Language language = SafeFile::Language::English);

} // namespace SelfTestReport
