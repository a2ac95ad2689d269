#include "app/qmlsetup.h"

#include "client/httpsclient.h"
#include "settings/register.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace QmlSetup {

void publish(QQmlEngine &engine, HttpsClient *client, Register *reg)
{
    engine.rootContext()->setContextProperty(QStringLiteral("g_httpsClient"), client);
    engine.rootContext()->setContextProperty(QStringLiteral("g_reg"), reg);
}

} // namespace QmlSetup
