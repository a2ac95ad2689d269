import QtQuick 2.5
import QtQuick.Dialogs 1.2

Dialog {
    id: aboutDialog
    objectName: "aboutDialog"
    // The window it tells about (given when it is made).
    property var mainWindow: null

    title: "Sobre"
    width: mainWindow ? Math.round(Math.min(mainWindow.width, mainWindow.height) / 3 * 2) : 400
    Component.onCompleted: followContentHeight()

    function configurationFileText() {
        var file = g_appInfo.configurationFile
        return "Arquivo de configuração: " + (file !== "" ? file : "nenhum arquivo de configuração encontrado")
    }

    // A dialog given a width gets no height of its own from the dialog
    // framework; let it follow what its content asks for.
    function followContentHeight() {
        var content = contentItem
        height = Qt.binding(function() { return content.implicitHeight })
    }

    Column {
        width: parent ? parent.width : 0
        spacing: 20

        Text {
            objectName: "aboutText"
            width: parent.width
            text: "Software de análise do Driver ORV Divez-iv."
            font.pixelSize: 16
            wrapMode: Text.WordWrap
        }
        Text {
            objectName: "aboutVersion"
            width: parent.width
            text: "Versão " + g_appInfo.version
            font.pixelSize: 14
        }
        // Selectable, so that the path can be copied into a terminal.
        TextEdit {
            objectName: "aboutConfigurationFile"
            width: parent.width
            text: configurationFileText()
            font.pixelSize: 14
            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
            readOnly: true
            selectByMouse: true
        }
    }
}
