import QtQuick 2.15
import QtQuick.Controls 2.15
// The tool bar's own look: the templates, without loading a style's files
// for controls whose every part is drawn here.
import QtQuick.Templates 2.15 as T
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import OrvTools 1.0

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    // As asked where the screen has room, else the room there is: a small
    // laptop screen still shows the window's bottom edge.
    width: fitted(Theme.windowWidth, Screen.desktopAvailableWidth)
    height: fitted(Theme.windowHeight, Screen.desktopAvailableHeight)
    visible: true

    function fitted(wanted, available) {
        return available > 0 ? Math.min(wanted, available) : wanted
    }

    // The dialogs, in files of their own, are made the first time they are
    // needed: most starts never open them.
    property var settingsDialogObject: null
    property var aboutDialogObject: null

    function makeDialog(file) {
        var component = Qt.createComponent(file)
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return null
        }
        return component.createObject(Overlay.overlay, { mainWindow: window })
    }

    property var optionsMenuObject: null

    function ensureOptionsMenu() {
        if (!optionsMenuObject) {
            var component = Qt.createComponent("OptionsMenu.qml")
            if (component.status !== Component.Ready) {
                console.warn(component.errorString())
                return null
            }
            optionsMenuObject = component.createObject(menuButton, { mainWindow: window })
        }
        return optionsMenuObject
    }

    function openOptionsMenu() {
        var menu = ensureOptionsMenu()
        if (menu)
            menu.popup(menuButton, menuButton.width - menu.width, menuButton.height)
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

    // What keeps the stored activation parameters from being read, named
    // from the first moments on; "" when nothing does. Read again whenever
    // the settings dialog closes: a save or a reset may have mended it.
    property string storeProblem: ""
    function refreshStoreProblem() {
        storeProblem = g_reg.problem()
    }
    Connections {
        target: window.settingsDialogObject
        ignoreUnknownSignals: true
        function onClosed() { window.refreshStoreProblem() }
    }
    // After the first frame, which it would otherwise delay.
    onFrameSwapped: if (!storeProblemRead) { storeProblemRead = true; Qt.callLater(refreshStoreProblem) }
    property bool storeProblemRead: false

    // Made the first time there is something to say: the bar's style files
    // would otherwise be loaded before every first frame. Kept once made.
    footer: Loader {
        active: window.storeProblem !== "" || item !== null
        visible: item !== null && window.storeProblem !== ""
        source: "StoreProblemBar.qml"
        onLoaded: {
            item.mainWindow = window
            item.problem = Qt.binding(function() { return window.storeProblem })
        }
    }

    function openAbout() {
        ensureAboutDialog().open()
    }

    function openPage(url) {
        stackView.push(Qt.resolvedUrl(url))
    }

    function goBack() {
        if (stackView.depth > 1)
            stackView.pop()
    }

    // A text field keeps Backspace for itself.
    function inTextField() {
        var item = window.activeFocusItem
        return item !== null && item.cursorPosition !== undefined && item.readOnly !== true
    }

    background: Rectangle {
        objectName: "background"
        color: Theme.content
    }

    header: T.ToolBar {
        id: toolBar
        objectName: "toolBar"
        height: Theme.toolBarHeight
        padding: 0

        background: Rectangle {
            objectName: "toolBarBackground"
            color: Theme.toolBar
        }
        // What the tests and the window read as the bar's colour.
        readonly property color color: Theme.toolBar

        RowLayout {
            anchors.fill: parent
            spacing: 6

            T.ToolButton {
                id: backButton
                objectName: "backButton"
                Layout.preferredWidth: 10
                Layout.preferredHeight: 50
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.alignment: Qt.AlignVCenter
                // Out of the Tab order while there is nowhere to go back to.
                enabled: stackView.depth > 1
                focusPolicy: Qt.StrongFocus
                opacity: stackView.depth > 1 ? 1 : 0
                property alias fade: backFade
                Behavior on opacity { NumberAnimation { id: backFade; objectName: "backFade" } }
                Accessible.name: "Voltar"
                Accessible.role: Accessible.Button
                onClicked: window.goBack()

                background: Rectangle {
                    radius: 4
                    antialiasing: true
                    color: backButton.pressed ? Theme.toolBar : "transparent"
                    FocusFrame { control: backButton }
                }
                contentItem: Item {
                    Image {
                        anchors.centerIn: parent
                        width: 32
                        height: 32
                        source: "qrc:/images/back@3x.png"
                        fillMode: Image.PreserveAspectFit
                    }
                }
            }

            // A plain Text: a Label would load the style's text helpers before the first frame.
            Text {
                objectName: "titleLabel"
                renderType: Text.NativeRendering
                text: "ORV-Tools"
                color: Theme.toolBarText
                font.pixelSize: Theme.titleSize
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Layout.fillWidth: true
                Accessible.role: Accessible.TitleBar
            }

            T.ToolButton {
                id: menuButton
                objectName: "menuButton"
                Layout.preferredWidth: 20
                Layout.preferredHeight: toolBar.height
                Layout.fillWidth: true
                focusPolicy: Qt.StrongFocus
                opacity: pressed ? 0.5 : 1
                Accessible.name: "Opções"
                Accessible.description: "Configurações e Sobre (F10)"
                Accessible.role: Accessible.ButtonMenu
                onClicked: window.openOptionsMenu()

                background: Rectangle {
                    color: menuButton.pressed ? Theme.toolBar : "transparent"
                    FocusFrame { control: menuButton }
                }
                contentItem: Item {
                    Image {
                        anchors.centerIn: parent
                        width: 32
                        height: 32
                        source: "images/menu.png"
                        fillMode: Image.PreserveAspectFit
                    }
                }
            }
        }
    }

    Shortcut {
        sequences: ["F10", "Alt+M"]
        onActivated: window.openOptionsMenu()
    }
    Shortcut {
        sequence: "Alt+Left"
        enabled: stackView.depth > 1
        onActivated: window.goBack()
    }
    Shortcut {
        sequence: "Backspace"
        enabled: stackView.depth > 1 && !window.inTextField()
        onActivated: window.goBack()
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

        Keys.onReleased: (event) => {
            if (event.key === Qt.Key_Back && stackView.depth > 1) {
                stackView.pop()
                event.accepted = true
            }
        }

        // The page that comes to the top takes the keyboard: the list on
        // the way back, a page's first control on the way in.
        onCurrentItemChanged: if (currentItem) currentItem.forceActiveFocus()

        initialItem: FocusScope {
            objectName: "listPage"
            focus: true

            ListView {
                id: pageList
                objectName: "pageList"
                anchors.fill: parent
                model: pageModel
                focus: true
                activeFocusOnTab: true
                keyNavigationWraps: false
                boundsBehavior: Flickable.StopAtBounds
                Accessible.name: "Ferramentas"
                Accessible.role: Accessible.List
                delegate: AndroidDelegate {
                    objectName: "pageEntry" + index
                    text: title
                    onClicked: window.openPage(page)
                }
                Keys.onReturnPressed: window.openPage(pageModel.get(currentIndex).page)
                Keys.onEnterPressed: window.openPage(pageModel.get(currentIndex).page)
                Keys.onSpacePressed: window.openPage(pageModel.get(currentIndex).page)
            }
        }
    }
}
