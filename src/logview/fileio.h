#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

/// A QML element that shows a growing text file as log line objects
/// ({"log": text}): read() delivers the lines of the file's last 10240 bytes in
/// one batch, then the element follows the path once a second, as `tail -F`
/// does, and delivers each complete line appended since. Lines are UTF-8.
class FileIO : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)

public:
    enum class State { Idle, Following, Blind };
    Q_ENUM(State)

    static constexpr qint64 kTailSize = 10240;
    static constexpr int kFollowPeriod = 1000;

    explicit FileIO(QObject *parent = nullptr);
    ~FileIO() override;

    QString source() const { return m_source; }
    State state() const { return m_state; }
    /// The follow timer's period while following; 0 when it is not running.
    int followInterval() const;

    /// Test seam: one tick of the follow timer, now.
    void pollNow() { update(); }

    Q_INVOKABLE void read();
    Q_INVOKABLE bool write(const QString &data);

signals:
    void sourceChanged(const QString &source);
    void readCompleted(const QJsonArray &arrayLog);
    void fileContentChanged(const QJsonObject &fileContent);
    void error(const QString &msg);

public slots:
    void setSource(const QString &source);

private slots:
    void update();

private:
    // Opens the file at path in place of the current one, whose unfinished
    // last line then goes to lastLines.
    bool openAt(const QString &path, QStringList *lastLines = nullptr);
    void closeFile();
    bool readAvailable(qint64 budget);
    // Moves the finished lines out of m_pending; with flush also the unfinished rest.
    void takeLines(QStringList *out, bool flush);

    QString m_source;
    QString m_path;  // what read() opened and follows, whatever source says later
    QTimer *m_timer = nullptr;
    QFile m_file;
    // Bytes read but not yet delivered: the start of a line whose end has not
    // been written yet. A plain byte buffer rather than a text stream, so that
    // an unfinished line can be told from a finished one and held back.
    QByteArray m_pending;
    qint64 m_pos = 0;   // offset in m_file of the next byte to read
    quint64 m_device = 0;
    quint64 m_inode = 0;
    State m_state = State::Idle;
};
