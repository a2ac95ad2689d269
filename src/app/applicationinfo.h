#pragma once

#include <QObject>
#include <QString>

/// What the about dialog tells: the program's version and which configuration
/// file was read. Holds nothing secret: a path, never the file's content.
class ApplicationInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString configurationFile READ configurationFile CONSTANT)

public:
    /// configurationFile: the file that was read, empty when none was found.
    explicit ApplicationInfo(const QString &configurationFile, QObject *parent = nullptr);

    static QString version();
    QString configurationFile() const { return m_configurationFile; }

private:
    const QString m_configurationFile;
};
