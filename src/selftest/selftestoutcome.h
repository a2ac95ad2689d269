#pragma once

#include <QJsonObject>
#include <QString>

/// The decoded outcome of one self-test item, and the words a line or a
/// report shows for it.
namespace SelfTestOutcome {

/// Decodes one result: {"code", "kind", "verdict", "interfaceOk", "headline",
/// "explanation", "returnCode", "returnMeaning", "moduleRefused", "fields",
/// "verdicts", "raw"}.
QJsonObject decode(const QString &code, const QJsonObject &result, const QJsonObject &details);

/// One line of text for an outcome: the module's return code and meaning for
/// a driver command ("Módulo recusou: ..." when it refused), else the headline.
QString summary(const QJsonObject &outcome);

} // namespace SelfTestOutcome
