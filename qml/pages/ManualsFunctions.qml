import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import OrvTools 1.0
import ".."

FocusScope {
    id: page
    objectName: "manualsFunctionsPage"
    Accessible.name: "Teste Manual"
    Accessible.role: Accessible.Pane

    // Reads results; a test hands in a stand-in.
    property var decoder: Decoder

    property bool loading: false
    // From the hand-over of a request until its result; disables the buttons.
    property bool requestOutstanding: false
    readonly property int rowLength: 100
    // The code of the request sent last: built error results do not name it.
    property string sentCode: ""
    // The session of the request whose answer the page waits for (0: none):
    // only its result is shown. Every other is an earlier command's, late
    // after its time-out or given up, and changes nothing shown.
    property int pendingSession: 0
    property var sentCodes: ({})
    property real pendingSince: 0
    property int waitedSeconds: 0
    // "Resposta tardia de ConsultarSAT (sessão 18) ignorada", while idle.
    property string lateNotice: ""
    // Why the stored activation parameters cannot be read; "" when they can.
    property string storeProblem: g_reg.problem()

    // What the result dialog shows: one answer, message or error at a time.
    // message: a check of this page; decoded: the decoder's reading of a
    // result (null for a message); rawText: the result as compact JSON when
    // it has no "Payload" text to cut into rows; payload: that text, whole.
    property string message: ""
    property var decoded: null
    // What the decoder read it from, for the text that "Copiar" and
    // "Salvar…" take: made by the decoder when asked, not for every answer.
    property var reading: null
    property string rawText: ""
    property string payload: ""
    property string exportStatus: ""

    // Text items lay out every character they hold: a long value shows its
    // start, while "Copiar" and "Salvar…" take all of it.
    readonly property int attachmentShownLength: 20000
    readonly property int valueShownLength: 2000
    readonly property var levelColors: ({ "ok": Theme.ok, "warning": Theme.warning, "failure": Theme.failure })
    readonly property var levelTints: ({ "ok": Theme.okTint, "warning": Theme.warningTint, "failure": Theme.failureTint })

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
        sentCode = request.Code
        lateNotice = ""
        pendingSession = -1 // handed over; its number comes back below
        var session = g_httpsClient.executeFunction(request)
        var codes = sentCodes
        codes[session] = request.Code
        sentCodes = codes
        if (requestOutstanding)
            pendingSession = session
        pendingSince = Date.now()
        waitedSeconds = 0
    }

    // Whether a result is the answer to the command the page waits for. Any
    // other goes to the debug log and, while the page is idle, to a discreet line.
    function isAwaited() {
        var session = g_httpsClient.resultSession
        if (requestOutstanding && (session === pendingSession || pendingSession === -1))
            return true
        var code = sentCodes[session] !== undefined ? sentCodes[session] : "um comando anterior"
        var notice = "Resposta tardia de " + code + " (sessão " + session + ") ignorada"
        console.log(notice)
        if (!requestOutstanding)
            lateNotice = notice
        return false
    }

    // The page is free again; the client's time limit still ends the request,
    // and its answer, when it comes, is late and ignored.
    function stopWaiting() {
        loading = false
        requestOutstanding = false
        pendingSession = 0
    }

    // A command that carries the activation code is not sent with an empty
    // one when the store cannot read it: the page says why instead.
    function storeBlocks() {
        storeProblem = g_reg.problem()
        if (storeProblem === "")
            return false
        loading = false
        showMessage("O código de ativação guardado não pôde ser lido, e o comando não foi enviado. "
                    + storeProblem + " Confira em Configurações.")
        return true
    }

    function openSettings() {
        var window = ApplicationWindow.window
        if (window && window.openSettings)
            window.openSettings()
    }

    function activate() {
        loading = true
        if (storeBlocks())
            return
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
        if (storeBlocks())
            return
        var code = g_reg.readActivationCode()
        console.log("ManualFunctions::onClicked")
        send({ "Code": "ConsultarStatusOperacionalORV", "CodAtivacao": code })
    }

    function extractLogs() {
        loading = true
        if (storeBlocks())
            return
        var code = g_reg.readActivationCode()
        send({ "Code": "ExtrairLogs", "CodAtivacao": code })
    }

    // Whatever was shown goes before anything new is shown.
    function clearShown() {
        message = ""
        decoded = null
        reading = null
        rawText = ""
        payload = ""
        exportStatus = ""
        resultModel.clear()
    }

    // Without the decoder the page still says what kind of result came.
    function plainReading(code, result, isError) {
        return {
            "code": code,
            "kind": isError ? "error" : "driver",
            "verdict": isError ? "failure" : "ok",
            "verdictWord": isError ? "FALHA" : "OK",
            "headline": isError ? "Erro: " + String(result && result.msgCode !== undefined ? result.msgCode : "")
                                : "Resposta de " + code,
            "explanation": "",
            "fields": [],
            "verdicts": [],
            "raw": JSON.stringify(result)
        }
    }

    // With what the client kept of the session: the bytes that came.
    function decode(code, result, isError) {
        if (!decoder)
            return plainReading(code, result, isError)
        decoder.storeProblem = g_reg.problem()
        reading = { "code": code, "result": result || {}, "storeProblem": decoder.storeProblem,
                    "details": g_httpsClient.resultDetails(g_httpsClient.resultSession) }
        return decoder.decode(reading.code, reading.result, reading.details)
    }

    // A 30 MB answer would be hundreds of thousands of rows: the list holds
    // the start, "Copiar" and "Salvar…" take all of it.
    readonly property int rowsShown: 2000

    function showMessage(text) {
        clearShown()
        message = text
        resultDialog.open()
    }

    function showAnswer(objResponse) {
        if (!isAwaited())
            return
        loading = false
        clearShown()
        var code = objResponse && typeof objResponse.Code === "string" ? objResponse.Code : sentCode
        decoded = decode(code, objResponse, false)
        var text = objResponse ? objResponse["Payload"] : undefined
        if (typeof text === "string")
            payload = text
        else
            rawText = decoded && decoded.raw ? decoded.raw : JSON.stringify(objResponse)
        resultDialog.open()
        var shownText = typeof text === "string" && text.length > rowsShown * rowLength
                        ? text.substring(0, rowsShown * rowLength) : text
        var rows = splitRows(shownText)
        for (var i = 0; i < rows.length; ++i)
            resultModel.append({ "Payload": rows[i] })
        if (shownText !== text)
            resultModel.append({ "Payload": "[…] (" + text.length + " caracteres; \"Copiar\" e \"Salvar…\" levam tudo)" })
        requestOutstanding = false
        pendingSession = 0
    }

    function showError(objError) {
        if (!isAwaited())
            return
        loading = false
        clearShown()
        decoded = decode(sentCode, objError, true)
        rawText = decoded && decoded.raw ? decoded.raw : JSON.stringify(objError)
        resultDialog.open()
        requestOutstanding = false
        pendingSession = 0
    }

    function hasDetails(reading) {
        return reading !== null && reading !== undefined
               && (!!reading.explanation || (reading.fields || []).length > 0
                   || (reading.verdicts || []).length > 0 || !!reading.attachment)
    }

    function shortened(text, limit) {
        if (typeof text !== "string" || text.length <= limit)
            return text
        return text.substring(0, limit) + " […] (" + text.length + " caracteres; \"Copiar\" e \"Salvar…\" levam tudo)"
    }

    function fieldValue(field) {
        if (field.state === "absent")
            return "(ausente)"
        if (field.state === "malformed")
            return field.value + " (malformado)"
        return field.value
    }

    function attachmentTitle(attachment) {
        return attachment.kind === "csr" ? "Pedido de certificado (CSR)" : "Log extraído"
    }

    // Everything the dialog shows, as text: what "Copiar" copies and what
    // "Salvar…" saves when the answer holds no file of its own. The reading
    // is the decoder's own text, the one `orv-tools-cli exec --explain` prints.
    function answerText() {
        var lines = []
        if (message !== "")
            lines.push(message)
        if (decoded) {
            if (reading && decoder) {
                decoder.storeProblem = reading.storeProblem
                lines.push(decoder.describe(reading.code, reading.result, reading.details))
            } else {
                lines.push(decoded.verdictWord + ": " + decoded.headline)
            }
        }
        if (payload !== "" || rawText !== "")
            lines.push("Resposta bruta:\n" + (payload !== "" ? payload : rawText))
        return lines.join("\n")
    }

    function copyAnswer() {
        TextExporter.copy(answerText())
        exportStatus = "Resposta copiada."
    }

    // The certificate request as a PEM file, the log as a text file; any
    // other answer as the text that "Copiar" takes.
    function savedText() {
        return decoded && decoded.attachment ? decoded.attachment.text : answerText()
    }

    function suggestedName() {
        if (decoded && decoded.attachment && decoded.attachment.suggestedName)
            return decoded.attachment.suggestedName
        return "orv-resposta" + (decoded && decoded.code ? "-" + decoded.code : "") + ".txt"
    }

    // A name typed without an extension gets the suggested one.
    function withSuffix(url, name) {
        var text = String(url)
        var last = text.substring(text.lastIndexOf("/") + 1)
        var dot = name.lastIndexOf(".")
        if (last.indexOf(".") < 0 && dot > 0)
            text += name.substring(dot)
        return text
    }

    function saveTo(url) {
        // A folder or a bare name is refused as chosen, not turned into a file beside it.
        var target = TextExporter.targetProblem(url) === "" ? withSuffix(url, suggestedName()) : String(url)
        var problem = TextExporter.save(target, savedText())
        var path = TextExporter.localPath(target)
        exportStatus = problem !== "" ? problem : "Salvo em " + path
        return problem === ""
    }

    // Made on first use: a file dialog is heavy, and most visits save nothing.
    property var saveDialog: null

    function openSaveDialog() {
        var name = suggestedName()
        var extension = name.substring(name.lastIndexOf(".") + 1)
        if (!saveDialog)
            saveDialog = saveDialogComponent.createObject(page)
        saveDialog.title = "Salvar " + (decoded && decoded.attachment ? attachmentTitle(decoded.attachment).toLowerCase()
                                                                      : "a resposta")
        saveDialog.nameFilters = ["*." + extension, "Todos os arquivos (*)"]
        saveDialog.openWith(name)
    }

    Connections {
        target: g_httpsClient
        function onCompleted(objResponse) { page.showAnswer(objResponse) }
        function onError(objError) { page.showError(objError) }
    }

    Column {
        id: commandColumn
        y: page.height / 10
        width: page.width
        spacing: 40

        KeyButton {
            objectName: "activateButton"
            text: "Ativar ORV"
            focus: true
            KeyNavigation.down: queryButton
            width: page.width / 2
            anchors.horizontalCenter: parent.horizontalCenter
            enabled: !page.requestOutstanding
            onClicked: page.activate()
        }
        KeyButton {
            id: queryButton
            objectName: "queryButton"
            KeyNavigation.down: statusButton
            text: "Consultar ORV"
            width: page.width / 2
            anchors.horizontalCenter: parent.horizontalCenter
            enabled: !page.requestOutstanding
            onClicked: page.queryDriver()
        }
        KeyButton {
            id: statusButton
            objectName: "statusButton"
            KeyNavigation.down: logsButton
            text: "Consultar Status Operacional ORV"
            width: page.width / 2
            anchors.horizontalCenter: parent.horizontalCenter
            enabled: !page.requestOutstanding
            onClicked: page.queryOperationalStatus()
        }
        KeyButton {
            id: logsButton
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
            Accessible.name: page.loading ? "Aguardando a resposta" : "Nenhum comando em andamento"
            indeterminate: page.loading
            value: 0
        }
    }

    // Below the commands, never among them: a positioner leaves an empty
    // column where the first button is until it lays out again.
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: commandColumn.bottom
        anchors.topMargin: 16
        spacing: 8
        Label {
            objectName: "waitingText"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.requestOutstanding
            text: "Aguardando " + page.sentCode
                  + (page.pendingSession > 0 ? " (sessão " + page.pendingSession + ")" : "")
                  + ": " + page.waitedSeconds + " s"
        }
        KeyButton {
            objectName: "stopWaitingButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.requestOutstanding
            text: "Parar de esperar"
            onClicked: page.stopWaiting()
        }
        Label {
            objectName: "lateNotice"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: text !== "" && !page.requestOutstanding
            text: page.lateNotice
            color: Theme.faintText
            font.pixelSize: 11
        }
        // What keeps the stored parameters from being used, named at once.
        Row {
            objectName: "storeProblemBanner"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.storeProblem !== ""
            spacing: 10
            Label {
                objectName: "storeProblemLine"
                width: Math.min(implicitWidth, page.width * 0.6)
                wrapMode: Text.Wrap
                color: Theme.failure
                text: page.storeProblem
            }
            KeyButton {
                objectName: "openSettingsButton"
                text: "Abrir Configurações"
                onClicked: page.openSettings()
            }
        }
    }

    Timer {
        running: page.requestOutstanding
        repeat: true
        interval: 1000
        onTriggered: page.waitedSeconds = Math.round((Date.now() - page.pendingSince) / 1000)
    }

    Component {
        id: saveDialogComponent
        SaveFileDialog {
            objectName: "saveDialog"
            onChosen: page.saveTo(file)
        }
    }

    WindowDialog {
        id: resultDialog
        objectName: "resultDialog"
        title: "Retorno do Módulo ORV"
        standardButtons: Dialog.Close
        preferredWidth: Math.min(page.width, page.height)
        // Room for the operational status: two dozen fields and their verdicts.
        preferredHeight: page.height * 9 / 10
        onOpened: standardButton(Dialog.Close).forceActiveFocus()

        Item {
            anchors.fill: parent

            Image {
                objectName: "emblem"
                anchors.centerIn: parent
                width: 130
                height: 500
                source: Qt.resolvedUrl("../images/brasao_valdera.png")
                fillMode: Image.PreserveAspectFit
                opacity: 0.1
            }

            // In a low window the whole answer scrolls; otherwise the raw
            // answer and the reading share the dialog and scroll each on its own.
            Flickable {
                id: resultFlick
                objectName: "resultFlick"
                anchors.fill: parent
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                contentWidth: width
                contentHeight: resultColumn.height
                interactive: contentHeight > height
                ScrollBar.vertical: ScrollBar { policy: resultFlick.interactive ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

            ColumnLayout {
                id: resultColumn
                width: resultFlick.width
                // Room for the lead, the buttons and a few lines of each box.
                readonly property real fixedHeight: (banner.visible ? banner.Layout.preferredHeight : 0)
                                                    + rawHeadingText.implicitHeight + exportRow.implicitHeight
                                                    + 4 * spacing
                height: Math.max(resultFlick.height, fixedHeight + 100)
                spacing: 6

                // The lead: the page's own message, or the verdict and headline.
                Rectangle {
                    id: banner
                    objectName: "verdictBanner"
                    Layout.fillWidth: true
                    Layout.preferredHeight: lead.implicitHeight + 12
                    visible: page.message !== "" || page.decoded !== null
                    readonly property string level: page.message !== "" ? "failure"
                                                   : (page.decoded ? page.decoded.verdict : "ok")
                    color: page.levelTints[level] || Theme.neutralTint
                    border.color: page.levelColors[level] || Theme.neutral
                    radius: 3

                    ColumnLayout {
                        id: lead
                        anchors.fill: parent
                        anchors.margins: 6
                        spacing: 2

                        Text {
                            id: messageText
                            objectName: "messageText"
                            Layout.fillWidth: true
                            font.pixelSize: 12
                            font.bold: true
                            wrapMode: Text.Wrap
                            color: page.levelColors.failure
                            text: page.message
                            visible: text !== ""
                        }
                        TextEdit {
                            objectName: "headlineText"
                            Layout.fillWidth: true
                            visible: page.decoded !== null
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 14
                            font.bold: true
                            color: page.levelColors[banner.level] || Theme.text
                            text: page.decoded ? page.decoded.verdictWord + ": "
                                                 + page.shortened(page.decoded.headline, page.valueShownLength) : ""
                        }
                    }
                }

                // The reading of the answer: explanation, verdicts, fields, the file it holds.
                ScrollView {
                    id: details
                    objectName: "details"
                    Layout.fillWidth: true
                    // As high as its content, up to most of the dialog; the raw answer takes the rest.
                    // Most of what the lead and the buttons leave; the raw answer takes the rest.
                    Layout.preferredHeight: Math.min(detailsColumn.implicitHeight + 4,
                                                     Math.max(40, (resultColumn.height - resultColumn.fixedHeight) * 0.6))
                    // Not from the column's height: a hidden column is not laid out.
                    visible: page.hasDetails(page.decoded)
                    clip: true
                    contentWidth: availableWidth
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    ScrollBar.vertical.policy: detailsColumn.implicitHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

                    Column {
                        id: detailsColumn
                        width: details.availableWidth
                        spacing: 6

                        TextEdit {
                            objectName: "explanationText"
                            width: parent.width
                            visible: text !== ""
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 12
                            text: page.decoded && page.decoded.explanation
                                  ? page.shortened(page.decoded.explanation, page.attachmentShownLength) : ""
                        }

                        Repeater {
                            objectName: "verdictRows"
                            model: page.decoded ? page.decoded.verdicts : []
                            delegate: Row {
                                width: parent.width
                                spacing: 6
                                Rectangle {
                                    width: 10
                                    height: 10
                                    radius: 5
                                    y: 3
                                    color: page.levelColors[modelData.level] || Theme.neutral
                                }
                                TextEdit {
                                    width: parent.width - 16
                                    readOnly: true
                                    selectByMouse: true
                                    wrapMode: TextEdit.Wrap
                                    font.pixelSize: 12
                                    text: page.shortened(modelData.text, page.valueShownLength)
                                }
                            }
                        }

                        GridLayout {
                            objectName: "fieldTable"
                            width: parent.width
                            columns: 2
                            columnSpacing: 10
                            rowSpacing: 2

                            Repeater {
                                model: page.decoded ? page.decoded.fields : []
                                delegate: Text {
                                    Layout.row: index
                                    Layout.column: 0
                                    Layout.preferredWidth: details.availableWidth * 0.38
                                    Layout.alignment: Qt.AlignTop
                                    font.pixelSize: 12
                                    color: Theme.secondaryText
                                    wrapMode: Text.Wrap
                                    text: modelData.label
                                }
                            }
                            Repeater {
                                objectName: "fieldValues"
                                model: page.decoded ? page.decoded.fields : []
                                delegate: TextEdit {
                                    Layout.row: index
                                    Layout.column: 1
                                    Layout.fillWidth: true
                                    readOnly: true
                                    selectByMouse: true
                                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                                    font.pixelSize: 12
                                    font.italic: modelData.state !== "ok"
                                    color: modelData.state === "malformed" ? page.levelColors.failure
                                         : modelData.state === "absent" ? Theme.absentText : Theme.text
                                    text: page.shortened(page.fieldValue(modelData), page.valueShownLength)
                                }
                            }
                        }

                        Text {
                            width: parent.width
                            visible: attachmentText.visible
                            font.pixelSize: 12
                            font.bold: true
                            text: page.decoded && page.decoded.attachment ? page.attachmentTitle(page.decoded.attachment) + ":" : ""
                        }
                        TextEdit {
                            id: attachmentText
                            objectName: "attachmentText"
                            width: parent.width
                            visible: text !== ""
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            font.family: "monospace"
                            font.pixelSize: 11
                            // A long log shows its start; "Copiar" and "Salvar…" take all of it.
                            text: {
                                if (!page.decoded || !page.decoded.attachment)
                                    return ""
                                return page.shortened(page.decoded.attachment.text, page.attachmentShownLength)
                            }
                        }
                    }
                }

                Text {
                    id: rawHeadingText
                    objectName: "rawHeading"
                    Layout.fillWidth: true
                    visible: page.payload !== "" || page.rawText !== ""
                    font.pixelSize: 12
                    font.bold: true
                    text: "Resposta bruta"
                }

                // Grows with the dialog; a new answer shows its beginning.
                ScrollView {
                    id: rawScroll
                    objectName: "rawScroll"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: Math.min(rawBox.implicitHeight, 40)
                    visible: rawBox.text !== ""
                    clip: true
                    contentWidth: availableWidth
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    ScrollBar.vertical.policy: rawBox.implicitHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

                    TextArea {
                        id: rawBox
                        objectName: "rawText"
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        font.pixelSize: 12
                        padding: 2
                        background: null
                        Accessible.name: "Resposta bruta"
                        text: page.shortened(page.rawText, page.attachmentShownLength)
                        onTextChanged: {
                            cursorPosition = 0
                            rawScroll.ScrollBar.vertical.position = 0
                        }
                    }
                }

                ListView {
                    id: resultList
                    objectName: "resultList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: resultModel.count > 0
                    clip: true
                    activeFocusOnTab: true
                    Accessible.name: "Resposta em linhas"
                    Accessible.role: Accessible.List
                    ScrollBar.vertical: ScrollBar { policy: resultList.contentHeight > resultList.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
                    model: ListModel { id: resultModel }
                    delegate: TextEdit {
                        width: ListView.view.width - 10
                        text: model.Payload
                        font.pixelSize: 12
                        wrapMode: TextEdit.WrapAnywhere
                        readOnly: true
                        selectByMouse: true
                    }
                    onCountChanged: currentIndex = count - 1
                }

                RowLayout {
                    id: exportRow
                    Layout.fillWidth: true
                    spacing: 10
                    visible: page.decoded !== null

                    KeyButton {
                        objectName: "copyButton"
                        text: "Copiar"
                        onClicked: page.copyAnswer()
                    }
                    KeyButton {
                        objectName: "saveButton"
                        text: "Salvar…"
                        onClicked: page.openSaveDialog()
                    }
                    Label {
                        objectName: "exportStatus"
                        Layout.fillWidth: true
                        font.pixelSize: 12
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 2
                        elide: Text.ElideMiddle
                        text: page.exportStatus
                        Accessible.role: Accessible.StatusBar
                        Accessible.name: text
                    }
                }
            }
            }
        }
    }
}
