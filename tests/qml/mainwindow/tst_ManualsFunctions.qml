import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.2
import OrvTools 1.0

// The manual commands page against stand-ins: a store with chosen values and
// a client that records what it is handed. The ids hide the context
// properties from the page, which is created in this file's context.
// (A TestCase is invisible, so the page lives in a visible root beside it.)
Item {
    id: root
    width: 1000
    height: 730

    TestCase {
        id: testCase
        name: "ManualsFunctions"
        when: windowShown

        QtObject {
            id: g_reg
            property var stored: ({})
            function value(key, absent) { return stored[key] !== undefined ? stored[key] : absent }
            function readActivationCode() { return value("code", "") }
            function readCNPJCompany() { return value("cnpj", "") }
            function readCertType() { return value("certType", -1) }
            function readUF() { return value("uf", -1) }
            property string storeProblem: ""
            function problem() { return storeProblem }
        }

        QtObject {
            id: g_httpsClient
            signal completed(var objResponse)
            signal error(var objError)
            property var requests: []
            property int session: 1
            // As the real client: the session a result answers, while it is emitted.
            // The last one sent unless a test says otherwise.
            property int resultSession: session
            function executeFunction(request) {
                requests.push(JSON.parse(JSON.stringify(request)))
                session += 1
                return session
            }
            function resultDetails(session) { return {} }
        }

        // Reads results the way the real decoder does, in its shape.
        QtObject {
            id: standInDecoder
            property var calls: []
            property string storeProblem: ""
            function decode(code, result, details) {
                calls.push(code)
                var isError = result.msgCode !== undefined
                var reading = {
                    "code": code, "kind": isError ? "error" : "driver",
                    "verdict": isError ? "failure" : "ok", "verdictWord": isError ? "FALHA" : "OK",
                    "interfaceOk": !isError,
                    "headline": (isError ? "explained " : "decoded ") + code,
                    "explanation": isError ? "what to check" : "",
                    "returnCode": "", "returnMeaning": "", "moduleRefused": false,
                    "fields": [
                        { "key": "session", "label": "Sessão", "value": "24", "state": "ok" },
                        { "key": "sefazMessage", "label": "Mensagem da SEFAZ", "value": "", "state": "absent" },
                        { "key": "clock", "label": "Data e hora", "value": "2024x", "state": "malformed" }
                    ],
                    "verdicts": isError ? [] : [{ "key": "memory", "label": "Memória", "level": "warning",
                                                  "text": "85% usada", "value": 0.85, "unit": "ratio" }],
                    "raw": JSON.stringify(result)
                }
                if (result.Payload && result.Payload.length > 100000)
                    reading.fields[0].value = result.Payload
                if (code === "AtivarSAT")
                    reading.attachment = { "kind": "csr", "suggestedName": "orv-csr.pem",
                                           "text": "-----BEGIN CERTIFICATE REQUEST-----\nQUJD\n-----END CERTIFICATE REQUEST-----\n" }
                if (code === "ExtrairLogs")
                    reading.attachment = { "kind": "log", "suggestedName": "orv-extrairlogs.log",
                                           "text": "linha 1 ação\nlinha 2\n" }
                return reading
            }
            // The text for people, from the same inputs as the reading.
            function describe(code, result, details) {
                var lines = ["text of " + code + (result.msgCode !== undefined ? " (" + result.msgCode + ")" : "")
                             + (storeProblem !== "" ? " [" + storeProblem + "]" : "")]
                var count = calls.length
                var fields = decode(code, result, details).fields
                calls.length = count
                for (var f = 0; f < fields.length; ++f)
                    if (fields[f].state === "ok")
                        lines.push(fields[f].label + ": " + fields[f].value)
                return lines.join("\n")
            }
        }

        readonly property var complete: ({ code: "123456789", cnpj: "12345678000195", certType: 1, uf: 47 })
        readonly property var buttonNames: ["activateButton", "queryButton", "statusButton", "logsButton"]
        property var page: null

        function init() {
            standInDecoder.calls = []
            g_reg.stored = {}
            g_reg.storeProblem = ""
            g_httpsClient.requests = []
            g_httpsClient.resultSession = Qt.binding(function () { return g_httpsClient.session })
            var component = Qt.createComponent("qrc:/pages/ManualsFunctions.qml")
            compare(component.status, Component.Ready, component.errorString())
            page = component.createObject(root, { width: root.width, height: root.height, decoder: standInDecoder })
            verify(page)
            waitForRendering(page)
        }

        function cleanup() {
            page.destroy()
            page = null
        }

        function item(name) {
            var found = findChild(page, name)
            verify(found, name)
            return found
        }

        function press(name) {
            mouseClick(item(name))
        }

        function rows() {
            var list = item("resultList")
            var result = []
            for (var i = 0; i < list.model.count; ++i)
                result.push(list.model.get(i).Payload)
            return result
        }

        function compareButtonsEnabled(enabled) {
            for (var i = 0; i < buttonNames.length; ++i)
                compare(item(buttonNames[i]).enabled, enabled, buttonNames[i])
        }

        function closeResult() {
            var dialog = item("resultDialog")
            dialog.close()
            tryCompare(dialog, "visible", false)
        }

        function repeat(text, length) {
            var out = ""
            while (out.length < length)
                out += text
            return out.substring(0, length)
        }

        // Only the answer to the command sent last is shown: a reply of an
        // earlier command, late after its time-out, changes nothing shown and
        // is named on a discreet line while the page is idle.
        function test_lateReplyAfterTimeOut() {
            g_reg.stored = complete
            press("queryButton")
            var first = g_httpsClient.session
            g_httpsClient.error({ "code": 408, "payload": "", "msgCode": "Timeout" })
            compare(page.decoded.headline, "explained ConsultarSAT")
            closeResult()

            press("logsButton")
            var second = g_httpsClient.session
            verify(second !== first)
            g_httpsClient.error({ "code": 403, "payload": "indisponivel", "msgCode": "Service Unavailable" })
            compare(page.decoded.headline, "explained ExtrairLogs")
            var shownRaw = page.rawText

            g_httpsClient.resultSession = first
            g_httpsClient.completed({ "Code": "ConsultarSAT", "Payload": "5|08000|SAT em operação|0000|" })
            compare(page.decoded.headline, "explained ExtrairLogs")
            compare(page.rawText, shownRaw)
            compare(page.payload, "")
            compare(rows(), [])
            compare(item("lateNotice").text, "Resposta tardia de ConsultarSAT (sessão " + first + ") ignorada")
            verify(item("lateNotice").visible)
        }

        // A newer command waits for its own answer: an older hung request
        // that ends meanwhile neither shows nor frees the buttons.
        function test_olderReplyWhileWaiting() {
            g_reg.stored = complete
            press("queryButton")
            var first = g_httpsClient.session
            press("stopWaitingButton")
            compareButtonsEnabled(true)
            press("statusButton")
            var second = g_httpsClient.session
            compareButtonsEnabled(false)

            g_httpsClient.resultSession = first
            g_httpsClient.error({ "code": 2, "payload": "", "msgCode": "Connection closed" })
            compareButtonsEnabled(false)
            compare(page.decoded, null)
            compare(item("resultDialog").visible, false)
            compare(item("lateNotice").visible, false)

            g_httpsClient.resultSession = second
            g_httpsClient.completed({ "Code": "ConsultarStatusOperacionalORV", "Payload": "6|10000|ok|" })
            compare(page.decoded.headline, "decoded ConsultarStatusOperacionalORV")
            compareButtonsEnabled(true)
        }

        // While a command runs the page says which and since when; "Parar de
        // esperar" frees it, and the answer that still comes is late.
        function test_stopWaiting() {
            press("queryButton")
            var waiting = item("waitingText")
            verify(waiting.visible)
            compare(waiting.text, "Aguardando ConsultarSAT (sessão " + g_httpsClient.session + "): 0 s")
            verify(item("stopWaitingButton").visible)
            compare(item("progressBar").indeterminate, true)

            press("stopWaitingButton")
            compareButtonsEnabled(true)
            compare(item("progressBar").indeterminate, false)
            compare(waiting.visible, false)
            g_httpsClient.completed({ "Code": "ConsultarSAT", "Payload": "5|08000|SAT em operação|0000|" })
            compare(page.decoded, null)
            compare(item("resultDialog").visible, false)
            verify(item("lateNotice").text.indexOf("Resposta tardia de ConsultarSAT") === 0)
        }

        // A store that cannot be read is named at once, and the commands that
        // carry the activation code are not sent with an empty one.
        function test_storeProblem_data() {
            return [
                { tag: "Ativar ORV", button: "activateButton" },
                { tag: "Consultar Status Operacional ORV", button: "statusButton" },
                { tag: "Extrair Logs ORV", button: "logsButton" },
            ]
        }

        function test_storeProblem(data) {
            g_reg.storeProblem = "O arquivo da chave /home/t/.config/DIVEZ-IV/orv-tools.key não existe."
            page.destroy()
            page = Qt.createComponent("qrc:/pages/ManualsFunctions.qml").createObject(
                        root, { width: root.width, height: root.height, decoder: standInDecoder })
            waitForRendering(page)
            verify(item("storeProblemBanner").visible)
            compare(item("storeProblemLine").text, g_reg.storeProblem)
            compare(item("openSettingsButton").text, "Abrir Configurações")

            press(data.button)
            compare(g_httpsClient.requests.length, 0)
            verify(page.message.indexOf(g_reg.storeProblem) >= 0, page.message)
            verify(page.message.indexOf("não foi enviado") >= 0, page.message)
            compareButtonsEnabled(true)
            compare(page.loading, false)

            // a query that needs no stored value still goes out
            closeResult()
            press("queryButton")
            compare(g_httpsClient.requests.length, 1)
        }

        Timer {
            id: heartbeat
            interval: 20
            repeat: true
            property int ticks: 0
            onTriggered: ticks += 1
        }

        // Megabytes of text, quickly: doubling instead of appending.
        function bigText(unit, length) {
            var out = unit
            while (out.length < length)
                out += out
            return out.substring(0, length)
        }

        // A 30 MB answer shows its start and its size; the window keeps
        // turning (a timer's ticks keep coming) and "Copiar" takes it all.
        function test_hugeAnswerKeepsWindowAlive() {
            var log = bigText("2026-12-17 10:00:00 linha do log\n", 30 * 1024 * 1024)
            press("logsButton")
            g_httpsClient.completed({ "Code": "ExtrairLogs", "Payload": "7|15000|ok|||" + log })
            tryCompare(item("resultDialog"), "visible", true)
            heartbeat.ticks = 0
            heartbeat.start()
            tryVerify(function () { return heartbeat.ticks >= 10 }, 5000, "the event loop turns")
            heartbeat.stop()
            var shown = rows()
            compare(shown.length, page.rowsShown + 1)
            verify(shown[shown.length - 1].indexOf((log.length + 13) + " caracteres") > 0, shown[shown.length - 1])
            verify(item("rawText").text.length < 30000)
            compare(page.payload.length, log.length + 13)
        }

        function test_layout() {
            var activate = item("activateButton")
            compare(activate.text, "Ativar ORV")
            compare(item("queryButton").text, "Consultar ORV")
            compare(item("statusButton").text, "Consultar Status Operacional ORV")
            compare(item("logsButton").text, "Extrair Logs ORV")
            compare(activate.width, page.width / 2)
            compare(activate.x, page.width / 4)
            compare(activate.parent.y, page.height / 10)
            compare(item("queryButton").y - activate.y, activate.height + 40)
            compare(item("emptyLine").text, "")
            compare(item("progressBar").indeterminate, false)
            compare(item("progressBar").value, 0)
            compareButtonsEnabled(true)
            compare(page.loading, false)

            var dialog = item("resultDialog")
            compare(dialog.title, "Retorno do Módulo ORV")
            compare(dialog.modal, true)
            compare(dialog.width, Math.min(page.width, page.height))
            compare(dialog.height, page.height * 9 / 10)
            var emblem = item("emblem")
            compare(String(emblem.source), "qrc:/images/brasao_valdera.png")
            compare(emblem.status, Image.Ready)
            compare(emblem.opacity, 0.1)
            compare(emblem.width, 130)
            compare(emblem.height, 500)
            compare(emblem.fillMode, Image.PreserveAspectFit)
        }

        function test_requests_data() {
            return [
                { tag: "Ativar ORV", button: "activateButton", stored: complete,
                  request: { Code: "AtivarSAT", CodAtivacao: "123456789", SubCmd: 1,
                             CNPJContribuinte: "12345678000195", UF: 47 } },
                { tag: "Consultar ORV", button: "queryButton", stored: complete,
                  request: { Code: "ConsultarSAT" } },
                { tag: "Consultar Status Operacional ORV", button: "statusButton", stored: complete,
                  request: { Code: "ConsultarStatusOperacionalORV", CodAtivacao: "123456789" } },
                { tag: "Extrair Logs ORV", button: "logsButton", stored: complete,
                  request: { Code: "ExtrairLogs", CodAtivacao: "123456789" } },
                // Without a stored code these still go out; the driver answers.
                { tag: "status, nothing stored", button: "statusButton", stored: {},
                  request: { Code: "ConsultarStatusOperacionalORV", CodAtivacao: "" } },
                { tag: "logs, nothing stored", button: "logsButton", stored: {},
                  request: { Code: "ExtrairLogs", CodAtivacao: "" } },
            ]
        }

        // Each button hands over its request and waits for the answer.
        function test_requests(data) {
            g_reg.stored = data.stored
            press(data.button)
            compare(g_httpsClient.requests.length, 1)
            var sent = g_httpsClient.requests[0]
            compare(sent, data.request)
            compare(Object.keys(sent).sort(), Object.keys(data.request).sort())
            if (sent.Code === "AtivarSAT") {
                compare(typeof sent.SubCmd, "number")
                compare(typeof sent.UF, "number")
            }
            compare(page.loading, true)
            compare(item("progressBar").indeterminate, true)
            compareButtonsEnabled(false)

            g_httpsClient.completed({ Code: data.request.Code, Payload: "1|2|3" })
            compare(page.loading, false)
            compare(item("progressBar").indeterminate, false)
            compareButtonsEnabled(true)
            compare(rows(), ["1|2|3"])
        }

        function test_activationChecks_data() {
            var base = { code: "123456789", cnpj: "12345678000195" }
            function withValues(extra) {
                var values = JSON.parse(JSON.stringify(base))
                for (var key in extra)
                    values[key] = extra[key]
                return values
            }
            return [
                { tag: "nothing stored", stored: {}, message: "Código de ativação vazio." },
                { tag: "only a code", stored: { code: "123456789" }, message: "CNPJ do Estabelecimento vazio." },
                { tag: "cert type not a number", stored: withValues({ certType: 0, uf: 47 }), message: "Tipo de Certificado vazio" },
                { tag: "cert type not stored", stored: withValues({ uf: 47 }), message: "Tipo de Certificado vazio" },
                { tag: "uf not a number", stored: withValues({ certType: 1, uf: 0 }), message: "Uf da federação vazio" },
                { tag: "uf not stored", stored: withValues({ certType: 1 }), message: "Uf da federação vazio" },
            ]
        }

        // The first failed check is shown; nothing goes out and nothing stays busy.
        function test_activationChecks(data) {
            g_reg.stored = data.stored
            press("activateButton")
            tryCompare(item("resultDialog"), "visible", true)
            compare(item("messageText").text, data.message)
            compare(item("messageText").visible, true)
            compare(g_httpsClient.requests.length, 0)
            compare(page.loading, false)
            compare(item("progressBar").indeterminate, false)
            compareButtonsEnabled(true)
        }

        // 250 characters make rows of 100, 100 and 50; the list shows the last.
        function test_payloadRows() {
            var payload = repeat("0123456789ação|", 250)
            press("queryButton")
            g_httpsClient.completed({ Code: "ConsultarSAT", Payload: payload })
            tryCompare(item("resultDialog"), "visible", true)
            var got = rows()
            compare(got.length, 3)
            compare(got[0], payload.substring(0, 100))
            compare(got[1], payload.substring(100, 200))
            compare(got[2], payload.substring(200))
            compare(got[2].length, 50)
            // The view takes in model changes when it lays itself out.
            tryCompare(item("resultList"), "currentIndex", 2)
            tryCompare(item("resultList"), "count", 3)
            compare(item("messageText").text, "")
            compare(item("rawText").text, "")
        }

        function test_answersWithoutRows_data() {
            return [
                { tag: "empty payload", answer: { Code: "ConsultarSAT", Payload: "" } },
                { tag: "no payload", answer: { Code: "ConsultarSAT" } },
                { tag: "payload not text", answer: { Code: "ConsultarSAT", Payload: 12 } },
            ]
        }

        function test_answersWithoutRows(data) {
            press("queryButton")
            g_httpsClient.completed({ Payload: "earlier" })
            closeResult()
            press("queryButton")
            g_httpsClient.completed(data.answer)
            tryCompare(item("resultDialog"), "visible", true)
            compare(rows(), [])
            // Without a text to cut into rows the raw answer is its JSON.
            compare(item("rawText").text, data.answer.Payload === "" ? "" : JSON.stringify(data.answer))
            compareButtonsEnabled(true)
        }

        // What the dialog shows, in one object: any part of an earlier answer is a fault.
        function shown() {
            return {
                message: item("messageText").text,
                headline: item("headlineText").visible ? item("headlineText").text : "",
                raw: item("rawText").text,
                rows: rows()
            }
        }

        // One answer at a time: an answer, a message and an error each replace
        // all before; an answer that comes after its time-out replaces nothing.
        function test_oneAnswerAtATime() {
            press("queryButton")
            g_httpsClient.completed({ Code: "ConsultarSAT", Payload: repeat("a", 150) })
            compare(shown(), { message: "", headline: "OK: decoded ConsultarSAT", raw: "",
                               rows: [repeat("a", 100), repeat("a", 50)] })
            closeResult()

            press("activateButton")     // nothing stored: the page's own check
            tryCompare(item("resultDialog"), "visible", true)
            compare(shown(), { message: "Código de ativação vazio.", headline: "", raw: "", rows: [] })
            compare(item("details").visible, false)
            closeResult()

            press("queryButton")
            g_httpsClient.error({ code: 408, msgCode: "Timeout", payload: "" })
            tryCompare(item("resultDialog"), "visible", true)
            compare(shown(), { message: "", headline: "FALHA: explained ConsultarSAT",
                               raw: '{"code":408,"msgCode":"Timeout","payload":""}', rows: [] })
            compare(item("explanationText").text, "what to check")
            compareButtonsEnabled(true)
            compare(page.loading, false)

            g_httpsClient.completed({ Code: "ConsultarSAT", Payload: "late" })
            compare(shown(), { message: "", headline: "FALHA: explained ConsultarSAT",
                               raw: '{"code":408,"msgCode":"Timeout","payload":""}', rows: [] })
            compare(standInDecoder.calls, ["ConsultarSAT", "ConsultarSAT"])
        }

        // The lead comes first, then the reading, then the raw answer.
        function test_dialogOrder() {
            press("statusButton")
            g_httpsClient.completed({ Code: "ConsultarStatusOperacionalORV", Payload: "24|10000|ok||" })
            tryCompare(item("resultDialog"), "visible", true)
            var banner = item("verdictBanner"), details = item("details"), heading = item("rawHeading")
            tryVerify(function() { return banner.y + banner.height <= details.y
                                          && details.y + details.height <= heading.y
                                          && heading.y + heading.height <= item("resultList").y })
            compare(heading.text, "Resposta bruta")
            compare(item("verdictBanner").level, "ok")
            var table = item("fieldTable")
            tryVerify(function() { return table.children.length >= 6 })
            var texts = []
            for (var i = 0; i < table.children.length; ++i)
                if (table.children[i].text !== undefined)
                    texts.push(table.children[i].text)
            verify(texts.indexOf("Sessão") >= 0, texts)
            verify(texts.indexOf("24") >= 0, texts)
            verify(texts.indexOf("(ausente)") >= 0, texts)
            verify(texts.indexOf("2024x (malformado)") >= 0, texts)
        }

        // "Copiar" puts everything shown on the clipboard, the whole payload included.
        function test_copy() {
            g_testDesk.setClipboardText("before")
            var payload = "24|10000|Resposta com Sucesso.||" + repeat("0123456789", 30)
            press("statusButton")
            g_httpsClient.completed({ Code: "ConsultarStatusOperacionalORV", Payload: payload })
            tryCompare(item("resultDialog"), "visible", true)
            mouseClick(item("copyButton"))
            compare(g_testDesk.clipboardText(),
                    "text of ConsultarStatusOperacionalORV\nSessão: 24\nResposta bruta:\n" + payload)
            compare(item("exportStatus").text, "Resposta copiada.")

            // An error: its explanation and its JSON.
            closeResult()
            press("queryButton")
            g_httpsClient.error({ code: 2, msgCode: "Connection refused", payload: "" })
            mouseClick(item("copyButton"))
            var copied = g_testDesk.clipboardText()
            verify(copied.indexOf("text of ConsultarSAT (Connection refused)\n") === 0, copied)
            verify(copied.indexOf('Resposta bruta:\n{"code":2,"msgCode":"Connection refused","payload":""}') > 0, copied)
        }

        function test_save_data() {
            return [
                { tag: "csr as PEM", button: "activateButton", code: "AtivarSAT", chosen: "pedido",
                  file: "pedido.pem", content: "-----BEGIN CERTIFICATE REQUEST-----\nQUJD\n-----END CERTIFICATE REQUEST-----\n" },
                { tag: "log as text", button: "logsButton", code: "ExtrairLogs", chosen: "extraido.txt",
                  file: "extraido.txt", content: "linha 1 ação\nlinha 2\n" },
                { tag: "other answers whole", button: "queryButton", code: "ConsultarSAT", chosen: "consulta",
                  file: "consulta.txt", content: null },
            ]
        }

        // A choice that names no file is refused with a reason, never saved somewhere unseen.
        function test_saveRefused_data() {
            return [
                { tag: "a folder", url: function() { return "file://" + g_testDesk.folder }, says: "é uma pasta" },
                { tag: "a bare name", url: function() { return "file:resposta-sem-pasta.txt" }, says: "não diz em que pasta" },
                { tag: "not a local file", url: function() { return "https://example.invalid/x.txt" }, says: "não é um arquivo deste computador" },
            ]
        }

        function test_saveRefused(data) {
            press("queryButton")
            g_httpsClient.completed({ Code: "ConsultarSAT", Payload: "24|00000|x||" })
            tryCompare(item("resultDialog"), "visible", true)
            verify(!page.saveTo(data.url()))
            var status = item("exportStatus").text
            verify(status.indexOf("Não foi possível salvar") === 0 && status.indexOf(data.says) > 0, status)
            verify(!g_testDesk.exists(g_testDesk.folder + "/resposta-sem-pasta.txt"))
        }

        // "Salvar…" writes the answer's file where the technician chose, and says where.
        function test_save(data) {
            g_reg.stored = complete
            press(data.button)
            g_httpsClient.completed({ Code: data.code, Payload: "24|00000|x||" })
            tryCompare(item("resultDialog"), "visible", true)
            compare(item("saveButton").text, "Salvar…")
            // The button offers a file dialog that suggests the name.
            mouseClick(item("saveButton"))
            var chooser = findChild(page, "saveDialog")
            verify(chooser, "saveDialog")
            tryCompare(chooser, "visible", true)
            // A save dialog whose name field holds the suggestion, in the folder of the last save.
            compare(chooser.fileMode, 2)
            compare(chooser.suggestedName, page.suggestedName())
            compare(String(chooser.currentFile), String(TextExporter.fileIn(TextExporter.saveFolder, page.suggestedName())))
            compare(String(chooser.folder), String(TextExporter.saveFolder))
            chooser.close()
            tryCompare(chooser, "visible", false)
            var path = g_testDesk.folder + "/" + data.chosen
            verify(page.saveTo("file://" + path))
            var written = g_testDesk.folder + "/" + data.file
            compare(g_testDesk.readFile(written), data.content !== null ? data.content : page.answerText())
            compare(item("exportStatus").text, "Salvo em " + written)
            compare(TextExporter.localPath(TextExporter.saveFolder), g_testDesk.folder)
        }

        // A place that cannot be written is said so; nothing else changes.
        function test_saveFails() {
            press("queryButton")
            g_httpsClient.completed({ Code: "ConsultarSAT", Payload: "24|08000|SAT em operação||" })
            var target = g_testDesk.folder + "/no-such-folder/answer.txt"
            verify(!page.saveTo("file://" + target))
            verify(item("exportStatus").text.indexOf("Não foi possível salvar em " + target) === 0,
                   item("exportStatus").text)
            verify(!g_testDesk.exists(target))
            compare(rows(), ["24|08000|SAT em operação||"])
        }

        // A value of megabytes shows its start (laying out all of it would
        // stall the window); "Copiar" still takes it whole.
        function test_longValueShortened() {
            var payload = "x".repeat(3 * 1024 * 1024)
            press("queryButton")
            g_httpsClient.completed({ Code: "ConsultarSAT", Payload: payload })
            tryCompare(item("resultDialog"), "visible", true)
            var table = item("fieldTable")
            var longest = 0
            for (var i = 0; i < table.children.length; ++i)
                if (typeof table.children[i].text === "string")
                    longest = Math.max(longest, table.children[i].text.length)
            verify(longest > 2000 && longest < 2200, longest)
            mouseClick(item("copyButton"))
            var copied = g_testDesk.clipboardText()
            // (Searching for a megabyte needle in a repetitive text takes ages: compare in place.)
            var at = copied.indexOf("Sessão: ") + "Sessão: ".length
            verify(copied.substring(at, at + payload.length + 1) === payload + "\n", "whole value copied")
            var tail = "Resposta bruta:\n" + payload
            verify(copied.substring(copied.length - tail.length) === tail, "whole payload copied")
        }

        // While a request is outstanding no second one can be started here.
        function test_oneRequestAtATime() {
            g_reg.stored = complete
            press("logsButton")
            compare(g_httpsClient.requests.length, 1)
            for (var i = 0; i < buttonNames.length; ++i)
                press(buttonNames[i])
            compare(g_httpsClient.requests.length, 1)

            g_httpsClient.error({ code: 1, msgCode: "x", payload: "" })
            compareButtonsEnabled(true)
            closeResult()
            press("queryButton")
            compare(g_httpsClient.requests.length, 2)
        }
    }
}
