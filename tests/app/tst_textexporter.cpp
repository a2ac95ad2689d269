/*
 * Runs one save per data row against a target path prepared to accept or refuse it, then checks
 * the returned message, the bytes left on disk and the permission bits. The row's setup string
 * selects what stands at the path beforehand, and an empty expected message marks a save that must
 * succeed. Two rows mount a tmpfs over the output folder, so they need root and are skipped
 * otherwise. Results are read while that mount is still in place and compared only after it is
 * gone.
 */
#include "app/textexporter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a link would report its own mode, not its target's; -1 means nothing could be
// examined at the path.
int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray contentOf(const QString &path)
{
    // The isFile test comes before open because opening a FIFO for reading would block until a
    // writer appears.
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

/// An answer or a log saved from the window is written whole or not at all,
/// and a failure says, in Portuguese, which file and why.
class tst_TextExporter : public QObject
{
    Q_OBJECT

private slots:
    void save_data();
    void save();
};

void tst_TextExporter::save_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message"); // contained; empty when the save succeeds
    QTest::addColumn<int>("mode");        // of the file afterwards
    // 0640 is the usual 0666 with the umask of 027 set in save() taken away.
    QTest::newRow("new file, as any program makes one") << "nothing" << QString() << 0640;
    QTest::newRow("existing 0600 file keeps 0600") << "0600 file" << QString() << 0600;
    QTest::newRow("FIFO refused") << "FIFO" << "não é um arquivo comum (é um FIFO)" << 0600;
    QTest::newRow("folder refused") << "folder" << "é uma pasta" << 0700;
    QTest::newRow("full disk keeps the old file") << "full disk" << "disco cheio" << 0644;
    QTest::newRow("read-only mount keeps the old file") << "read-only" << "sistema de arquivos somente leitura" << 0644;
}

void tst_TextExporter::save()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(int, mode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/answer.txt");
    const QByteArray native = QFile::encodeName(path);
    const QByteArray old("old answer\n");
    bool mounted = false;
    auto writeOld = [&](mode_t m) {
        QFile f(path);
        // chmod ignores the umask, so the old file gets exactly mode m.
        return f.open(QIODevice::WriteOnly) && f.write(old) == old.size() && f.setPermissions(QFileDevice::ReadOwner)
               && ::chmod(native.constData(), m) == 0;
    };
    if (setup == QLatin1String("0600 file")) {
        QVERIFY(writeOld(0600));
    } else if (setup == QLatin1String("FIFO")) {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(::mkdir(native.constData(), 0700) == 0);
    } else if (setup == QLatin1String("full disk") || setup == QLatin1String("read-only")) {
        mounted = ::geteuid() == 0
                  && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted)
            QSKIP("mounting a file system needs root");
        // Written after the mount, which would hide an earlier file, and before the disk is filled
        // or made read-only.
        QVERIFY(writeOld(0644));
        if (setup == QLatin1String("full disk")) {
            QFile filler(folder + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            // The flush matters: write() alone may only fill QFile's buffer and not notice that
            // the 64k are used up.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        } else {
            QVERIFY(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                            nullptr) == 0);
        }
    }
    // False for the FIFO and the folder, which have no old content to compare.
    const bool hadOld = QFileInfo(path).isFile();

    const mode_t previous = ::umask(027);
    const QString answer = TextExporter().save(QUrl::fromLocalFile(path), QString(20000, QLatin1Char('r')));
    ::umask(previous);
    const int modeAfter = modeOf(path);
    const QByteArray content = contentOf(path);
    // Unmounted before the checks, since a failing check returns from the function and would leave
    // the mount behind.
    if (mounted)
        ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);

    if (message.isEmpty()) {
        QCOMPARE(answer, QString());
        QCOMPARE(content, QByteArray(20000, 'r'));
    } else {
        QVERIFY2(answer.startsWith(QStringLiteral("Não foi possível salvar")) && answer.contains(path)
                     && answer.contains(message),
                 qPrintable(answer));
        if (hadOld)
            QCOMPARE(content, old);
    }
    QCOMPARE(modeAfter, mode);
}

QTEST_MAIN(tst_TextExporter)
#include "tst_textexporter.moc"
