#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

/// Answers a fiscal command the way a module does: {"Code", "Payload"}, the
/// payload being "session|EEEEE|message|cod|messageSEFAZ|..." with the
/// request's "NumSessao" as session.
namespace FiscalAnswers {
QJsonObject answer(const QJsonObject &request);

/// The driver commands answered with their own return layout.
QStringList commands();

/// The log text whose Base64 form ExtrairLogs returns.
QString sampleLog();
}
