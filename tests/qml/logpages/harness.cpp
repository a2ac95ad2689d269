#include "app/qmlsetup.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQuickTest>

// Real files in a temporary folder for the pages to follow, offered to the
// tests as the context property logFiles.
class LogFiles : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE QString path(const QString &name) const { return m_dir.filePath(name); }
    /// Creates or replaces the file with the text, in UTF-8.
    Q_INVOKABLE bool write(const QString &name, const QString &text)
    {
        return put(name, text, QIODevice::WriteOnly | QIODevice::Truncate);
    }
    Q_INVOKABLE bool append(const QString &name, const QString &text)
    {
        return put(name, text.toUtf8(), QIODevice::Append);
    }
    /// Appends the text in Latin-1, as an older driver writes it.
    Q_INVOKABLE bool appendLatin1(const QString &name, const QString &text)
    {
        return put(name, text.toLatin1(), QIODevice::Append);
    }
    Q_INVOKABLE QString read(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    bool put(const QString &name, const QString &text, QIODevice::OpenMode mode)
    {
        return put(name, text.toUtf8(), mode);
    }
    bool put(const QString &name, const QByteArray &bytes, QIODevice::OpenMode mode)
    {
        QFile file(path(name));
        return file.open(mode) && file.write(bytes) == bytes.size();
    }

    QTemporaryDir m_dir;
};

class Setup : public QObject
{
    Q_OBJECT

public:
    // The offscreen platform offers no OpenGL here; the software renderer
    // draws the same items. Set before the test window exists.
    Setup() { QQuickWindow::setSceneGraphBackend(QStringLiteral("software")); }

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // No command client or settings store: the log pages use neither.
        QmlSetup::publish(*engine, nullptr, nullptr);
        QmlSetup::registerTypes();
        engine->rootContext()->setContextProperty(QStringLiteral("logFiles"), &m_files);
    }

private:
    LogFiles m_files;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_logpages, Setup)

#include "harness.moc"
