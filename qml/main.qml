import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Layouts 1.3
import QtQuick.Window 2.2

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 1024
    height: 800
    visible: true

    // The dialogs, in files of their own, are made the first time they are
    // needed: most starts never open them, and loading them (with the dialog
    // module) would delay the window's first frame.
    property var settingsDialogObject: null
    property var aboutDialogObject: null

    function makeDialog(file) {
        var component = Qt.createComponent(file)
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return null
        }
        return component.createObject(window, { mainWindow: window })
    }

    property var optionsMenuObject: null

    function ensureOptionsMenu() {
        if (!optionsMenuObject)
            optionsMenuObject = optionsMenuComponent.createObject(menuButton)
        return optionsMenuObject
    }

    function ensureSettingsDialog() {
        if (!settingsDialogObject)
            settingsDialogObject = makeDialog("SettingsDialog.qml")
        return settingsDialogObject
    }

    function ensureAboutDialog() {
        if (!aboutDialogObject)
            aboutDialogObject = makeDialog("AboutDialog.qml")
        return aboutDialogObject
    }

    function openSettings() {
        var dialog = ensureSettingsDialog()
        dialog.loadSettings()
        dialog.open()
    }

    function openPage(url) {
        stackView.push(Qt.resolvedUrl(url))
    }

    Rectangle {
        objectName: "background"
        color: "#F7EFE0"
        anchors.fill: parent
    }

    toolBar: Rectangle {
        id: toolBar
        objectName: "toolBar"
        width: parent ? parent.width : 0
        height: 70
        color: "#0C903F"

        RowLayout {
            anchors.fill: parent
            spacing: 6

            Rectangle {
                id: backButton
                objectName: "backButton"
                Layout.preferredWidth: 10
                Layout.preferredHeight: 50
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.alignment: Qt.AlignVCenter
                radius: 4
                antialiasing: true
                color: backMouse.pressed ? "#0C903F" : "transparent"
                opacity: stackView.depth > 1 ? 1 : 0
                Behavior on opacity { NumberAnimation { objectName: "backFade" } }

                Image {
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    source: "qrc:/images/back@3x.png"
                    fillMode: Image.PreserveAspectFit
                }
                MouseArea {
                    id: backMouse
                    objectName: "backMouse"
                    anchors.fill: parent
                    anchors.margins: -10
                    onClicked: stackView.pop()
                }
            }

            // A plain Text drawn as a Label draws it: a Label would load the
            // controls' palette and text helpers before the first frame.
            Text {
                objectName: "titleLabel"
                renderType: Text.NativeRendering
                text: "ORV-Tools"
                color: "white"
                font.pixelSize: 42
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Layout.fillWidth: true
            }

            Rectangle {
                id: menuButton
                objectName: "menuButton"
                Layout.preferredWidth: 20
                Layout.preferredHeight: toolBar.height
                Layout.fillWidth: true
                color: menuMouse.pressed ? "#0C903F" : "transparent"
                opacity: menuMouse.pressed ? 0.5 : 1

                Image {
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    source: "images/menu.png"
                    fillMode: Image.PreserveAspectFit
                }
                MouseArea {
                    id: menuMouse
                    objectName: "menuMouse"
                    anchors.fill: parent
                    anchors.margins: -10
                    onClicked: window.ensureOptionsMenu().popup()
                }

                // Made on its first use, like the dialogs: loading the menu's style
                // is a tenth of the window's first frame.
                Component {
                    id: optionsMenuComponent
                    Menu {
                        objectName: "optionsMenu"
                        MenuItem {
                            objectName: "settingsMenuItem"
                            text: "Configurações"
                            onTriggered: window.openSettings()
                        }
                        MenuItem {
                            objectName: "aboutMenuItem"
                            text: "Sobre"
                            onTriggered: window.ensureAboutDialog().open()
                        }
                    }
                }
            }
        }
    }

    ListModel {
        id: pageModel
        ListElement {
            title: "Teste de Interface HTTPS"
            page: "qrc:/pages/AutoTest.qml"
        }
        ListElement {
            title: "Teste Manual"
            page: "qrc:/pages/ManualsFunctions.qml"
        }
        ListElement {
            title: "Visualiza logs do Comunicador"
            page: "qrc:/pages/LogComunicadorPage.qml"
        }
        ListElement {
            title: "Visualiza logs do ORv-https"
            page: "qrc:/pages/LogOrvHttpsPage.qml"
        }
    }

    StackView {
        id: stackView
        objectName: "stackView"
        anchors.fill: parent
        focus: true

        Keys.onReleased: {
            if (event.key === Qt.Key_Back && stackView.depth > 1) {
                stackView.pop()
                event.accepted = true
            }
        }

        initialItem: Item {
            width: parent ? parent.width : 0
            height: parent ? parent.height : 0

            ListView {
                id: pageList
                objectName: "pageList"
                anchors.fill: parent
                model: pageModel
                delegate: AndroidDelegate {
                    objectName: "pageEntry" + index
                    text: title
                    onClicked: window.openPage(page)
                }
            }
        }
    }
}
