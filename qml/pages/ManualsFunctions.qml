import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.3

Item {
    id: page
    objectName: "manualsFunctionsPage"

    property bool loading: false
    // From the hand-over of a request until its result; disables the buttons.
    property bool requestOutstanding: false
    readonly property int rowLength: 100

    // Pieces of rowLength UTF-16 code units; the last holds the rest.
    function splitRows(text) {
        var rows = []
        if (typeof text !== "string")
            return rows
        for (var i = 0; i < text.length; i += rowLength)
            rows.push(text.substring(i, i + rowLength))
        return rows
    }

    // The message of the first failed check, or "" when the activation may go.
    // -1 (nothing stored) stops like 0 (not a number).
    function activationCheck(code, cnpj, certType, uf) {
        if (code === "")
            return "Código de ativação vazio."
        if (cnpj === "")
            return "CNPJ do Estabelecimento vazio."
        if (certType === 0 || certType === -1)
            return "Tipo de Certificado vazio"
        if (uf === 0 || uf === -1)
            return "Uf da federação vazio"
        return ""
    }

    // Marked outstanding before the hand-over so that a result, whenever it
    // comes, always finds the page waiting for it.
    function send(request) {
        requestOutstanding = true
        g_httpsClient.executeFunction(request)
    }

    function activate() {
        loading = true
        var code = g_reg.readActivationCode()
        var cnpj = g_reg.readCNPJCompany()
        var certType = g_reg.readCertType()
        var uf = g_reg.readUF()
        var failure = activationCheck(code, cnpj, certType, uf)
        if (failure !== "") {
            loading = false
            showMessage(failure)
            return
        }
        send({
            "Code": "AtivarSAT",
            "CodAtivacao": code,
            "SubCmd": certType,
            "CNPJContribuinte": cnpj,
            "UF": uf
        })
    }

    function queryDriver() {
        loading = true
        send({ "Code": "ConsultarSAT" })
    }

    function queryOperationalStatus() {
        loading = true
        var code = g_reg.readActivationCode()
        console.log("ManualFunctions::onClicked")
        send({ "Code": "ConsultarStatusOperacionalORV", "CodAtivacao": code })
    }

    function extractLogs() {
        loading = true
        var code = g_reg.readActivationCode()
        send({ "Code": "ExtrairLogs", "CodAtivacao": code })
    }

    function showMessage(text) {
        messageText.text = text
        resultDialog.open()
    }

    function showAnswer(objResponse) {
        loading = false
        resultModel.clear()
        messageText.text = ""
        resultDialog.open()
        var rows = splitRows(objResponse ? objResponse["Payload"] : undefined)
        for (var i = 0; i < rows.length; ++i)
            resultModel.append({ "Payload": rows[i] })
        requestOutstanding = false
    }

    function showError(objError) {
        loading = false
        showMessage(JSON.stringify(objError))
        requestOutstanding = false
    }

    Connections {
        target: g_httpsClient
        function onCompleted(objResponse) { page.showAnswer(objResponse) }
        function onError(objError) { page.showError(objError) }
    }

    Column {
        y: page.height / 10
        width: page.width
        spacing: 40

        Button {
            objectName: "activateButton"
            text: "Ativar ORV"
            width: page.width / 2
            anchors.horizontalCenter: parent.horizontalCenter
            enabled: !page.requestOutstanding
            onClicked: page.activate()
        }
        Button {
            objectName: "queryButton"
            text: "Consultar ORV"
            width: page.width / 2
            anchors.horizontalCenter: parent.horizontalCenter
            enabled: !page.requestOutstanding
            onClicked: page.queryDriver()
        }
        Button {
            objectName: "statusButton"
            text: "Consultar Status Operacional ORV"
            width: page.width / 2
            anchors.horizontalCenter: parent.horizontalCenter
            enabled: !page.requestOutstanding
            onClicked: page.queryOperationalStatus()
        }
        Button {
            objectName: "logsButton"
            text: "Extrair Logs ORV"
            width: page.width / 2
            anchors.horizontalCenter: parent.horizontalCenter
            enabled: !page.requestOutstanding
            onClicked: page.extractLogs()
        }
        Text {
            objectName: "emptyLine"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
        }
        ProgressBar {
            objectName: "progressBar"
            anchors.horizontalCenter: parent.horizontalCenter
            indeterminate: page.loading
            value: 0
        }
    }

    Dialog {
        id: resultDialog
        objectName: "resultDialog"
        title: "Retorno do Módulo ORV"
        modality: Qt.WindowModal
        standardButtons: StandardButton.Close
        width: Math.min(page.width, page.height)
        height: page.height * 6 / 10

        Item {
            width: parent ? parent.width : 0
            height: parent ? parent.height : 0

            Image {
                objectName: "emblem"
                anchors.centerIn: parent
                width: 130
                height: 500
                source: "../images/brasao_valdera.png"
                fillMode: Image.PreserveAspectFit
                opacity: 0.1
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 6

                Text {
                    id: messageText
                    objectName: "messageText"
                    Layout.fillWidth: true
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    visible: text !== ""
                }

                ListView {
                    id: resultList
                    objectName: "resultList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: ListModel { id: resultModel }
                    delegate: Text {
                        width: ListView.view.width - 10
                        text: model.Payload
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                    onCountChanged: currentIndex = count - 1
                }
            }
        }
    }
}
