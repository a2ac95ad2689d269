import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import OrvTools 1.0

// "Configurações": the four activation values, kept enciphered by g_reg.
WindowDialog {
    id: settingsDialog
    objectName: "settingsDialog"
    // The window whose settings it edits (given when it is made).
    property var mainWindow: null

    title: "Configurações"
    preferredWidth: mainWindow ? Math.round(Math.min(mainWindow.width, mainWindow.height) / 3 * 2) : 400
    standardButtons: Dialog.Ok | Dialog.Cancel
    onAccepted: settingsDialog.acceptSettings()
    onOpened: activationCodeField.forceActiveFocus()

    // Why OK was refused the last time (shown in the dialog until the next open).
    property string settingsRefusal: ""
    // Why the store cannot keep values (a damaged key or settings file), "" while it can.
    property string storeProblem: ""

    function readStoreProblem() {
        return g_reg.problem()
    }

    // A click into the empty part of a masked field leaves the cursor behind
    // the mask's last place, where nothing can be typed: start at the first free one.
    function toFirstFreePlace(field) {
        var free = field.displayText.indexOf(" ")
        if (field.activeFocus && free >= 0 && field.cursorPosition > free)
            field.cursorPosition = free
    }

    // The fields show what is stored each time the dialog opens, never an
    // edit that was cancelled.
    function loadSettings() {
        activationCodeField.text = g_reg.readActivationCode()
        cnpjField.text = g_reg.readCNPJCompany()
        settingsDialog.settingsRefusal = ""
        settingsDialog.storeProblem = readStoreProblem()
    }

    // The message that keeps OK from saving, or "" when the fields may be saved.
    function settingsCheck() {
        settingsDialog.storeProblem = readStoreProblem()
        if (settingsDialog.storeProblem !== "")
            return "Nada foi salvo: as configurações não podem ser gravadas (veja acima)."
        return CnpjCheck.problem(cnpjField.text)
    }

    // The four values the activation needs, stored together so that the
    // manual commands page finds a complete set after OK. A CNPJ whose check
    // digits disagree stops all of them: the dialog stays open with the edits.
    function acceptSettings() {
        var refusal = settingsCheck()
        if (refusal !== "") {
            settingsDialog.settingsRefusal = refusal
            // After the dialog has finished closing.
            Qt.callLater(settingsDialog.open)
            return false
        }
        var failure = saveSettings()
        if (failure !== "") {
            settingsDialog.settingsRefusal = failure
            Qt.callLater(settingsDialog.open)
            return false
        }
        return true
    }

    // The first save that failed, in Portuguese with the file and the reason; "" when all were kept.
    function saveSettings() {
        var failure = ""
        var saved = function() { return failure || g_reg.lastSaveProblemText() }
        g_reg.saveActivationCode(activationCodeField.text); failure = saved()
        g_reg.saveCnpjCompany(cnpjField.text); failure = saved()
        g_reg.saveCertType(certTypeField.text); failure = saved()
        g_reg.saveUF(ufField.text); failure = saved()
        return failure
    }

    // Confirmed by the technician: the stored values go, a new key comes.
    function resetSettings() {
        g_reg.reset()
        loadSettings()
    }

    ScrollView {
        id: settingsScroll
        objectName: "settingsScroll"
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth

    ColumnLayout {
        objectName: "settingsContent"
        width: settingsScroll.availableWidth
        spacing: 20

        ColumnLayout {
            visible: settingsDialog.storeProblem !== ""
            spacing: 10
            Layout.fillWidth: true
            Text {
                objectName: "storeProblemText"
                // A wrapping text asks for no width of its own, so that its height
                // does not feed back into the dialog's size.
                Layout.preferredWidth: 1
                Layout.fillWidth: true
                text: settingsDialog.storeProblem
                color: Theme.failure
                wrapMode: Text.Wrap
            }
            Button {
                objectName: "resetButton"
                text: "Apagar as configurações guardadas…"
                Accessible.name: text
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
                selectByMouse: true
                Accessible.name: "Código de Ativação"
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
                selectByMouse: true
                Accessible.name: "CNPJ Estabelecimento"
                maximumLength: 18
                placeholderText: "CNPJ Estabelecimento"
                inputMask: "99.999.999/9999-99"
                text: g_reg.readCNPJCompany()
                // After the click that gave the focus has placed the cursor.
                onActiveFocusChanged: if (activeFocus) Qt.callLater(settingsDialog.toFirstFreePlace, cnpjField)
                onTextChanged: settingsDialog.settingsRefusal = ""
            }
        }

        Text {
            objectName: "settingsRefusalText"
            Layout.preferredWidth: 1
            Layout.fillWidth: true
            visible: text !== ""
            text: settingsDialog.settingsRefusal
            color: Theme.failure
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
                selectByMouse: true
                Accessible.name: "Tipo Certificado Digital"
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
                selectByMouse: true
                Accessible.name: "Estado da Federação"
                maximumLength: 18
                readOnly: true
                text: "47 - VL - VALDERA"
            }
        }
    }

    }

    WindowDialog {
        id: resetConfirmation
        objectName: "resetConfirmation"
        title: "Apagar as configurações guardadas"
        preferredWidth: settingsDialog.preferredWidth
        standardButtons: Dialog.Yes | Dialog.No
        onAccepted: settingsDialog.resetSettings()
        // The careful answer is the one Enter gives.
        onOpened: standardButton(Dialog.No).forceActiveFocus()

        ScrollView {
            id: resetScroll
            anchors.fill: parent
            clip: true
            contentWidth: availableWidth

            Column {
                width: resetScroll.availableWidth
                spacing: 10
                Label {
                    objectName: "resetQuestion"
                    width: parent.width
                    wrapMode: Text.Wrap
                    font.bold: true
                    text: "Apagar o código de ativação, o CNPJ, o tipo de certificado e a UF guardados e criar uma nova chave?"
                }
                Label {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Os valores guardados não podem ser recuperados; será preciso digitá-los de novo."
                }
            }
        }
    }
}
