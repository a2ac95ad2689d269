import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import OrvTools 1.0

// What keeps the stored activation parameters from being read, at the foot
// of the window, with the way to the settings.
ToolBar {
    objectName: "storeProblemBar"
    property var mainWindow: null
    property string problem: ""
    visible: problem !== ""
    background: Rectangle { color: Theme.failureTint }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12
        Label {
            objectName: "storeProblemBarText"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.failure
            text: problem
        }
        KeyButton {
            objectName: "storeProblemSettingsButton"
            text: "Abrir Configurações"
            onClicked: mainWindow.openSettings()
        }
    }
}
