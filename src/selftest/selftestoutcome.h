#pragma once

#include <QJsonObject>
#include <QString>

/// The words a self-test line or report shows for an item's decoded outcome
/// (the JSON of DecodedAnswer).
namespace SelfTestOutcome {

/// One line of text for an outcome: the module's return code and meaning for
/// a driver command ("Módulo recusou: ..." when it refused), else the headline.
QString summary(const QJsonObject &outcome);

/// What a line adds under its summary: the verdicts' figures when there are
/// any (a probe's, an operational status'), else, for a probe or for what
/// failed, what to check. Empty when the summary says it all.
QString detail(const QJsonObject &outcome, bool ok);

} // namespace SelfTestOutcome
