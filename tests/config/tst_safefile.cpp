/*
 * Checks reading, replacing and creating files and folders against the things that may lie at a
 * path: regular files, FIFOs, devices, links, and files of another user. init() gives each row an
 * empty folder, make() or the test itself puts the named thing there, and the test then compares
 * the outcome of the SafeFile call with what is left on disk. Rows that need root, or need its
 * absence, are skipped through skipFor(), so covering all of them takes a run as root and one as
 * an ordinary user. Calls that could block on a FIFO run under an AlarmGuard.
 */
#include "config/safefile.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Which user a row can run as. Root is needed to give files away, and NotRoot is for rows about
// permission bits, which do not stop root from reading.
enum class Needs { Anyone, Root, NotRoot };

// The permission bits with set-id and sticky bits but without the file type. stat() follows links,
// so for a link this is the mode of its target; -1 means there is nothing to ask, as with a
// dangling link.
int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The mode is set by chmod() after the content is written: the umask would narrow a mode given at
// creation, and a file of mode 0 could not be opened for writing again.
bool write(const QString &path, const QByteArray &content, mode_t mode = 0600)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Never opens anything but a regular file: a FIFO would wait for a writer.
QByteArray contentOf(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A call that would wait on a FIFO ends the test program instead (SIGALRM),
// long before ctest's own limit; a guard only, it never fires when all is well.
struct AlarmGuard
{
    // alarm() keeps a single timer per process, so guards must not be nested: the inner one's end
    // would switch off the outer one too.
    AlarmGuard() { ::alarm(30); }
    ~AlarmGuard() { ::alarm(0); }
};

// A small file system of its own, mounted for one test and gone after it;
// only root may mount one, so the tests that need it skip otherwise.
struct TinyMount
{
    explicit TinyMount(const QString &at, const char *options)
        : path(at)
    {
        // The user is checked first, so mount() is not even tried without root. A test has to look
        // at mounted before it relies on the size limit or on remounting.
        mounted = ::geteuid() == 0 && ::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, options) == 0;
    }
    ~TinyMount()
    {
        // MNT_DETACH takes the mount out of the tree even while a file on it is still open, so the
        // temporary folder can be removed afterwards.
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    bool remountReadOnly()
    {
        // A remount keeps the files that are already there, so the old file can still be read and
        // compared after the failure.
        return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    QString path;
    bool mounted = false;
};

// Fills the file system holding folder until it has no room left.
bool fill(const QString &folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'f');
    // flush() hands each block to the kernel. Without it, QFile's buffer could accept data the
    // disk has no room for, and the lack of space would show only later.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    // True means that the loop ran until a write failed. The filler stays behind after it is
    // closed, and keeps the space taken.
    return true;
}

} // namespace

// QFETCH and addColumn need the enum as a meta type, and the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Needs)

/// The program's own files are read and replaced only when they are what they
/// should be: regular files (or folders) of the user, reached through the
/// user's own links only.
class TestSafeFile : public QObject
{
    Q_OBJECT

private slots:
    // Called by Qt Test before each row, not once per test function, so no row sees the files of
    // another.
    void init();
    void read_data();
    void read();
    void replace_data();
    void replace();
    void makePrivateFolder_data();
    void makePrivateFolder();
    void replaceOutput_data();
    void replaceOutput();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void exclusiveWriteKeepsExistingFile();
    void reasonsInBothLanguages_data();
    void reasonsInBothLanguages();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    /// Puts the named thing at path("it"); empty when this user cannot.
    QString make(const QString &setup);
    // True when the row cannot run as the present user. The caller does the QSKIP itself, because
    // that macro returns only from the function it stands in.
    bool skipFor(Needs needs);

    // Holds the folder of the present row; path() and make() may be used only once init() has
    // filled it.
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestSafeFile::init()
{
    // Deletes the previous folder with its content after the new one is made.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

bool TestSafeFile::skipFor(Needs needs)
{
    const bool root = ::geteuid() == 0;
    return (needs == Needs::Root && !root) || (needs == Needs::NotRoot && root);
}

// The row's name selects what is made. Each step is joined with &&, so a chain stops at its first
// failure and the test fails on an empty path instead of checking the wrong thing.
QString TestSafeFile::make(const QString &setup)
{
    const QString it = path(QStringLiteral("it"));
    const QString target = path(QStringLiteral("target"));
    const QByteArray nativeIt = QFile::encodeName(it);
    const QByteArray nativeTarget = QFile::encodeName(target);
    bool ok = true;
    if (setup == QLatin1String("regular file")) {
        // The content is 7 bytes and the mode 0644; read() compares both, and the size limit rows
        // count on the 7.
        ok = write(it, "content", 0644);
    } else if (setup == QLatin1String("nothing")) {
    } else if (setup == QLatin1String("FIFO")) {
        ok = ::mkfifo(nativeIt.constData(), 0600) == 0;
    } else if (setup == QLatin1String("device")) {
        // A link, because making a device node takes root. This is why the device row of
        // read_data() expects viaLink to be true.
        ok = ::symlink("/dev/null", nativeIt.constData()) == 0;
    } else if (setup == QLatin1String("folder")) {
        ok = ::mkdir(nativeIt.constData(), 0700) == 0;
    } else if (setup == QLatin1String("link to nothing")) {
        ok = ::symlink(nativeTarget.constData(), nativeIt.constData()) == 0;
    } else if (setup == QLatin1String("link to a FIFO")) {
        ok = ::mkfifo(nativeTarget.constData(), 0600) == 0 && ::symlink(nativeTarget.constData(), nativeIt.constData()) == 0;
    } else if (setup == QLatin1String("own link to own file")) {
        ok = write(target, "content", 0644) && ::symlink(nativeTarget.constData(), nativeIt.constData()) == 0;
    } else if (setup == QLatin1String("link to itself")) {
        ok = ::symlink(nativeIt.constData(), nativeIt.constData()) == 0;
    } else if (setup == QLatin1String("file of another user")) {
        ok = write(it, "content", 0644) && TestSupport::giveToAnotherUser(it);
    } else if (setup == QLatin1String("link to a file of another user")) {
        // The target is given away before the link is made, so the link itself still belongs to
        // the user and only the file is foreign.
        ok = write(target, "content", 0644) && TestSupport::giveToAnotherUser(target)
             && ::symlink(nativeTarget.constData(), nativeIt.constData()) == 0;
    } else if (setup == QLatin1String("link made by another user")) {
        // Here it is the link that changes hands, while the file it leads to stays the user's own.
        // giveToAnotherUser() does not follow the link, so the target is not touched.
        ok = write(target, "content", 0644) && ::symlink(nativeTarget.constData(), nativeIt.constData()) == 0
             && TestSupport::giveToAnotherUser(it);
    } else if (setup == QLatin1String("own link to a link made by another user")) {
        // The path leads to middle and middle leads to target; only middle is foreign. A check of
        // just the first link and the final file would miss it. The first link is relative, so it
        // must be resolved from its own folder.
        const QByteArray middle = QFile::encodeName(path(QStringLiteral("middle")));
        ok = write(target, "content", 0644) && ::symlink(nativeTarget.constData(), middle.constData()) == 0
             && TestSupport::giveToAnotherUser(path(QStringLiteral("middle")))
             && ::symlink("middle", nativeIt.constData()) == 0;
    } else if (setup == QLatin1String("mode 000")) {
        ok = write(it, "content", 0);
    } else {
        // A name that is misspelt in a row fails the test here instead of passing as an empty
        // path.
        ok = false;
    }
    return ok ? it : QString();
}

// What read() finds, table over what may lie at the path.
void TestSafeFile::read_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("anyOwner");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("outcome");
    // The file type is compared only when the outcome is NotRegular; 0 in such a row means that
    // there was nothing to take a type from.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("viaLink");
    QTest::addColumn<Needs>("needs");
    using O = SafeFile::Outcome;
    const int big = 1 << 20;
    QTest::newRow("regular file") << "regular file" << false << big << int(O::Ok) << 0 << false << Needs::Anyone;
    // The limit is inclusive: the 7 bytes of content pass at 7 and are refused at 6 in the next
    // row.
    QTest::newRow("at its size limit") << "regular file" << false << 7 << int(O::Ok) << 0 << false << Needs::Anyone;
    QTest::newRow("past its size limit") << "regular file" << false << 6 << int(O::TooLarge) << 0 << false << Needs::Anyone;
    QTest::newRow("nothing there") << "nothing" << false << big << int(O::Absent) << 0 << false << Needs::Anyone;
    QTest::newRow("FIFO") << "FIFO" << false << big << int(O::NotRegular) << int(S_IFIFO) << false << Needs::Anyone;
    QTest::newRow("FIFO, any owner") << "FIFO" << true << big << int(O::NotRegular) << int(S_IFIFO) << false << Needs::Anyone;
    QTest::newRow("device") << "device" << true << big << int(O::NotRegular) << int(S_IFCHR) << true << Needs::Anyone;
    QTest::newRow("folder") << "folder" << false << big << int(O::NotRegular) << int(S_IFDIR) << false << Needs::Anyone;
    // A dangling link is not the same as Absent: something does lie at the path, and treating it
    // as free could create a file wherever the link points.
    QTest::newRow("link to nothing") << "link to nothing" << false << big << int(O::NotRegular) << 0 << true << Needs::Anyone;
    QTest::newRow("link to a FIFO") << "link to a FIFO" << false << big << int(O::NotRegular) << int(S_IFIFO) << true << Needs::Anyone;
    QTest::newRow("own link to own file") << "own link to own file" << false << big << int(O::Ok) << 0 << true << Needs::Anyone;
    QTest::newRow("link to itself") << "link to itself" << false << big << int(O::Unreadable) << 0 << true << Needs::Anyone;
    QTest::newRow("file of another user") << "file of another user" << false << big << int(O::OwnedByOther) << 0 << false << Needs::Root;
    QTest::newRow("file of another user, any owner") << "file of another user" << true << big << int(O::Ok) << 0 << false << Needs::Root;
    QTest::newRow("link to a file of another user") << "link to a file of another user" << false << big
                                                    << int(O::OwnedByOther) << 0 << true << Needs::Root;
    QTest::newRow("link made by another user") << "link made by another user" << false << big
                                               << int(O::LinkByOther) << 0 << true << Needs::Root;
    QTest::newRow("own link to a link made by another user") << "own link to a link made by another user" << false
                                                             << big << int(O::LinkByOther) << 0 << true << Needs::Root;
    // Allowing any owner lifts the check on links as well as the one on the file, compared with
    // the same setup two rows above.
    QTest::newRow("link made by another user, any owner") << "link made by another user" << true << big << int(O::Ok)
                                                          << 0 << true << Needs::Root;
    QTest::newRow("mode 000") << "mode 000" << false << big << int(O::Unreadable) << 0 << false << Needs::NotRoot;
}

void TestSafeFile::read()
{
    QFETCH(QString, setup);
    QFETCH(bool, anyOwner);
    QFETCH(int, limit);
    QFETCH(int, outcome);
    QFETCH(int, type);
    QFETCH(bool, viaLink);
    QFETCH(Needs, needs);
    // Has to come before make(), which fails for the rows of another user when the process is not
    // root.
    if (skipFor(needs))
        QSKIP(needs == Needs::Root ? "only root can make a file of another user"
                                   : "root reads a file whatever its mode");
    const QString it = make(setup);
    QVERIFY(!it.isEmpty());

    AlarmGuard guard;
    const SafeFile::Result r = SafeFile::read(it, limit, anyOwner ? SafeFile::Owner::Anyone : SafeFile::Owner::User);
    QCOMPARE(int(r.outcome), outcome);
    // Compared for refused paths too, so the flag has to be set on failure as well as on success.
    QCOMPARE(r.viaLink, viaLink);
    if (r.outcome == SafeFile::Outcome::NotRegular)
        QCOMPARE(int(r.type), type);
    if (r.outcome == SafeFile::Outcome::Ok) {
        QCOMPARE(r.data, QByteArray("content"));
        // Each setup that can be read was written with 0644, so the mode must come from the file
        // and not from a default.
        QCOMPARE(int(r.mode), 0644);
        // Compared in canonical form, so that it does not matter whether the result names the link
        // or the file behind it.
        QCOMPARE(QFileInfo(r.path).canonicalFilePath(), QFileInfo(it).canonicalFilePath());
    } else {
        // A refusal must not hand over part of the content, which matters most for the file past
        // its limit.
        QVERIFY(r.data.isEmpty());
    }
    // The system's own error code is kept beside the outcome, since the reason shown to the user
    // is built from it.
    if (setup == QLatin1String("link to itself"))
        QCOMPARE(r.error, ELOOP);
    if (setup == QLatin1String("mode 000"))
        QCOMPARE(r.error, EACCES);
}

// replace() gives the path a new private file, renamed over the old one, and
// never writes through a link that is not all the user's own.
void TestSafeFile::replace_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<Needs>("needs");
    using O = SafeFile::Outcome;
    QTest::newRow("new file") << "nothing" << int(O::Ok) << Needs::Anyone;
    QTest::newRow("regular file") << "regular file" << int(O::Ok) << Needs::Anyone;
    QTest::newRow("own link to own file") << "own link to own file" << int(O::Ok) << Needs::Anyone;
    QTest::newRow("FIFO") << "FIFO" << int(O::NotRegular) << Needs::Anyone;
    QTest::newRow("folder") << "folder" << int(O::NotRegular) << Needs::Anyone;
    QTest::newRow("link to nothing") << "link to nothing" << int(O::NotRegular) << Needs::Anyone;
    QTest::newRow("file of another user") << "file of another user" << int(O::OwnedByOther) << Needs::Root;
    QTest::newRow("link to a file of another user") << "link to a file of another user" << int(O::OwnedByOther)
                                                    << Needs::Root;
    QTest::newRow("link made by another user") << "link made by another user" << int(O::LinkByOther) << Needs::Root;
}

// Notes content, mode and kind of the path before the call and compares them after it. Success
// must leave a new private file, and a refusal must leave things as they were.
void TestSafeFile::replace()
{
    QFETCH(QString, setup);
    QFETCH(int, outcome);
    QFETCH(Needs, needs);
    if (skipFor(needs))
        QSKIP("only root can make a file of another user");
    const QString it = make(setup);
    QVERIFY(!it.isEmpty());
    const QString target = path(QStringLiteral("target"));
    const bool link = QFileInfo(it).isSymLink();
    // The file that should receive the content: for a link that is its target, as the link has to
    // stay a link.
    const QString written = link ? target : it;
    const QByteArray before = contentOf(written);
    // This is -1 when nothing can be reached, as for a dangling link, and the comparison after a
    // refusal then shows that no target was created.
    const int modeBefore = modeOf(written);
    const QString old = path(QStringLiteral("old"));
    const bool hadFile = QFileInfo(written).isFile();
    // A second hard link keeps the old inode reachable. If the file were rewritten in place, old
    // would show the new content; after a rename it still holds the previous one.
    if (hadFile)
        QVERIFY(::link(QFile::encodeName(written).constData(), QFile::encodeName(old).constData()) == 0);

    AlarmGuard guard;
    // With no umask to help, the 0600 checked below has to come from replace() itself. The earlier
    // value is put back right after the call, before a comparison can leave the function.
    const mode_t previous = ::umask(0);
    const SafeFile::Result r = SafeFile::replace(it, "new content");
    ::umask(previous);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(QFileInfo(it).isSymLink(), link);
    if (r.ok()) {
        QCOMPARE(contentOf(written), QByteArray("new content"));
        // The regular file was 0644 before, so replace() does not carry over the old mode.
        QCOMPARE(modeOf(written), 0600);
        QCOMPARE(QFileInfo(r.path).canonicalFilePath(), QFileInfo(written).canonicalFilePath());
        if (hadFile)
            QCOMPARE(contentOf(old), before); // a new file, not the old one rewritten
    } else {
        QCOMPARE(contentOf(written), before);
        QCOMPARE(modeOf(written), modeBefore);
    }
    // No new file left behind, whatever happened.
    QStringList expected{QStringLiteral("it")};
    // exists() follows links and is false for a dangling one, so isSymLink() is asked as well.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        expected << QStringLiteral("target");
    if (hadFile)
        expected << QStringLiteral("old");
    // Hidden shows a temporary file whose name begins with a dot, and System shows FIFOs and
    // dangling links, which the listing would otherwise leave out.
    QStringList found = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    expected.sort();
    found.sort();
    QCOMPARE(found, expected);
}

// Folders made are the user's alone whatever the umask; an existing one that
// others may write into is narrowed; one that is not the user's is refused.
void TestSafeFile::makePrivateFolder_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("outcome");
    // The mode is read through links, so in the rows with a link it is the mode of the folder the
    // link leads to.
    QTest::addColumn<int>("modeAfter");
    QTest::addColumn<Needs>("needs");
    using O = SafeFile::Outcome;
    QTest::newRow("three missing levels") << "missing" << int(O::Ok) << 0700 << Needs::Anyone;
    QTest::newRow("open to everyone") << "0777" << int(O::Ok) << 0700 << Needs::Anyone;
    // Only write permission for others leads to a change: 0755 & 022 is 0 and the mode stays,
    // while 0777 & 022 is 022 and the folder becomes 0700.
    QTest::newRow("readable by others only") << "0755" << int(O::Ok) << 0755 << Needs::Anyone;
    QTest::newRow("a file in its place") << "file" << int(O::NotRegular) << 0600 << Needs::Anyone;
    QTest::newRow("own link to own folder") << "own link" << int(O::Ok) << 0700 << Needs::Anyone;
    QTest::newRow("folder of another user") << "foreign" << int(O::OwnedByOther) << 0777 << Needs::Root;
    // The folder behind the link is the user's own and open to everyone, yet it must stay at 0777:
    // a refused link may not lead to a change of mode.
    QTest::newRow("link made by another user") << "foreign link" << int(O::LinkByOther) << 0777 << Needs::Root;
}

void TestSafeFile::makePrivateFolder()
{
    QFETCH(QString, setup);
    QFETCH(int, outcome);
    QFETCH(int, modeAfter);
    QFETCH(Needs, needs);
    if (skipFor(needs))
        QSKIP("only root can make a folder of another user");
    // Neither a nor a/b exists, so three levels have to be made in one call.
    QString folder = path(QStringLiteral("a/b/c"));
    const QByteArray native = QFile::encodeName(path(QStringLiteral("f")));
    const QByteArray target = QFile::encodeName(path(QStringLiteral("t")));
    if (setup == QLatin1String("missing")) {
        // folder stays a/b/c
    } else if (setup == QLatin1String("file")) {
        folder = path(QStringLiteral("f"));
        QVERIFY(write(folder, "x"));
    } else if (setup == QLatin1String("own link") || setup == QLatin1String("foreign link")) {
        folder = path(QStringLiteral("f"));
        // mkdir() is subject to the umask, commonly giving 0755 here, so chmod() sets the full
        // mode the row needs.
        QVERIFY(::mkdir(target.constData(), 0777) == 0 && ::chmod(target.constData(), 0777) == 0);
        QVERIFY(::symlink(target.constData(), native.constData()) == 0);
        if (setup == QLatin1String("foreign link"))
            QVERIFY(TestSupport::giveToAnotherUser(folder));
    } else {
        folder = path(QStringLiteral("f"));
        const mode_t mode = setup == QLatin1String("0755") ? 0755 : 0777;
        QVERIFY(::mkdir(native.constData(), mode) == 0 && ::chmod(native.constData(), mode) == 0);
        if (setup == QLatin1String("foreign"))
            QVERIFY(TestSupport::giveToAnotherUser(folder));
    }

    // Folders made with default permissions would come out as 0777 under this umask, so the 0700
    // must be asked for by the code under test.
    const mode_t previous = ::umask(0);
    const SafeFile::Result r = SafeFile::makePrivateFolder(folder);
    ::umask(previous);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(modeOf(folder), modeAfter);
    if (setup == QLatin1String("missing")) {
        // The levels in between must be private too; checking only the last one would miss a
        // parent that others can write into.
        QCOMPARE(modeOf(path(QStringLiteral("a"))), 0700);
        QCOMPARE(modeOf(path(QStringLiteral("a/b"))), 0700);
    }
}

// Reports and saved texts: what is refused is left exactly as it was, and an
// existing file keeps its mode while a new one gets the one asked for.
void TestSafeFile::replaceOutput_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("modeAfter"); // of the file written (the link's target); -1 when nothing is
    QTest::addColumn<Needs>("needs");
    using O = SafeFile::Outcome;
    // Unlike replace(), which makes a file 0600, the mode for a new file comes from the caller
    // here, and an existing file's own mode goes before it.
    QTest::newRow("new file gets the mode asked for") << "nothing" << int(O::Ok) << 0644 << Needs::Anyone;
    QTest::newRow("a 0640 file keeps 0640") << "0640 file" << int(O::Ok) << 0640 << Needs::Anyone;
    QTest::newRow("own link to a 0640 file keeps the link and 0640") << "own link to 0640 file" << int(O::Ok) << 0640
                                                                    << Needs::Anyone;
    QTest::newRow("FIFO is refused") << "FIFO" << int(O::NotRegular) << -1 << Needs::Anyone;
    QTest::newRow("folder is refused") << "folder" << int(O::NotRegular) << -1 << Needs::Anyone;
    QTest::newRow("link to a device is refused") << "device" << int(O::NotRegular) << -1 << Needs::Anyone;
    // Root could rename a new file over the node, so success would destroy the device for the
    // programs that use it. This row expects the node to stay.
    QTest::newRow("device node is refused, not replaced") << "device node" << int(O::NotRegular) << -1 << Needs::Root;
    QTest::newRow("link planted in a sticky folder is not followed")
        << "planted link in sticky folder" << int(O::LinkByOther) << -1 << Needs::Root;
    QTest::newRow("file of another user is left alone") << "file of another user" << int(O::OwnedByOther) << -1
                                                        << Needs::Root;
    // The foreign link is a folder in the middle of the path, not its last part, so the check has
    // to cover each step that leads to the file.
    QTest::newRow("folder link planted in a sticky folder is not followed")
        << "planted folder link in sticky folder" << int(O::LinkByOther) << -1 << Needs::Root;
}

// Sets up the rows that need special modes or folders itself and leaves the others to make(). The
// state is recorded with lstat(), so a node or link is compared as itself and not through what it
// leads to.
void TestSafeFile::replaceOutput()
{
    QFETCH(QString, setup);
    QFETCH(int, outcome);
    QFETCH(int, modeAfter);
    QFETCH(Needs, needs);
    if (skipFor(needs))
        QSKIP("only root can make device nodes and files of another user");
    QString it = path(QStringLiteral("it"));
    const QString target = path(QStringLiteral("target"));
    const QByteArray nativeIt = QFile::encodeName(it);
    if (setup == QLatin1String("0640 file")) {
        QVERIFY(write(it, "old", 0640));
    } else if (setup == QLatin1String("own link to 0640 file")) {
        QVERIFY(write(target, "old", 0640));
        QVERIFY(::symlink(QFile::encodeName(target).constData(), nativeIt.constData()) == 0);
    } else if (setup == QLatin1String("device node")) {
        QVERIFY(::mknod(nativeIt.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0);
    } else if (setup == QLatin1String("planted link in sticky folder")) {
        // root's own file, and another user's link to it in a folder like /tmp
        QVERIFY(write(target, "root's", 0600));
        const QString sticky = path(QStringLiteral("sticky"));
        QVERIFY(::mkdir(QFile::encodeName(sticky).constData(), 0777) == 0);
        // The sticky bit and write permission for all need chmod(), because the umask may remove
        // bits from what mkdir() was given.
        QVERIFY(::chmod(QFile::encodeName(sticky).constData(), 01777) == 0);
        it = sticky + QStringLiteral("/report");
        QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(it).constData()) == 0);
        QVERIFY(TestSupport::giveToAnotherUser(it));
    } else if (setup == QLatin1String("planted folder link in sticky folder")) {
        // another user's link in a folder like /tmp, leading into root's own folder
        const QString victim = path(QStringLiteral("victim"));
        const QString sticky = path(QStringLiteral("sticky"));
        QVERIFY(::mkdir(QFile::encodeName(victim).constData(), 0700) == 0);
        QVERIFY(::mkdir(QFile::encodeName(sticky).constData(), 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(sticky).constData(), 01777) == 0);
        const QString link = sticky + QStringLiteral("/sub");
        QVERIFY(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(link).constData()) == 0);
        QVERIFY(TestSupport::giveToAnotherUser(link));
        // Nothing exists under this name and its last part is no link. The danger lies in the link
        // before it, through which the report would land in victim.
        it = link + QStringLiteral("/report");
    } else if (setup != QLatin1String("nothing")) {
        QVERIFY(!make(setup).isEmpty());
    }
    // Decided before the call, so that the comparison afterwards shows a link that was replaced by
    // a file.
    const bool link = QFileInfo(it).isSymLink();
    const QString written = link ? target : it;
    struct stat before;
    const bool existed = ::lstat(QFile::encodeName(written).constData(), &before) == 0;
    const QByteArray contentBefore = contentOf(written);

    AlarmGuard guard;
    const SafeFile::Result r = SafeFile::replaceOutput(it, "report", 0644, false);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(QFileInfo(it).isSymLink(), link);
    if (r.ok()) {
        QCOMPARE(contentOf(written), QByteArray("report"));
        QCOMPARE(modeOf(written), modeAfter);
        // The reason is empty on success and must not be empty on a refusal, so a caller can print
        // it just as it is.
        QVERIFY(!SafeFile::reason(r, SafeFile::Language::English).size());
    } else {
        // Untouched: the same file (inode), type, mode and content.
        struct stat after;
        QCOMPARE(::lstat(QFile::encodeName(written).constData(), &after) == 0, existed);
        if (existed) {
            // The same inode number shows that the file was not replaced by another with equal
            // content.
            QCOMPARE(after.st_ino, before.st_ino);
            // st_mode holds the file type beside the permission bits, so this also notices a
            // device or FIFO that became a regular file.
            QCOMPARE(after.st_mode, before.st_mode);
        }
        QCOMPARE(contentOf(written), contentBefore);
        QVERIFY(!SafeFile::reason(r, SafeFile::Language::English).isEmpty());
        // Says something only for the row with the planted folder link; in the others there is no
        // victim folder and it holds anyway.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("victim/report"))));
    }
}

// A write the disk cannot take (full, read-only) leaves the old file whole
// and no new file behind, and says why.
void TestSafeFile::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<QString>("fault");
    // The system error expected in the result, which also selects the text that the reason has to
    // contain.
    QTest::addColumn<int>("error");
    QTest::newRow("full disk") << "full" << ENOSPC;
    QTest::newRow("read-only mount") << "read-only" << EROFS;
}

// Puts a good file on a small file system, makes that file system fail, and tries to replace the
// file with a larger one. The mount is a local object, so it is gone before the next init()
// deletes the folder.
void TestSafeFile::failedWriteKeepsOldFile()
{
    QFETCH(QString, fault);
    QFETCH(int, error);
    const QString folder = path(QStringLiteral("mnt"));
    QVERIFY(QDir().mkpath(folder));
    TinyMount mount(folder, "size=64k");
    if (!mount.mounted)
        QSKIP("mounting a file system needs root");
    const QString file = folder + QStringLiteral("/metrics.prom");
    const QByteArray good("orv_selftest_item_up 1\n");
    // The first write happens before the fault, both to have an old file to protect and to show
    // that the mount works.
    QVERIFY(SafeFile::replaceOutput(file, good, 0644, false).ok());
    if (fault == QLatin1String("full"))
        QVERIFY(fill(folder));
    else
        QVERIFY(mount.remountReadOnly());

    // 32 KiB would fit on an empty mount of 64 KiB, so it is the filler that causes the failure in
    // the first row.
    const SafeFile::Result r = SafeFile::replaceOutput(file, QByteArray(32 * 1024, 'x'), 0644, false);
    QCOMPARE(int(r.outcome), int(SafeFile::Outcome::WriteFailed));
    QCOMPARE(r.error, error);
    QCOMPARE(contentOf(file), good);
    QCOMPARE(modeOf(file), 0644);
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // The filler belongs to the test and is there only in the full row. Whatever else is listed
    // beside the old file would be a leftover of the failed write.
    left.removeAll(QStringLiteral("filler"));
    QCOMPARE(left, QStringList{QStringLiteral("metrics.prom")});
    QVERIFY(SafeFile::reason(r, SafeFile::Language::English).contains(QString::fromLocal8Bit(std::strerror(error))));
}

// A first key never replaces one another process made meanwhile.
void TestSafeFile::exclusiveWriteKeepsExistingFile()
{
    // The first call needs the name to be free and creates it; the second finds it taken and must
    // report Exists without touching the content.
    const QString it = path(QStringLiteral("key"));
    SafeFile::WriteOptions options;
    options.exclusive = true;
    QVERIFY(SafeFile::write(it, "first", options).ok());
    QCOMPARE(int(SafeFile::write(it, "second", options).outcome), int(SafeFile::Outcome::Exists));
    QCOMPARE(contentOf(it), QByteArray("first"));
    // No mode was set in the options, so 0600 is what a caller gets by default.
    QCOMPARE(modeOf(it), 0600);
}

// The window's messages give the reason in Portuguese, the CLI's in English.
void TestSafeFile::reasonsInBothLanguages_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("type");
    // The texts are fragments that the reason must contain, so the wording around them may change
    // without touching these rows.
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("portuguese");
    using O = SafeFile::Outcome;
    QTest::newRow("full disk") << int(O::WriteFailed) << ENOSPC << 0 << "No space left on device" << "disco cheio";
    QTest::newRow("read-only") << int(O::WriteFailed) << EROFS << 0 << "Read-only file system"
                               << "sistema de arquivos somente leitura";
    QTest::newRow("no permission") << int(O::Unreadable) << EACCES << 0 << "Permission denied" << "sem permissão";
    QTest::newRow("FIFO") << int(O::NotRegular) << 0 << int(S_IFIFO) << "a FIFO" << "um FIFO";
    QTest::newRow("device") << int(O::NotRegular) << 0 << int(S_IFCHR) << "a device" << "um dispositivo";
    QTest::newRow("planted link") << int(O::LinkByOther) << 0 << 0 << "another user" << "outro usuário";
}

// The result is filled in by hand instead of coming from a real failure, so a full disk or a
// foreign link can be tested without root.
void TestSafeFile::reasonsInBothLanguages()
{
    QFETCH(int, outcome);
    QFETCH(int, error);
    QFETCH(int, type);
    QFETCH(QString, english);
    QFETCH(QString, portuguese);
    SafeFile::Result r;
    r.outcome = SafeFile::Outcome(outcome);
    r.error = error;
    // The type is set in each row but matters for NotRegular, where it decides between a FIFO and
    // a device in the text.
    r.type = mode_t(type);
    const QString en = SafeFile::reason(r, SafeFile::Language::English);
    const QString pt = SafeFile::reason(r, SafeFile::Language::Portuguese);
    // The whole text is printed on failure, since a missing fragment alone would not show what was
    // said instead.
    QVERIFY2(en.contains(english), qPrintable(en));
    QVERIFY2(pt.contains(portuguese), qPrintable(pt));
}

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
