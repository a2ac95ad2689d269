#include "logview/fileio.h"

#include "logview/logline.h"
#include "logview/logviewlog.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

Q_LOGGING_CATEGORY(lcLogView, "orv.logview")

namespace {

// One tick reads at most this much and comes back at once for the rest, so a
// burst of megabytes never holds the GUI thread for long.
constexpr qint64 kTickBudget = 1024 * 1024;
// A "line" that never ends (a binary file, a runaway writer) is shown in
// pieces of about this size rather than held in memory without bound.
constexpr int kMaxLine = LogLine::kMaxLength;

struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
};

// Enough bytes to tell a rewritten log from the one read: its lines begin
// with a time stamp.
constexpr int kSample = 256;

// Opens a regular file without blocking (a FIFO at the path would otherwise
// hold the GUI thread until a writer came); -1 and why when that is not possible.
int openRegular(const QString &path, Identity *id, FileIO::OpenFailure *failure, int *err)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        // A socket or a device without its driver refuses open() with ENXIO.
        *failure = errno == ENOENT || errno == ENOTDIR ? FileIO::OpenFailure::Missing
                 : errno == EACCES || errno == EPERM   ? FileIO::OpenFailure::Denied
                 : errno == ENXIO || errno == ENODEV   ? FileIO::OpenFailure::NotRegular
                                                       : FileIO::OpenFailure::Other;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *err = 0;
        *failure = S_ISDIR(st.st_mode) ? FileIO::OpenFailure::Folder : FileIO::OpenFailure::NotRegular;
        ::close(fd);
        return -1;
    }
    *failure = FileIO::OpenFailure::None;
    *err = 0;
    id->device = st.st_dev;
    id->inode = st.st_ino;
    return fd;
}

// Calls take(begin, length, end) for each whole line of data: length without
// its "\n", end just past it. Returns where the unfinished rest begins.
// memchr takes a word at a time where QByteArray::indexOf compares byte by byte.
template <typename Take>
int forEachLine(const QByteArray &data, Take take)
{
    const char *bytes = data.constData();
    int from = 0;
    for (;;) {
        const void *nl = std::memchr(bytes + from, '\n', size_t(data.size() - from));
        if (!nl)
            return from;
        const int end = int(static_cast<const char *>(nl) - bytes);
        take(from, end - from, end + 1);
        from = end + 1;
    }
}

bool pathIdentity(const QString &path, Identity *id)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    id->device = st.st_dev;
    id->inode = st.st_ino;
    return true;
}

QJsonObject lineObject(const QString &line)
{
    return QJsonObject{{QStringLiteral("log"), line}};
}

} // namespace

FileIO::FileIO(QObject *parent)
    : FileIO(FileIOOptions(), parent)
{
}

FileIO::FileIO(const FileIOOptions &options, QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
    , m_options(options)
{
    m_timer->setInterval(m_options.pollPeriod);
    connect(m_timer, &QTimer::timeout, this, &FileIO::update);
}

FileIO::~FileIO()
{
    closeFile();
}

int FileIO::followInterval() const
{
    return m_timer->isActive() ? m_timer->interval() : 0;
}

bool FileIO::isWatching() const
{
    if (!m_watcher || m_state == State::Idle)
        return false;
    const bool folder = m_watcher->directories().contains(m_folder);
    return folder && (!m_file.isOpen() || m_watcher->files().contains(m_path));
}

void FileIO::scheduleUpdate()
{
    // Notifications come in bursts while a writer is busy: one pass, posted to
    // the event loop's next turn, reads all they announce.
    if (m_updatePosted)
        return;
    m_updatePosted = true;
    QMetaObject::invokeMethod(this, &FileIO::postedUpdate, Qt::QueuedConnection);
}

void FileIO::postedUpdate()
{
    // Cancelled by read() meanwhile.
    if (!m_updatePosted)
        return;
    m_updatePosted = false;
    update();
}

void FileIO::arm()
{
    if (m_options.notification && m_state != State::Idle) {
        if (!m_watcher) {
            m_watcher = new QFileSystemWatcher(this);
            connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &FileIO::scheduleUpdate);
            connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FileIO::scheduleUpdate);
        }
        // A refusal (no such folder, the system's watch limit) leaves the poll on;
        // the next pass tries again.
        if (!m_watcher->directories().contains(m_folder))
            m_watcher->addPath(m_folder);
        // The folder tells of the file appearing, being moved away or created
        // again; the file itself of what is written to it. While the file read
        // has been moved away and nothing has taken its place, the file cannot
        // be watched by its path: the poll looks at it meanwhile.
        if (m_file.isOpen() && !m_watcher->files().contains(m_path))
            m_watcher->addPath(m_path);
    }
    if (isWatching())
        m_timer->stop();
    else if (m_state != State::Idle && !m_timer->isActive())
        m_timer->start(m_options.pollPeriod);
}

void FileIO::setSource(const QString &source)
{
    // Only stored: the open file stays what read() opened.
    m_source = source;
}

void FileIO::read()
{
    // A second read() starts afresh from the current source.
    m_timer->stop();
    m_updatePosted = false;
    closeFile();
    if (m_watcher) {
        delete m_watcher;
        m_watcher = nullptr;
    }

    QJsonArray array;
    m_failure = OpenFailure::None;
    if (m_source.isEmpty()) {
        setState(State::Idle);
        emit error(QStringLiteral("source is empty"));
        emit readCompleted(array);
        return;
    }

    m_path = m_source;
    m_folder = QFileInfo(m_path).absolutePath();
    const qint64 size = QFileInfo(m_path).size();
    qCDebug(lcLogView) << "[FileIO::read()] size" << size;

    if (!openAt(m_path)) {
        setState(State::Blind);
        QPointer<FileIO> self(this);
        emit error(QStringLiteral("Não foi possível abrir ") + m_path + QStringLiteral(": ")
                   + openFailureReason(Language::Portuguese));
        if (!self)
            return;
        arm();
        emit readCompleted(array);
        return;
    }

    // Watched before it is read: nothing written in between goes unnoticed.
    setState(State::Following);
    arm();
    // The size of the file actually opened, in case the path changed meanwhile.
    const qint64 start = qMax<qint64>(0, m_file.size() - kTailSize);
    // One byte more before the tail tells whether its first line is whole.
    m_pos = start > 0 ? start - 1 : 0;
    readAvailable(kTickBudget + 1);
    bool cut = false;
    if (start > 0 && !m_pending.isEmpty()) {
        cut = m_pending.at(0) != '\n';
        m_pending.remove(0, 1);
    }
    if (cut) {
        // Begin on a character, not inside one: skip UTF-8 continuation bytes.
        int skip = 0;
        while (skip < 3 && skip < m_pending.size() && (quint8(m_pending.at(skip)) & 0xC0) == 0x80)
            ++skip;
        m_pending.remove(0, skip);
    }

    Lines lines;
    takeLines(&lines, true);
    if (lines.isEmpty())
        lines.append({QString(), {m_generation, m_pos, m_pos, false}});
    lines.first().span.cut = cut;
    m_spans.clear();
    m_spans.reserve(lines.size());
    for (const Line &line : qAsConst(lines)) {
        array.append(lineObject(line.text));
        m_spans.append(line.span);
    }

    emit readCompleted(array);
    m_spans.clear();
}

void FileIO::update()
{
    if (m_state == State::Idle)
        return;

    Lines ended;
    const bool more = m_file.isOpen() ? readFollowed(&ended) : readAppeared();
    arm();
    if (!deliver(std::move(ended)))
        return;
    // The rest of a burst on the next turn, so the event loop is never held long.
    if (more)
        scheduleUpdate();
}

bool FileIO::readFollowed(Lines *ended)
{
    if (m_file.size() < m_pos || rewritten())
        startOver(ended);
    bool more = readAvailable(kTickBudget);
    // Rotated: the old file is read to its end, then the new one from its start.
    if (!more && replacedAtPath() && openAt(m_path, ended)) {
        arm();
        more = readAvailable(kTickBudget);
    }
    return more;
}

bool FileIO::readAppeared()
{
    // The file appeared (or became readable) after read() could not open it.
    if (!openAt(m_path))
        return false;
    setState(State::Following);
    arm();
    return readAvailable(kTickBudget);
}

void FileIO::startOver(Lines *ended)
{
    // Truncated (and perhaps written again beyond where it was): what was
    // held back is all that line will ever be; the file starts again.
    takeLines(ended, true);
    m_pos = 0;
    m_head.clear();
    m_mark.clear();
    ++m_generation;
}

bool FileIO::write(const QString &data)
{
    if (m_source.isEmpty())
        return false;
    QFile file(m_source);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = data.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        return false;
    file.close();
    // A full disk shows only now; the caller must not be told it worked.
    return file.error() == QFileDevice::NoError;
}

bool FileIO::replacedAtPath() const
{
    Identity atPath;
    return pathIdentity(m_path, &atPath) && (atPath.device != m_device || atPath.inode != m_inode);
}

bool FileIO::deliver(Lines ended)
{
    const bool wantText = isSignalConnected(QMetaMethod::fromSignal(&FileIO::linesAppended))
                          || isSignalConnected(QMetaMethod::fromSignal(&FileIO::fileContentChanged));
    const bool wantUtf8 = isSignalConnected(QMetaMethod::fromSignal(&FileIO::utf8LinesAppended));
    QStringList texts;
    QVector<LineSpan> spans;
    QByteArray utf8;
    if (wantText || !wantUtf8) {
        takeLines(&ended, false);
        keepNonEmpty(ended, &texts, &spans);
        if (wantUtf8)
            utf8 = utf8Block(texts);
    } else {
        // Only bytes wanted: what a truncation or rotation ended, then the rest unparsed.
        QStringList endedTexts;
        keepNonEmpty(ended, &endedTexts, nullptr);
        utf8 = utf8Block(endedTexts);
        takeUtf8(&utf8);
    }

    QPointer<FileIO> self(this);
    if (!utf8.isEmpty()) {
        emit utf8LinesAppended(utf8);
        if (!self)
            return false;
    }
    if (!texts.isEmpty() && isSignalConnected(QMetaMethod::fromSignal(&FileIO::linesAppended))) {
        m_spans = spans;
        emit linesAppended(texts);
        if (!self)
            return false;
    }
    // A JSON object per line only for those who listen to the element's
    // line-by-line signal.
    if (isSignalConnected(QMetaMethod::fromSignal(&FileIO::fileContentChanged))) {
        for (int i = 0; i < texts.size(); ++i) {
            m_spans = {spans.at(i)};
            emit fileContentChanged(lineObject(texts.at(i)));
            if (!self)
                return false;
        }
    }
    m_spans.clear();
    return true;
}

void FileIO::keepNonEmpty(const Lines &lines, QStringList *texts, QVector<LineSpan> *spans)
{
    // Empty lines give no signal.
    texts->reserve(texts->size() + lines.size());
    for (const Line &line : lines) {
        if (line.text.isEmpty())
            continue;
        texts->append(line.text);
        if (spans)
            spans->append(line.span);
    }
}

QByteArray FileIO::utf8Block(const QStringList &texts)
{
    QByteArray block;
    for (const QString &text : texts)
        block += text.toUtf8() + '\n';
    return block;
}

bool FileIO::openAt(const QString &path, Lines *lastLines)
{
    Identity id;
    const int fd = openRegular(path, &id, &m_failure, &m_errno);
    if (fd < 0)
        return false;
    // The file left behind will not finish its last line for us: show it as it stands.
    if (lastLines)
        takeLines(lastLines, true);
    closeFile();
    // The watch of the path may still be on the file left behind.
    if (m_watcher && m_watcher->files().contains(path))
        m_watcher->removePath(path);
    // Binary mode: line ends are handled here, a lone "\r" is kept as text.
    if (!m_file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    m_device = id.device;
    m_inode = id.inode;
    ++m_generation;
    return true;
}

int FileIO::handle() const
{
    return m_file.isOpen() ? m_file.handle() : -1;
}

void FileIO::closeFile()
{
    if (m_file.isOpen())
        m_file.close();
    m_pending.clear();
    m_head.clear();
    m_mark.clear();
    m_pos = 0;
    m_device = 0;
    m_inode = 0;
}

bool FileIO::readAvailable(qint64 budget)
{
    const qint64 size = m_file.size();
    const qint64 want = qMin(size - m_pos, budget);
    if (want <= 0 || !m_file.seek(m_pos))
        return false;
    const QByteArray chunk = m_file.read(want);
    if (chunk.isEmpty())
        return false;
    m_pending += chunk;
    m_pos += chunk.size();
    noteSamples();
    return m_pos < size;
}

namespace {

bool readExactly(int fd, qint64 pos, int size, QByteArray *out)
{
    out->resize(size);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out->data() + done, size_t(size - done), off_t(pos + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += int(n);
    }
    return true;
}

} // namespace

void FileIO::noteSamples()
{
    const int fd = m_file.handle();
    const int mark = int(qMin<qint64>(kSample, m_pos));
    if (!readExactly(fd, m_pos - mark, mark, &m_mark))
        m_mark.clear();
    if (m_head.size() < kSample && m_pos > m_head.size()) {
        if (!readExactly(fd, 0, int(qMin<qint64>(kSample, m_pos)), &m_head))
            m_head.clear();
    }
}

bool FileIO::rewritten() const
{
    // Two small reads a pass; a writer that truncates and at once writes more
    // than the file held would otherwise go unnoticed, and its first bytes lost.
    const int fd = m_file.handle();
    QByteArray now;
    if (!m_mark.isEmpty()
        && (!readExactly(fd, m_pos - m_mark.size(), m_mark.size(), &now) || now != m_mark))
        return true;
    return !m_head.isEmpty() && (!readExactly(fd, 0, m_head.size(), &now) || now != m_head);
}

void FileIO::setState(State state)
{
    const bool wasOpened = isOpened();
    m_state = state;
    if (wasOpened != isOpened())
        emit openedChanged();
}

QString FileIO::openFailureReason(Language language) const
{
    const bool pt = language == Language::Portuguese;
    switch (m_failure) {
    case OpenFailure::None:
        return QString();
    case OpenFailure::Missing:
        return pt ? QStringLiteral("arquivo inexistente") : QStringLiteral("no such file");
    case OpenFailure::Denied:
        return pt ? QStringLiteral("sem permissão de leitura") : QStringLiteral("permission denied");
    case OpenFailure::Folder:
        return pt ? QStringLiteral("é uma pasta, não um arquivo comum") : QStringLiteral("is a folder, not a regular file");
    case OpenFailure::NotRegular:
        return pt ? QStringLiteral("não é um arquivo comum") : QStringLiteral("not a regular file");
    case OpenFailure::Other:
        break;
    }
    switch (m_errno) {
    case ELOOP:
        return pt ? QStringLiteral("links simbólicos em laço") : QStringLiteral("too many levels of symbolic links");
    case ENAMETOOLONG:
        return pt ? QStringLiteral("nome longo demais") : QStringLiteral("file name too long");
    case EMFILE:
    case ENFILE:
        return pt ? QStringLiteral("arquivos abertos demais") : QStringLiteral("too many open files");
    case EIO:
        return pt ? QStringLiteral("erro de leitura do disco") : QStringLiteral("input/output error");
    default:
        return pt ? QStringLiteral("erro do sistema %1").arg(m_errno)
                  : QString::fromLocal8Bit(std::strerror(m_errno));
    }
}

void FileIO::takeUtf8(QByteArray *out)
{
    const char *data = m_pending.constData();
    out->reserve(out->size() + m_pending.size() + m_pending.size() / 8);
    // As LogLine::decode reads a line, and empty lines left out as update() leaves them out.
    auto put = [&](int from, int length) {
        if (length > 0 && data[from + length - 1] == '\r')
            --length;
        if (length == 0)
            return;
        if (LogLine::isUtf8(data + from, length))
            out->append(data + from, length);
        else
            out->append(QString::fromLatin1(data + from, length).toUtf8());
        out->append('\n');
    };
    int from = forEachLine(m_pending, [&](int begin, int length, int) { put(begin, length); });
    if (m_pending.size() - from > kMaxLine) {
        put(from, m_pending.size() - from);
        from = m_pending.size();
    }
    m_pending.remove(0, from);
}

void FileIO::takeLines(Lines *out, bool flush)
{
    const qint64 base = m_pos - m_pending.size();
    auto take = [&](int from, int length, int spanEnd) {
        out->append({LogLine::decode(m_pending.constData() + from, length),
                     {m_generation, base + from, base + spanEnd, false}});
    };
    // A burst brings about a line per 100 bytes.
    out->reserve(out->size() + m_pending.size() / 80 + 1);
    int from = forEachLine(m_pending, take);
    if ((flush && from < m_pending.size()) || m_pending.size() - from > kMaxLine) {
        take(from, m_pending.size() - from, m_pending.size());
        from = m_pending.size();
    }
    m_pending.remove(0, from);
}
