#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

/// What the interface self-test can run: the page's 19 items and where it
/// shows them, the order in which "select all" ticks them, the items safe to
/// run unattended, and the rule that marks a result OK or NOK. The page and
/// orv-tools-cli both read it from here.
namespace SelfTestDefinition {

struct Item
{
    QString code;   ///< sent as "Code"
    QString label;  ///< the check box's text
    int column = 0; ///< 1 to 3, left to right, on the page; 0: not on the page
    bool probe = false;
};

/// Every item: the page's in page order (column 1 top to bottom, then
/// column 2, then 3), then those only the command line offers.
const QVector<Item> &items();
/// The page's 19 items, in page order.
QVector<Item> pageItems();
/// The item with this code, or nullptr.
const Item *find(const QString &code);
/// The order in which the select-all box sets the boxes.
const QStringList &selectAllOrder();
/// What an unattended run sends: the items that change nothing on the module.
QStringList readOnlyCodes();

/// The request for an item: {"Code": code}. Given an activation code, the
/// operational status queries carry it too, as the manual page sends them:
/// without it a module refuses them and tells nothing of its state.
QJsonObject request(const QString &code, const QString &activationCode = QString());

/// The interface answered: "code" is not the number 1 and "payload" is not
/// the empty text. A missing key counts as different; nothing else converts.
bool isOk(const QJsonObject &result);

/// The mark a person reads for an answered item, beside isOk()'s interface
/// mark: "OK" for a driver command only when the module answered with its
/// return string, and for a probe whose decoded verdict is ok; "NOK" when the
/// interface mark is NOK or the decoded verdict (outcome: DecodedAnswer's
/// JSON) is a failure; "ALERTA" otherwise. An answer that is not the module's
/// (an HTTP error status, a page, an empty or cut body) is never "OK".
QString mark(bool ok, const QJsonObject &outcome);
/// Whether the item counts as failed for an unattended run: the interface
/// mark is NOK or the decoded verdict is a failure.
bool failed(bool ok, const QJsonObject &outcome);

} // namespace SelfTestDefinition
