#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

/// Hands a text the technician wants to keep to the clipboard or to a file
/// of their choosing, for the pages (QML has no clipboard of its own).
class TextExporter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// Puts text on the system clipboard (and the selection, where there is one).
    Q_INVOKABLE void copy(const QString &text) const;
    /// Writes text as UTF-8 to the local file named by file, replacing it whole
    /// or not at all; a device, a FIFO, a folder or another user's link in its
    /// place is refused and left alone (SafeFile::replaceOutput). Empty on
    /// success, else a Portuguese sentence naming the file and the reason.
    Q_INVOKABLE QString save(const QUrl &file, const QString &text) const;
};
