/*
 * Supplies the version compiled in through ORV_VERSION and keeps the path given at construction.
 */
#include "app/applicationinfo.h"

ApplicationInfo::ApplicationInfo(const QString &configurationFile, QObject *parent)
    : QObject(parent)
    , m_configurationFile(configurationFile)
{
}

QString ApplicationInfo::version()
{
    return QStringLiteral(ORV_VERSION);
}
