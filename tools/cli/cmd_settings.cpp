#include "commands.h"

#include <QTextStream>

int runSettings(const Configuration &, const QStringList &)
{
    QTextStream(stderr) << "orv-tools-cli: settings is not available yet\n";
    return 2;
}
