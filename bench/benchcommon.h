#pragma once

#include <QList>
#include <QStringList>

#include <algorithm>

// Each sub-command takes the arguments after its own name and returns the exit status.
int runFileIoBench(const QStringList &args);
int runStartupBench(int argc, char **argv, const QStringList &args);
int runNagleBench(const QStringList &args);
int runClientSetupBench(const QStringList &args);
int runSearchBench(const QStringList &args);
// Log following: orv-tools-cli tail beside tail -F.
int runTailBench(const QStringList &args);

template <typename T>
double median(QList<T> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? double(values.at(n / 2)) : (double(values.at(n / 2 - 1)) + double(values.at(n / 2))) / 2;
}
