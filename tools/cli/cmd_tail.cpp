#include "commands.h"

#include <QTextStream>

int runTail(const Configuration &, const QStringList &)
{
    QTextStream(stderr) << "orv-tools-cli: tail is not available yet\n";
    return 2;
}
