/*
 * Lays a named kind of thing at a path (a file, a FIFO, a link, something of another user's),
 * calls SafeFile on it, then checks the outcome reported and what is left on disk. The tables
 * carry the setup as a string. For read() and replace(), make() turns that string into files named
 * "it", "target" and "middle"; makePrivateFolder() lays out its own folders. The rows share no
 * files, since init() gives each a fresh temporary folder. Rows that depend on who runs the test
 * are skipped through skipFor() before anything is made.
 */
#include "config/safefile.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Who must run a row. Giving a file away takes root, while a file of mode 000 stops anyone but
// root from reading it, so no single user can run the whole table.
enum class Needs { Anyone, Root, NotRoot };

// Follows links, so for a link this is the mode of what it leads to, and -1 for a link to nothing.
// The file type bits are masked off; the set-id and sticky bits stay in, so an unexpected one
// fails a comparison with 0600 or 0700.
int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Makes a file with exactly the given mode. A short write counts as a failure, so no test goes on
// with half the content.
bool write(const QString &path, const QByteArray &content, mode_t mode = 0600)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    // The mode is set by chmod() because the umask would trim one given at creation, and last
    // because a mode of 0 must not get in the way of writing the content.
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Never opens anything but a regular file: a FIFO would wait for a writer.
QByteArray contentOf(const QString &path)
{
    // isFile() looks through links, so a link to a regular file is read. A folder, a FIFO, a
    // missing path and an empty file all give the same empty array; replace() therefore compares
    // modes as well.
    if (!QFileInfo(path).isFile())
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A call that would wait on a FIFO ends the test program instead (SIGALRM),
// long before ctest's own limit; a guard only, it never fires when all is well.
struct AlarmGuard
{
    AlarmGuard() { ::alarm(30); }
    // Cancels the pending alarm, also when a failed QCOMPARE leaves the test function early;
    // otherwise it would go off during a later row.
    ~AlarmGuard() { ::alarm(0); }
};

} // namespace

// QTest::addColumn and QFETCH carry values as QVariant, which needs the type registered. The macro
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Needs)

/// The program's own files are read and replaced only when they are what they
/// should be: regular files (or folders) of the user, reached through the
/// user's own links only.
class TestSafeFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row, not just once per test function.
    void init();
    void read_data();
    void read();
    void replace_data();
    void replace();
    void makePrivateFolder_data();
    void makePrivateFolder();

private:
    // Valid only after init(), which sets m_dir.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    /// Puts the named thing at path("it"); empty when this user cannot.
    QString make(const QString &setup);
    // True when the current user cannot run a row with these needs.
    bool skipFor(Needs needs);

    // Replacing or destroying the QTemporaryDir removes its folder with all that the row made in
    // it.
    QScopedPointer<QTemporaryDir> m_dir;
};

// A row never sees what an earlier one left: reset() deletes the previous folder object. If the
// folder cannot be made, the QVERIFY fails the row before its test function runs.
void TestSafeFile::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

bool TestSafeFile::skipFor(Needs needs)
{
    // The effective user counts here, as it does for the kernel when it checks access. With user
    // 1000, Needs::Root gives true and the row is skipped; Needs::NotRoot and Needs::Anyone give
    // false.
    const bool root = ::geteuid() == 0;
    return (needs == Needs::Root && !root) || (needs == Needs::NotRoot && root);
}

// Chooses by the setup text of the tables, so the two must match to the letter. For "nothing" it
// succeeds and returns a path where no file exists. A failed step and an unknown name both return
// an empty string, which the callers turn into a test failure.
QString TestSafeFile::make(const QString &setup)
{
    const QString it = path(QStringLiteral("it"));
    const QString target = path(QStringLiteral("target"));
    const QByteArray nativeIt = QFile::encodeName(it);
    const QByteArray nativeTarget = QFile::encodeName(target);
    bool ok = true;
    if (setup == QLatin1String("regular file")) {
        // Mode 0644 differs from the 0600 that replace() must leave, so a mode carried over from
        // the old file would show.
        ok = write(it, "content", 0644);
    } else if (setup == QLatin1String("nothing")) {
    } else if (setup == QLatin1String("FIFO")) {
        ok = ::mkfifo(nativeIt.constData(), 0600) == 0;
    } else if (setup == QLatin1String("device")) {
        // Making a device node takes root, so a link to an existing device stands in. That is why
        // the "device" row expects viaLink, and why it accepts any owner: /dev/null is normally
        // root's.
        ok = ::symlink("/dev/null", nativeIt.constData()) == 0;
    } else if (setup == QLatin1String("folder")) {
        ok = ::mkdir(nativeIt.constData(), 0700) == 0;
    } else if (setup == QLatin1String("link to nothing")) {
        // The target is never created, so the link leads nowhere.
        ok = ::symlink(nativeTarget.constData(), nativeIt.constData()) == 0;
    } else if (setup == QLatin1String("link to a FIFO")) {
        ok = ::mkfifo(nativeTarget.constData(), 0600) == 0 && ::symlink(nativeTarget.constData(), nativeIt.constData()) == 0;
    } else if (setup == QLatin1String("own link to own file")) {
        ok = write(target, "content", 0644) && ::symlink(nativeTarget.constData(), nativeIt.constData()) == 0;
    } else if (setup == QLatin1String("link to itself")) {
        // Resolving this link never ends; the kernel gives up with ELOOP, which read() checks for.
        ok = ::symlink(nativeIt.constData(), nativeIt.constData()) == 0;
    } else if (setup == QLatin1String("file of another user")) {
        // The content goes in before the file changes hands.
        ok = write(it, "content", 0644) && TestSupport::giveToAnotherUser(it);
    } else if (setup == QLatin1String("link to a file of another user")) {
        ok = write(target, "content", 0644) && TestSupport::giveToAnotherUser(target)
             && ::symlink(nativeTarget.constData(), nativeIt.constData()) == 0;
    } else if (setup == QLatin1String("link made by another user")) {
        // It is the link's path that is given away, while the target stays the user's own. The
        // LinkByOther outcome thus depends on the link's owner alone.
        ok = write(target, "content", 0644) && ::symlink(nativeTarget.constData(), nativeIt.constData()) == 0
             && TestSupport::giveToAnotherUser(it);
    } else if (setup == QLatin1String("own link to a link made by another user")) {
        // A chain: "it" leads to "middle", which leads to "target". Only "middle" belongs to
        // another user, so looking at the owners of the first link and of the final file would
        // miss it.
        const QByteArray middle = QFile::encodeName(path(QStringLiteral("middle")));
        ok = write(target, "content", 0644) && ::symlink(nativeTarget.constData(), middle.constData()) == 0
             && TestSupport::giveToAnotherUser(path(QStringLiteral("middle")))
             && ::symlink("middle", nativeIt.constData()) == 0;
    } else if (setup == QLatin1String("mode 000")) {
        ok = write(it, "content", 0);
    } else {
        // A misspelt setup in a table ends here and fails its row instead of testing an empty
        // folder.
        ok = false;
    }
    return ok ? it : QString();
}

// What read() finds, table over what may lie at the path.
void TestSafeFile::read_data()
{
    // Where the outcome is not NotRegular, the type column holds 0 as a filler and is not
    // compared. viaLink is compared in every row, refused or not.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("anyOwner");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("viaLink");
    QTest::addColumn<Needs>("needs");
    using O = SafeFile::Outcome;
    // Far above the 7 bytes of "content", so size plays no part in the rows that use it.
    const int big = 1 << 20;
    QTest::newRow("regular file") << "regular file" << false << big << int(O::Ok) << 0 << false << Needs::Anyone;
    // The limit is inclusive: "content" has 7 bytes, so 7 still reads it, and 6 in the next row
    // gives TooLarge.
    QTest::newRow("at its size limit") << "regular file" << false << 7 << int(O::Ok) << 0 << false << Needs::Anyone;
    QTest::newRow("past its size limit") << "regular file" << false << 6 << int(O::TooLarge) << 0 << false << Needs::Anyone;
    QTest::newRow("nothing there") << "nothing" << false << big << int(O::Absent) << 0 << false << Needs::Anyone;
    QTest::newRow("FIFO") << "FIFO" << false << big << int(O::NotRegular) << int(S_IFIFO) << false << Needs::Anyone;
    QTest::newRow("FIFO, any owner") << "FIFO" << true << big << int(O::NotRegular) << int(S_IFIFO) << false << Needs::Anyone;
    QTest::newRow("device") << "device" << true << big << int(O::NotRegular) << int(S_IFCHR) << true << Needs::Anyone;
    QTest::newRow("folder") << "folder" << false << big << int(O::NotRegular) << int(S_IFDIR) << false << Needs::Anyone;
    // A link to nothing has no file whose type could be reported, hence NotRegular with type 0. It
    // is told apart from Absent, which means that not even a link is there.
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
    // With any owner accepted, the link's owner does not matter either, but viaLink is still
    // reported.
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
    // Comes before make(), which would fail for want of rights and report an error where a skip is
    // meant.
    if (skipFor(needs))
        QSKIP(needs == Needs::Root ? "only root can make a file of another user"
                                   : "root reads a file whatever its mode");
    const QString it = make(setup);
    QVERIFY(!it.isEmpty());

    // Stands before the call it guards; the FIFO rows would otherwise hang if read() opened the
    // FIFO and waited for a writer.
    AlarmGuard guard;
    const SafeFile::Result r = SafeFile::read(it, limit, anyOwner ? SafeFile::Owner::Anyone : SafeFile::Owner::User);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.viaLink, viaLink);
    if (r.outcome == SafeFile::Outcome::NotRegular)
        QCOMPARE(int(r.type), type);
    if (r.outcome == SafeFile::Outcome::Ok) {
        QCOMPARE(r.data, QByteArray("content"));
        // Only permission bits are expected in mode: with the file type bits left in, a regular
        // file would not compare equal to 0644.
        QCOMPARE(int(r.mode), 0644);
        // The result may name the link or the file behind it, so both sides are resolved before
        // they are compared.
        QCOMPARE(QFileInfo(r.path).canonicalFilePath(), QFileInfo(it).canonicalFilePath());
    } else {
        // A refusal hands over no data at all, not even the first bytes of a file past its limit.
        QVERIFY(r.data.isEmpty());
    }
    if (setup == QLatin1String("link to itself"))
        QCOMPARE(r.error, ELOOP);
    if (setup == QLatin1String("mode 000"))
        QCOMPARE(r.error, EACCES);
}

// replace() gives the path a new private file, renamed over the old one, and
// never writes through a link that is not all the user's own.
void TestSafeFile::replace_data()
{
    // The setups are those of make(). A link to nothing is refused, not taken as leave to create
    // its target.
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

// Tells a new file from a rewritten one by a second hard link, "old", to the file that was there.
// After a rename "old" still reads "content"; had the file been rewritten in place, "old" would
// read "new content" too.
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
    // For a link, the file behind it is the one to be replaced. One step is enough, since no setup
    // in this table uses a chain of links.
    const QString written = link ? target : it;
    const QByteArray before = contentOf(written);
    // This is -1 for a link to nothing, and the same -1 is required afterwards, which proves that
    // no target was created.
    const int modeBefore = modeOf(written);
    const QString old = path(QStringLiteral("old"));
    const bool hadFile = QFileInfo(written).isFile();
    // Hard links are made for regular files only; a folder cannot have one, and for a FIFO there
    // is no content to compare.
    if (hadFile)
        QVERIFY(::link(QFile::encodeName(written).constData(), QFile::encodeName(old).constData()) == 0);

    AlarmGuard guard;
    // With no umask to help, the 0600 expected below has to come from replace() itself. The old
    // mask is put back before the first QCOMPARE, as a failing one returns at once.
    const mode_t previous = ::umask(0);
    const SafeFile::Result r = SafeFile::replace(it, "new content");
    ::umask(previous);
    QCOMPARE(int(r.outcome), outcome);
    // A link must still be a link afterwards: the new file goes to the target, not over the link.
    QCOMPARE(QFileInfo(it).isSymLink(), link);
    if (r.ok()) {
        QCOMPARE(contentOf(written), QByteArray("new content"));
        QCOMPARE(modeOf(written), 0600);
        QCOMPARE(QFileInfo(r.path).canonicalFilePath(), QFileInfo(written).canonicalFilePath());
        if (hadFile)
            QCOMPARE(contentOf(old), before); // a new file, not the old one rewritten
    } else {
        // For a FIFO or a folder both contents read as empty, so there the mode comparison carries
        // the check.
        QCOMPARE(contentOf(written), before);
        QCOMPARE(modeOf(written), modeBefore);
    }
    // No new file left behind, whatever happened.
    QStringList expected{QStringLiteral("it")};
    // Looks at the target as it is now, so one created by mistake would be expected here; the mode
    // comparison above is what catches that.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        expected << QStringLiteral("target");
    if (hadFile)
        expected << QStringLiteral("old");
    // Hidden shows a leftover whose name starts with a dot. System is needed for the rows that
    // leave a FIFO or a broken link in place, which the listing would otherwise omit.
    QStringList found = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    expected.sort();
    found.sort();
    QCOMPARE(found, expected);
}

// Folders made are the user's alone whatever the umask; an existing one that
// others may write into is narrowed; one that is not the user's is refused.
void TestSafeFile::makePrivateFolder_data()
{
    // These setup names belong to makePrivateFolder(), not to make(). For a refused row, modeAfter
    // is the mode it started with, so a refusal must change nothing.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("modeAfter");
    QTest::addColumn<Needs>("needs");
    using O = SafeFile::Outcome;
    QTest::newRow("three missing levels") << "missing" << int(O::Ok) << 0700 << Needs::Anyone;
    QTest::newRow("open to everyone") << "0777" << int(O::Ok) << 0700 << Needs::Anyone;
    // Others may read this folder but not write into it, so its mode is left alone, unlike the
    // 0777 above, which is cut to 0700.
    QTest::newRow("readable by others only") << "0755" << int(O::Ok) << 0755 << Needs::Anyone;
    // 0600 is the mode write() gives by default.
    QTest::newRow("a file in its place") << "file" << int(O::NotRegular) << 0600 << Needs::Anyone;
    QTest::newRow("own link to own folder") << "own link" << int(O::Ok) << 0700 << Needs::Anyone;
    QTest::newRow("folder of another user") << "foreign" << int(O::OwnedByOther) << 0777 << Needs::Root;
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
        // mkdir() applies the umask: with 022 the folder would come out as 0755 and there would be
        // nothing to narrow. The chmod() makes it 0777 for certain.
        QVERIFY(::mkdir(target.constData(), 0777) == 0 && ::chmod(target.constData(), 0777) == 0);
        QVERIFY(::symlink(target.constData(), native.constData()) == 0);
        if (setup == QLatin1String("foreign link"))
            QVERIFY(TestSupport::giveToAnotherUser(folder));
    } else {
        folder = path(QStringLiteral("f"));
        // All setups that reach this branch except "0755" get 0777, "foreign" included. A misspelt
        // name would land here too, so new setups need a branch of their own.
        const mode_t mode = setup == QLatin1String("0755") ? 0755 : 0777;
        QVERIFY(::mkdir(native.constData(), mode) == 0 && ::chmod(native.constData(), mode) == 0);
        if (setup == QLatin1String("foreign"))
            QVERIFY(TestSupport::giveToAnotherUser(folder));
    }

    // With the umask at 0, a folder made with a plain 0777 would stay open to everyone and show in
    // the modes below.
    const mode_t previous = ::umask(0);
    const SafeFile::Result r = SafeFile::makePrivateFolder(folder);
    ::umask(previous);
    QCOMPARE(int(r.outcome), outcome);
    // modeOf() follows links, so in the link rows this is the mode of the folder behind the link.
    QCOMPARE(modeOf(folder), modeAfter);
    if (setup == QLatin1String("missing")) {
        // The folders made on the way must be private as well, not just the last one.
        QCOMPARE(modeOf(path(QStringLiteral("a"))), 0700);
        QCOMPARE(modeOf(path(QStringLiteral("a/b"))), 0700);
    }
}

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
