import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.3
import QtQuick.Window 2.2

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 1024
    height: 800
    visible: true

    // Why OK was refused the last time (shown in the dialog until the next open).
    property string settingsRefusal: ""
    // Why the store cannot keep values (a damaged key or settings file), "" while it can.
    property string storeProblem: ""

    function readStoreProblem() {
        return typeof g_reg.problem === "function" ? g_reg.problem() : ""
    }

    // The dialogs are made the first time they are needed: most starts never
    // open them, and building them would delay the window's first frame.
    property var settingsDialogObject: null
    property var aboutDialogObject: null

    function ensureSettingsDialog() {
        if (!settingsDialogObject)
            settingsDialogObject = settingsDialogComponent.createObject(window)
        return settingsDialogObject
    }

    function ensureAboutDialog() {
        if (!aboutDialogObject)
            aboutDialogObject = aboutDialogComponent.createObject(window)
        return aboutDialogObject
    }

    function openSettings() {
        var dialog = ensureSettingsDialog()
        dialog.loadSettings()
        dialog.open()
    }

    function configurationFileText() {
        var file = g_appInfo.configurationFile
        return "Arquivo de configuração: " + (file !== "" ? file : "nenhum arquivo de configuração encontrado")
    }

    // A dialog given a width gets no height of its own from the dialog
    // framework; let it follow what its content asks for.
    function followContentHeight(dialog) {
        var content = dialog.contentItem
        dialog.height = Qt.binding(function() { return content.implicitHeight })
    }

    // A click into the empty part of a masked field leaves the cursor behind
    // the mask's last place, where nothing can be typed: start at the first free one.
    function toFirstFreePlace(field) {
        var free = field.displayText.indexOf(" ")
        if (field.activeFocus && free >= 0 && field.cursorPosition > free)
            field.cursorPosition = free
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

            Label {
                objectName: "titleLabel"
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
                    onClicked: optionsMenu.popup()
                }

                Menu {
                    id: optionsMenu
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

    Component {
        id: settingsDialogComponent
        Dialog {
            id: settingsDialog
            objectName: "settingsDialog"
            title: "Configurações"
            modality: Qt.ApplicationModal
            width: Math.round(Math.min(window.width, window.height) / 3 * 2)
            standardButtons: StandardButton.Ok | StandardButton.Cancel
            onAccepted: settingsDialog.acceptSettings()
            Component.onCompleted: window.followContentHeight(settingsDialog)

            // The fields show what is stored each time the dialog opens, never an
            // edit that was cancelled.
            function loadSettings() {
                activationCodeField.text = g_reg.readActivationCode()
                cnpjField.text = g_reg.readCNPJCompany()
                window.settingsRefusal = ""
                window.storeProblem = window.readStoreProblem()
            }

            // The message that keeps OK from saving, or "" when the fields may be saved.
            function settingsCheck() {
                window.storeProblem = window.readStoreProblem()
                if (window.storeProblem !== "")
                    return "Nada foi salvo: as configurações não podem ser gravadas (veja acima)."
                return g_cnpjCheck.problem(cnpjField.text)
            }

            // The four values the activation needs, stored together so that the
            // manual commands page finds a complete set after OK. A CNPJ whose check
            // digits disagree stops all of them: the dialog stays open with the edits.
            function acceptSettings() {
                var refusal = settingsCheck()
                if (refusal !== "") {
                    window.settingsRefusal = refusal
                    // After the dialog framework has finished closing it.
                    Qt.callLater(settingsDialog.open)
                    return false
                }
                saveSettings()
                return true
            }

            function saveSettings() {
                g_reg.saveActivationCode(activationCodeField.text)
                g_reg.saveCnpjCompany(cnpjField.text)
                g_reg.saveCertType(certTypeField.text)
                g_reg.saveUF(ufField.text)
            }

            // Confirmed by the technician: the stored values go, a new key comes.
            function resetSettings() {
                if (typeof g_reg.reset === "function")
                    g_reg.reset()
                loadSettings()
            }

            ColumnLayout {
                objectName: "settingsContent"
                width: parent ? parent.width : 0
                spacing: 20

                ColumnLayout {
                    visible: window.storeProblem !== ""
                    spacing: 10
                    Layout.fillWidth: true
                    Text {
                        objectName: "storeProblemText"
                        // A wrapping text asks for no width of its own, so that its height
                        // does not feed back into the dialog's size.
                        Layout.preferredWidth: 1
                        Layout.fillWidth: true
                        text: window.storeProblem
                        color: "#B00020"
                        wrapMode: Text.Wrap
                    }
                    Button {
                        objectName: "resetButton"
                        text: "Apagar as configurações guardadas…"
                        onClicked: resetConfirmation.open()
                    }
                }

                RowLayout {
                    spacing: 10
                    Label {
                        objectName: "activationCodeLabel"
                        text: "Código de Ativação:"
                        Layout.fillWidth: true
                    }
                    TextField {
                        id: activationCodeField
                        objectName: "activationCodeField"
                        Layout.fillWidth: true
                        maximumLength: 32
                        placeholderText: "Código de Ativação"
                        echoMode: TextInput.Password
                        text: g_reg.readActivationCode()
                    }
                }

                RowLayout {
                    spacing: 10
                    Label {
                        objectName: "cnpjLabel"
                        text: "CNPJ Estabelecimento:"
                        Layout.fillWidth: true
                    }
                    TextField {
                        id: cnpjField
                        objectName: "cnpjField"
                        Layout.fillWidth: true
                        maximumLength: 18
                        placeholderText: "CNPJ Estabelecimento"
                        inputMask: "99.999.999/9999-99"
                        text: g_reg.readCNPJCompany()
                        // After the click that gave the focus has placed the cursor.
                        onActiveFocusChanged: if (activeFocus) Qt.callLater(window.toFirstFreePlace, cnpjField)
                        onTextChanged: window.settingsRefusal = ""
                    }
                }

                Text {
                    objectName: "settingsRefusalText"
                    Layout.preferredWidth: 1
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: window.settingsRefusal
                    color: "#B00020"
                    wrapMode: Text.Wrap
                }

                RowLayout {
                    spacing: 10
                    Label {
                        objectName: "certTypeLabel"
                        text: "Tipo Certificado Digital:"
                        Layout.fillWidth: true
                    }
                    TextField {
                        id: certTypeField
                        objectName: "certTypeField"
                        Layout.fillWidth: true
                        maximumLength: 18
                        readOnly: true
                        text: "1 - AC-SAT"
                    }
                }

                RowLayout {
                    spacing: 10
                    Label {
                        objectName: "ufLabel"
                        text: "Estado da Federação:"
                        Layout.fillWidth: true
                    }
                    TextField {
                        id: ufField
                        objectName: "ufField"
                        Layout.fillWidth: true
                        maximumLength: 18
                        readOnly: true
                        text: "47 - VL - VALDERA"
                    }
                }
            }

            MessageDialog {
                id: resetConfirmation
                objectName: "resetConfirmation"
                title: "Apagar as configurações guardadas"
                icon: StandardIcon.Warning
                text: "Apagar o código de ativação, o CNPJ, o tipo de certificado e a UF guardados e criar uma nova chave?"
                informativeText: "Os valores guardados não podem ser recuperados; será preciso digitá-los de novo."
                standardButtons: StandardButton.Yes | StandardButton.No
                onYes: settingsDialog.resetSettings()
            }
        }
    }

    Component {
        id: aboutDialogComponent
        Dialog {
            id: aboutDialog
            objectName: "aboutDialog"
            title: "Sobre"
            width: Math.round(Math.min(window.width, window.height) / 3 * 2)
            Component.onCompleted: window.followContentHeight(aboutDialog)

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
                    text: window.configurationFileText()
                    font.pixelSize: 14
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    readOnly: true
                    selectByMouse: true
                }
            }
        }
    }
}
