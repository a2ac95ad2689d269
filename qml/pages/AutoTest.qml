import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.1

Item {
    id: page
    objectName: "autoTestPage"

    property bool checkall: false
    property var anArray: []
    property int step: 0

    // Session number of the entry sent last, 0 once it has its result: the
    // client reports late and duplicate answers too, and those belong to no
    // entry of this run.
    property int awaitedSession: 0

    readonly property var selectAllOrder: [
        "AtivarSAT", "EnviarDadosVenda", "CancelarUltimaVenda", "ConsultarSAT",
        "TesteFimAFim", "ConsultarStatusOperacionalORV", "ConsultarNumeroSessao",
        "ConfigurarInterfaceDeRedeORV", "AssociarAssinatura", "AtualizarSoftwareSAT",
        "ExtrairLogs", "BloquearSAT", "DesbloquearSAT", "TrocarCodigoDeAtivacao",
        "EnviarStatusAC", "ServiceNTP", "ServiceDazirVL", "ServiceAPII", "ServiceBLOB"
    ]

    function boxToggled(code, checked) {
        if (checked) {
            anArray.push({ code: code, status: "NOK", msgError: "" })
        } else {
            for (var i = anArray.length - 1; i >= 0; --i) {
                if (anArray[i].code === code) {
                    anArray.splice(i, 1)
                    break
                }
            }
        }
        console.log(JSON.stringify(anArray))
    }

    function testBox(code) {
        var columns = [serverBoxes, commandBoxesA, commandBoxesB]
        for (var c = 0; c < columns.length; ++c) {
            for (var i = 0; i < columns[c].count; ++i) {
                var box = columns[c].itemAt(i)
                if (box.code === code)
                    return box
            }
        }
        return null
    }

    function selectAll() {
        checkall = !checkall
        for (var i = 0; i < selectAllOrder.length; ++i)
            testBox(selectAllOrder[i]).checked = checkall
    }

    function startTest() {
        console.log("[button:onClicked] start")
        step = 0
        awaitedSession = 0
        sequencer.start()
        resultText.text = ""
        resultsDialog.open()
    }

    function executeStep() {
        sequencer.stop()
        if (step < anArray.length) {
            awaitedSession = g_httpsClient.executeFunction({ "Code": anArray[step].code })
            step = step + 1
        } else {
            console.log("[executeTestStart]stop")
        }
    }

    // Strict on purpose: only the number 1 and only the empty text count.
    function isOk(result) {
        return result.code !== 1 && result.payload !== ""
    }

    function belongsToRun() {
        return step >= 1 && step <= anArray.length && awaitedSession !== 0
                && g_httpsClient.resultSession === awaitedSession
    }

    // Returns whether the result was taken as the answer of the entry sent last.
    function takeResult(result, isCompleted) {
        if (!belongsToRun())
            return false
        awaitedSession = 0
        result = result || {}

        var entry = anArray[step - 1]
        if (isOk(result)) {
            entry.status = "OK"
            entry.msg = ""
            entry.payload = ""
        } else {
            entry.status = "NOK"
            entry.msgError = result.msgCode
        }
        resultText.text += JSON.stringify(entry)

        console.log("[HttpsClient:onCompleted]", JSON.stringify(anArray))
        if (isCompleted) {
            console.log("[HttpsClient:onCompleted] payload", JSON.stringify(result))
            resultText.text = JSON.stringify(result)
        } else {
            console.log("[HttpsClient:onError] objResponse", JSON.stringify(result))
        }
        sequencer.start()
        return true
    }

    function endRun() {
        console.log("[Dialog.Close] stop")
        step = 10000
        awaitedSession = 0
        sequencer.stop()
    }

    Connections {
        target: g_httpsClient
        function onCompleted(objResponse) { page.takeResult(objResponse, true) }
        function onError(objError) { page.takeResult(objError, false) }
    }

    Timer {
        id: sequencer
        objectName: "sequencer"
        interval: 100
        repeat: true
        running: false
        triggeredOnStart: true
        onTriggered: page.executeStep()
    }

    ColumnLayout {
        spacing: 2
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter

        Text {
            objectName: "heading"
            text: "Selecione quais interfaces serão testadas."
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignHCenter
        }

        Item {
            Layout.preferredHeight: 200
            Layout.preferredWidth: boxColumns.implicitWidth
            Layout.alignment: Qt.AlignHCenter

            Row {
                id: boxColumns
                spacing: 10
                anchors.centerIn: parent

                Column {
                    spacing: 1

                    CheckBox {
                        objectName: "checkAll"
                        text: "Habilitar todas as funções"
                        onClicked: page.selectAll()
                    }

                    Repeater {
                        id: serverBoxes
                        model: [
                            { text: "Servidor Dazir VL (Porta 443)", code: "ServiceDazirVL" },
                            { text: "Servidor NTP (Porta 123)", code: "ServiceNTP" },
                            { text: "Servidor API Integrador (Porta 80)", code: "ServiceAPII" },
                            { text: "Servidor BLOB (Porta 80)", code: "ServiceBLOB" }
                        ]
                        delegate: testBoxDelegate
                    }
                }

                Column {
                    spacing: 1

                    Repeater {
                        id: commandBoxesA
                        model: [
                            "AtivarSAT", "EnviarDadosVenda", "CancelarUltimaVenda", "ConsultarSAT",
                            "TesteFimAFim", "ConsultarStatusOperacionalORV", "ConsultarNumeroSessao"
                        ].map(function (c) { return { text: c, code: c } })
                        delegate: testBoxDelegate
                    }
                }

                Column {
                    spacing: 1

                    Repeater {
                        id: commandBoxesB
                        model: [
                            "ConfigurarInterfaceDeRedeORV", "AssociarAssinatura", "AtualizarSoftwareSAT",
                            "ExtrairLogs", "BloquearSAT", "DesbloquearSAT", "TrocarCodigoDeAtivacao",
                            "EnviarStatusAC"
                        ].map(function (c) { return { text: c, code: c } })
                        delegate: testBoxDelegate
                    }
                }
            }
        }

        RowLayout {
            Layout.preferredHeight: 70
            Layout.alignment: Qt.AlignHCenter

            Button {
                objectName: "runButton"
                text: "Executar Teste"
                Layout.alignment: Qt.AlignHCenter
                onClicked: page.startTest()
            }
        }
    }

    Component {
        id: testBoxDelegate

        CheckBox {
            readonly property string code: modelData.code
            objectName: "check" + modelData.code
            text: modelData.text
            onCheckedChanged: page.boxToggled(code, checked)
        }
    }

    Dialog {
        id: resultsDialog
        objectName: "resultsDialog"
        title: "Resultados do Teste"
        modality: Qt.WindowModal
        standardButtons: StandardButton.Close
        width: Math.min(page.width, page.height)

        // The Close button and the window's own close both end up here.
        // The framework may report one close twice; the run ends once.
        onVisibleChanged: if (!visible && page.step !== 10000) page.endRun()

        ColumnLayout {
            id: dialogColumn
            width: parent ? parent.width : 100
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined

            Image {
                objectName: "emblem"
                source: "../images/brasao_valdera.png"
                fillMode: Image.PreserveAspectFit
                Layout.preferredWidth: dialogColumn.width / 5
                Layout.preferredHeight: 100
                Layout.alignment: Qt.AlignHCenter
            }

            Text {
                id: resultText
                objectName: "resultText"
                font.pixelSize: 12
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
