#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class QFileSystemWatcher;
class QTimer;

/// How a FileIO follows its file; a default-constructed one is how the log
/// pages follow theirs.
struct FileIOOptions
{
    /// The period of the poll that stands in for file-change notification, in ms.
    int pollPeriod = 1000;
    /// False follows by the poll alone, as where the system refuses notification.
    bool notification = true;
};

/// A QML element that shows a growing text file as log line objects
/// ({"log": text}): read() delivers the lines of the file's last 10240 bytes in
/// one batch, then the element follows the path, as `tail -F` does, and
/// delivers each complete line appended since. It is told of changes by the
/// file system (the file itself, and its folder for the file appearing, being
/// rotated or created again) and so costs nothing while the log is idle; where
/// the system refuses such notification it looks once a second instead. Each
/// line is decoded on its own: UTF-8 when it is valid UTF-8, else Latin-1.
class FileIO : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    // A file is open and followed; false before read(), and while read() could not open it.
    Q_PROPERTY(bool opened READ isOpened NOTIFY openedChanged)

public:
    enum class State { Idle, Following, Blind };
    Q_ENUM(State)
    /// Why the file could not be opened, as far as the system tells.
    enum class OpenFailure { None, Missing, Denied, Folder, NotRegular, Other };
    Q_ENUM(OpenFailure)
    enum class Language { Portuguese, English };

    static constexpr qint64 kTailSize = 10240;

    /// As the log pages' QML makes it: FileIOOptions' defaults.
    explicit FileIO(QObject *parent = nullptr);
    explicit FileIO(const FileIOOptions &options, QObject *parent = nullptr);
    ~FileIO() override;

    QString source() const { return m_source; }
    State state() const { return m_state; }
    bool isOpened() const { return m_state == State::Following; }
    /// What kept the last read() (or the poll since) from opening the file.
    OpenFailure openFailure() const { return m_failure; }
    /// The reason in words, "arquivo inexistente" / "no such file"; empty when none.
    QString openFailureReason(Language language) const;
    /// The poll timer's period while following; 0 when it is not running (as
    /// while file-change notification serves).
    int followInterval() const;
    /// Whether the followed file (or, before it exists, its folder) is watched
    /// by file-change notification.
    bool isWatching() const;

    /// Where a delivered line lies in the file it was read from, for readers
    /// that go on from there (history, search).
    struct LineSpan
    {
        int generation = 0;  // which file: see generation()
        qint64 begin = 0;    // offset of its first byte
        qint64 end = 0;      // offset just past its line end
        bool cut = false;    // begins inside a line of the file (the tail's first line)
    };
    /// While readCompleted or linesAppended is emitted, one span per line of the
    /// batch; while fileContentChanged is emitted, the span of that one line.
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
    /// Replaces the file's content by data (UTF-8); false when the source is
    /// empty or the file cannot be written whole. Not used by the log pages.
    Q_INVOKABLE bool write(const QString &data);

signals:
    void sourceChanged(const QString &source);
    void openedChanged();
    void readCompleted(const QJsonArray &arrayLog);
    /// One log line object ({"log": text}) per line that linesAppended carries,
    /// for QML that takes the lines one by one; built only while connected.
    void fileContentChanged(const QJsonObject &fileContent);
    /// The complete, non-empty lines found by one look at the file.
    void linesAppended(const QStringList &lines);
    /// The same lines as one block of UTF-8, each followed by "\n": bytes of a
    /// UTF-8 line as the file holds them, others converted from Latin-1. For
    /// readers that only pass the text on (orv-tools-cli tail): while nothing
    /// listens to the two signals above, no line is made into a QString.
    void utf8LinesAppended(const QByteArray &lines);
    void error(const QString &msg);

public slots:
    void setSource(const QString &source);

private slots:
    // One look at the file: reads what it gained, notices a truncation or a
    // rotation, and delivers the lines found.
    void update();

private:
    struct Line
    {
        QString text;
        LineSpan span;
    };
    using Lines = QVector<Line>;

    // Reads what the open file gained since the last look, after ending the
    // file read so far (its held-back rest to ended) when it was truncated
    // or rotated. True when more is waiting than one look reads.
    bool readFollowed(Lines *ended);
    // Opens the file read() could not; as readFollowed.
    bool readAppeared();
    void startOver(Lines *ended);
    // Another file than the one open has taken its path.
    bool replacedAtPath() const;
    // Emits the lines ended and read in the forms that someone listens to;
    // false when a receiver destroyed this object meanwhile.
    bool deliver(Lines ended);
    static void keepNonEmpty(const Lines &lines, QStringList *texts, QVector<LineSpan> *spans);
    // Each text in UTF-8 followed by "\n", as utf8LinesAppended carries them.
    static QByteArray utf8Block(const QStringList &texts);
    // Opens the file at path in place of the current one, whose unfinished
    // last line then goes to lastLines.
    bool openAt(const QString &path, Lines *lastLines = nullptr);
    void closeFile();
    // One update pass on the next turn of the event loop, however many ask for it.
    void scheduleUpdate();
    void postedUpdate();
    // Watches what can be watched now; the poll runs while something is missing.
    void arm();
    bool readAvailable(qint64 budget);
    void setState(State state);
    // The bytes already read differ from what the file now holds there: it
    // was truncated and written again, perhaps to more than it held before.
    bool rewritten() const;
    void noteSamples();
    // Moves the finished lines out of m_pending; with flush also the unfinished rest.
    void takeLines(Lines *out, bool flush);
    // As takeLines without flush, straight into the block utf8LinesAppended carries.
    void takeUtf8(QByteArray *out);

    QString m_source;
    QString m_path;  // what read() opened and follows, whatever source says later
    QString m_folder;  // the folder of m_path
    QTimer *m_timer = nullptr;  // the poll, when notification does not serve
    bool m_updatePosted = false;  // an update pass waits in the event queue
    QFileSystemWatcher *m_watcher = nullptr;
    FileIOOptions m_options;
    QFile m_file;
    // Bytes read but not yet delivered: the start of a line whose end has not
    // been written yet. A plain byte buffer rather than a text stream, so that
    // an unfinished line can be told from a finished one and held back.
    QByteArray m_pending;
    qint64 m_pos = 0;   // offset in m_file of the next byte to read
    quint64 m_device = 0;
    quint64 m_inode = 0;
    State m_state = State::Idle;
    OpenFailure m_failure = OpenFailure::None;
    int m_errno = 0;
    // Samples of what has been read: the file's first bytes and those just
    // before m_pos, to tell a rewritten file from one that only grew.
    QByteArray m_head;
    QByteArray m_mark;
    int m_generation = 0;
    QVector<LineSpan> m_spans;
};
