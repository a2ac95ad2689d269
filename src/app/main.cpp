#include "app/program.h"

#include <QByteArray>

#include <cstdio>

int main(int argc, char **argv)
{
    // Answered before any window system is touched, so that it works over SSH.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--version") == 0) {
            std::printf("orv-tools %s\n", ORV_VERSION);
            return 0;
        }
    }
    return runProgram(argc, argv);
}
