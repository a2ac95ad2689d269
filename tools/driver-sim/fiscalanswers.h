#pragma once

#include <QJsonObject>

/// Answers a fiscal command the way a module does: {"Code", "Payload"}.
namespace FiscalAnswers {
QJsonObject answer(const QJsonObject &request);
}
