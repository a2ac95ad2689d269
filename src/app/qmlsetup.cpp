#include "app/qmlsetup.h"

#include "client/httpsclient.h"
#include "logview/fileio.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <qqml.h>

namespace QmlSetup {

void publish(QQmlEngine &engine, HttpsClient *client)
{
    engine.rootContext()->setContextProperty(QStringLiteral("g_httpsClient"), client);
}

void registerTypes()
{
    // Type registration is process-wide; harnesses may call this once per engine.
    static const bool registered = [] {
        qmlRegisterType<FileIO>("FileIO", 1, 0, "FileIO");
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace QmlSetup
