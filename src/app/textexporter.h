#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

/// Hands a text the technician wants to keep to the clipboard or to a file
/// of their choosing, for the pages (QML has no clipboard of its own), and
/// remembers where the last file went so that the next save dialog opens there.
class TextExporter : public QObject
{
    Q_OBJECT
    /// Where a save dialog starts: the folder of the last file saved in this
    /// session, else the user's documents folder (else home).
    Q_PROPERTY(QUrl saveFolder READ saveFolder NOTIFY saveFolderChanged)

public:
    using QObject::QObject;

    /// Puts text on the system clipboard (and the selection, where there is one).
    Q_INVOKABLE void copy(const QString &text) const;
    /// Writes text as UTF-8 to the local file named by file, replacing it whole
    /// or not at all; a device, a FIFO, a folder or another user's link in its
    /// place is refused and left alone (SafeFile::replaceOutput). Empty on
    /// success, else a Portuguese sentence naming the file and the reason.
    Q_INVOKABLE QString save(const QUrl &file, const QString &text);
    /// Why file cannot be written to (not local, not a full path, a folder);
    /// empty when it can be tried.
    Q_INVOKABLE QString targetProblem(const QUrl &file) const;
    /// The file's path as the technician reads it ("/home/x/a.txt").
    Q_INVOKABLE QString localPath(const QUrl &file) const;
    /// A file in folder under name: what a save dialog proposes.
    Q_INVOKABLE QUrl fileIn(const QUrl &folder, const QString &name) const;
    /// Notes that a file was written there; the next dialog starts in its folder.
    Q_INVOKABLE void remember(const QUrl &file);

    QUrl saveFolder() const;

signals:
    void saveFolderChanged();

private:
    QUrl m_lastFolder;
};
