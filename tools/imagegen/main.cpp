#include "artwork.h"

#include <QCoreApplication>
#include <QTextStream>

// Usage: orv-imagegen <qml folder>
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        err << "usage: orv-imagegen <qml folder>\n";
        return 2;
    }
    QString message;
    if (!Artwork::writeAll(args.at(1), &message)) {
        err << message << '\n';
        return 1;
    }
    return 0;
}
