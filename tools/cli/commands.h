#pragma once

#include <QStringList>

class Configuration;

// Each sub-command takes the arguments after its own name and returns the exit status.
int runExec(const Configuration &config, const QStringList &args);
int runSettings(const Configuration &config, const QStringList &args);
int runTail(const Configuration &config, const QStringList &args);
int runSelfTest(const Configuration &config, const QStringList &args);
