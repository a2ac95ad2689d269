/*
 * Picks one of two Artwork writers from the command line and reports through the exit code: 0 when
 * written, 1 when writing failed, 2 for wrong usage.
 */
#include "artwork.h"

#include <QCoreApplication>
#include <QTextStream>

// Usage: orv-imagegen <qml folder>
//        orv-imagegen --theme-icons <hicolor folder> <icon name>
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    // The program name is args.at(0), so three given arguments make four; testing the size first
    // keeps at(1) in range.
    const bool theme = args.size() == 4 && args.at(1) == QLatin1String("--theme-icons");
    if (args.size() != 2 && !theme) {
        err << "usage: orv-imagegen <qml folder>\n"
               "       orv-imagegen --theme-icons <hicolor folder> <icon name>\n";
        return 2;
    }
    QString message;
    const bool written = theme ? Artwork::writeThemeIcons(args.at(2), args.at(3), &message)
                               : Artwork::writeAll(args.at(1), &message);
    if (!written) {
        err << message << '\n';
        return 1;
    }
    return 0;
}
