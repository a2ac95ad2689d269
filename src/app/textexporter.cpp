/*
 * Puts a text on the clipboard or writes it to a file the user picked, with the paths and
 * Portuguese messages that go with it. A save passes through targetProblem() and localPath() to
 * SafeFile, and reaches remember() only once the write has succeeded. The folder noted there is
 * the one state kept, and saveFolder() prefers it.
 */
#include "app/textexporter.h"

#include "config/safefile.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

void TextExporter::copy(const QString &text) const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    if (clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
}

QString TextExporter::targetProblem(const QUrl &file) const
{
    // Tested first: toLocalFile() is empty for a URL that is not local, which the next check would
    // report as a missing folder.
    if (!file.isLocalFile())
        return QStringLiteral("Não foi possível salvar: \"%1\" não é um arquivo deste computador.")
            .arg(file.toDisplayString());
    const QString path = file.toLocalFile();
    // A bare name would land in whatever folder the program was started from.
    if (QDir::isRelativePath(path))
        return QStringLiteral("Não foi possível salvar: \"%1\" não diz em que pasta salvar.").arg(path);
    // Catches only a folder that exists; a path whose parent is missing passes here.
    if (QFileInfo(path).isDir())
        return QStringLiteral("Não foi possível salvar: %1 é uma pasta; escolha um nome de arquivo.")
            .arg(QDir::toNativeSeparators(path));
    return QString();
}

QString TextExporter::localPath(const QUrl &file) const
{
    return file.isLocalFile() ? QDir::toNativeSeparators(file.toLocalFile()) : file.toDisplayString();
}

QUrl TextExporter::fileIn(const QUrl &folder, const QString &name) const
{
    const QString base = folder.isLocalFile() ? folder.toLocalFile() : QDir::homePath();
    return QUrl::fromLocalFile(QDir(base).filePath(name));
}

QString TextExporter::save(const QUrl &file, const QString &text)
{
    const QString problem = targetProblem(file);
    if (!problem.isEmpty())
        return problem;
    const QString path = localPath(file);
    // Whole or not at all, as every file the program writes: a failed write
    // leaves the old file; an existing file keeps its mode, a new one is made
    // as any program makes one (0666 less the umask).
    const SafeFile::Result written = SafeFile::replaceOutput(path, text.toUtf8(), 0666, true);
    if (!written.ok())
        return QStringLiteral("Não foi possível salvar em %1: %2.")
            .arg(path, SafeFile::reason(written, SafeFile::Language::Portuguese));
    remember(file);
    return QString();
}

void TextExporter::remember(const QUrl &file)
{
    if (!file.isLocalFile())
        return;
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
    // Saving a.txt and then b.txt in /home/x signals once, as both reduce to the same folder.
    if (folder != m_lastFolder) {
        m_lastFolder = folder;
        emit saveFolderChanged();
    }
}

QUrl TextExporter::saveFolder() const
{
    if (!m_lastFolder.isEmpty())
        return m_lastFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // writableLocation() may name a folder that does not exist, hence the look on disk before
    // offering it.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return QUrl::fromLocalFile(documents);
    return QUrl::fromLocalFile(QDir::homePath());
}
