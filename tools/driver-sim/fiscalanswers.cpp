#include "fiscalanswers.h"

namespace FiscalAnswers {
QJsonObject answer(const QJsonObject &request)
{
    return QJsonObject{{QStringLiteral("Code"), request.value(QStringLiteral("Code"))},
                       {QStringLiteral("Payload"), QString()}};
}
} // namespace FiscalAnswers
