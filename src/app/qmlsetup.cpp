#include "app/qmlsetup.h"

#include "client/httpsclient.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace QmlSetup {

void publish(QQmlEngine &engine, HttpsClient *client)
{
    engine.rootContext()->setContextProperty(QStringLiteral("g_httpsClient"), client);
}

} // namespace QmlSetup
