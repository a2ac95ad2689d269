#include "app/textexporter.h"

#include "config/safefile.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

void TextExporter::copy(const QString &text) const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    if (clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
}

QString TextExporter::save(const QUrl &file, const QString &text) const
{
    if (!file.isLocalFile())
        return QStringLiteral("Não foi possível salvar: \"%1\" não é um arquivo deste computador.")
            .arg(file.toDisplayString());
    const QString path = QDir::toNativeSeparators(file.toLocalFile());
    // Whole or not at all, as every file the program writes: a failed write
    // leaves the old file; an existing file keeps its mode, a new one is made
    // as any program makes one (0666 less the umask).
    const SafeFile::Result written = SafeFile::replaceOutput(path, text.toUtf8(), 0666, true);
    if (!written.ok())
        return QStringLiteral("Não foi possível salvar em %1: %2.")
            .arg(path, SafeFile::reason(written, SafeFile::Language::Portuguese));
    return QString();
}
