#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class QTimer;

/// A QML element that shows a growing text file as log line objects
/// ({"log": text}): read() delivers the lines of the file's last 10240 bytes in
/// one batch, then the element follows the path once a second, as `tail -F`
/// does, and delivers each complete line appended since. Each line is decoded
/// on its own: UTF-8 when it is valid UTF-8, else Latin-1.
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

    /// Where a delivered line lies in the file it was read from, for readers
    /// that go on from there (history, search).
    struct LineSpan
    {
        int generation = 0;  // which file: see generation()
        qint64 begin = 0;    // offset of its first byte
        qint64 end = 0;      // offset just past its line end
        bool cut = false;    // begins inside a line of the file (the tail's first line)
    };
    /// While readCompleted is emitted, one span per object of the batch; while
    /// fileContentChanged is emitted, the span of that one line.
    const QVector<LineSpan> &deliveredSpans() const { return m_spans; }
    /// Counts the files followed: one more each time another file is opened
    /// (read(), the file appearing, rotation) or the file starts again after
    /// a truncation. 0 before any.
    int generation() const { return m_generation; }
    /// The descriptor of the file being followed, -1 when none; borrowed.
    int handle() const;
    /// The offset in the file being followed just past what has been delivered.
    qint64 deliveredEnd() const { return m_pos - m_pending.size(); }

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
    struct Line
    {
        QString text;
        LineSpan span;
    };
    using Lines = QVector<Line>;

    // Opens the file at path in place of the current one, whose unfinished
    // last line then goes to lastLines.
    bool openAt(const QString &path, Lines *lastLines = nullptr);
    void closeFile();
    bool readAvailable(qint64 budget);
    // Moves the finished lines out of m_pending; with flush also the unfinished rest.
    void takeLines(Lines *out, bool flush);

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
    int m_generation = 0;
    QVector<LineSpan> m_spans;
};
