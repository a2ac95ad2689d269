#include "app/textexporter.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>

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
    // A file that is replaced whole or not at all: a failed write leaves the old one.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("Não foi possível salvar em %1: %2").arg(path, out.errorString());
    const QByteArray bytes = text.toUtf8();
    if (out.write(bytes) != bytes.size() || !out.commit())
        return QStringLiteral("Não foi possível salvar em %1: %2").arg(path, out.errorString());
    return QString();
}
