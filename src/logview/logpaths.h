#pragma once

#include <QObject>
#include <QString>

/// The driver's two log files as QML sees them (the LogPaths singleton): from the
/// configuration at start, and whatever file "Abrir…" chose for the rest of
/// the session. Nothing is written back to the configuration.
class LogPaths : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString communicator READ communicator WRITE setCommunicator NOTIFY communicatorChanged)
    Q_PROPERTY(QString httpsService READ httpsService WRITE setHttpsService NOTIFY httpsServiceChanged)

public:
    LogPaths(const QString &communicator, const QString &httpsService, QObject *parent = nullptr)
        : QObject(parent)
        , m_communicator(communicator)
        , m_httpsService(httpsService)
    {
    }

    QString communicator() const { return m_communicator; }
    void setCommunicator(const QString &path)
    {
        if (m_communicator != path) {
            m_communicator = path;
            emit communicatorChanged();
        }
    }
    QString httpsService() const { return m_httpsService; }
    void setHttpsService(const QString &path)
    {
        if (m_httpsService != path) {
            m_httpsService = path;
            emit httpsServiceChanged();
        }
    }

signals:
    void communicatorChanged();
    void httpsServiceChanged();

private:
    QString m_communicator;
    QString m_httpsService;
};
