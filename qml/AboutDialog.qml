import QtQuick 2.15
import QtQuick.Controls 2.15
import OrvTools 1.0

WindowDialog {
    id: aboutDialog
    objectName: "aboutDialog"
    // The window it tells about (given when it is made).
    property var mainWindow: null

    title: "Sobre"
    preferredWidth: mainWindow ? Math.round(Math.min(mainWindow.width, mainWindow.height) / 3 * 2) : 400
    standardButtons: Dialog.Ok

    function configurationFileText() {
        var file = AppInfo.configurationFile
        return "Arquivo de configuração: " + (file !== "" ? file : "nenhum arquivo de configuração encontrado")
    }

    onOpened: aboutScroll.forceActiveFocus()

    ScrollView {
        id: aboutScroll
        objectName: "aboutScroll"
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth

        Column {
            width: aboutScroll.availableWidth
            spacing: 20

            Label {
                objectName: "aboutText"
                width: parent.width
                text: "Software de análise do Driver ORV Divez-iv."
                font.pixelSize: Theme.aboutTextSize
                wrapMode: Text.WordWrap
            }
            Label {
                objectName: "aboutVersion"
                width: parent.width
                text: "Versão " + AppInfo.version
                font.pixelSize: 14
            }
            // Selectable, so that the path can be copied into a terminal.
            TextArea {
                objectName: "aboutConfigurationFile"
                width: parent.width
                text: aboutDialog.configurationFileText()
                font.pixelSize: 14
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                readOnly: true
                selectByMouse: true
                padding: 0
                background: null
                Accessible.name: "Arquivo de configuração"
            }
        }
    }
}
