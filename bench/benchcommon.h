#pragma once

#include <QCoreApplication>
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

// The Qt application of a sub-command that needs no window, named as the
// program whatever arguments the sub-command was given.
class BenchApplication
{
public:
    BenchApplication() = default;
    BenchApplication(const BenchApplication &) = delete;
    BenchApplication &operator=(const BenchApplication &) = delete;

private:
    int m_argc = 1;
    char m_name[10] = "orv-bench";
    char *m_argv[2] = {m_name, nullptr};
    QCoreApplication m_app{m_argc, m_argv};
};

template <typename T>
double median(QList<T> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? double(values.at(n / 2)) : (double(values.at(n / 2 - 1)) + double(values.at(n / 2))) / 2;
}
