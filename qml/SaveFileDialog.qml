import QtQuick 2.15
import Qt.labs.platform 1.1 as Platform
import OrvTools 1.0

// The save dialog of the desktop: a name field holding the suggested name,
// the documents folder at first and then the folder used last, and a
// question before a file is replaced.
Platform.FileDialog {
    id: dialog
    // What the name field offers; its extension is added to a bare name.
    property string suggestedName: ""

    fileMode: Platform.FileDialog.SaveFile
    defaultSuffix: {
        var dot = suggestedName.lastIndexOf(".")
        return dot > 0 ? suggestedName.substring(dot + 1) : ""
    }

    // The chosen file, after the dialog has closed.
    signal chosen(url file)

    function openWith(name) {
        suggestedName = name
        folder = TextExporter.saveFolder
        open()
        // Once shown: the dialog takes its folder on showing, which empties the name field.
        currentFile = TextExporter.fileIn(TextExporter.saveFolder, name)
    }

    onAccepted: {
        TextExporter.remember(file)
        chosen(file)
    }
}
