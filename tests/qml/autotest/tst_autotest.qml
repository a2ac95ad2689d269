import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.2

// The self-test page against a stand-in client whose results the test sends.
Item {
    id: root
    width: 1024
    height: 800

    // Shadows the real client published on the engine: the page, created in
    // this file's context, finds this id first.
    QtObject {
        id: g_httpsClient

        signal completed(var objResponse)
        signal error(var objError)

        property int resultSession: 0
        property var requests: []
        readonly property int sentCount: requests.length
        property int lastSession: 1

        function executeFunction(request) {
            lastSession += 1
            requests = requests.concat([request])
            return lastSession
        }

        // As the real client: resultSession names the request only while its
        // result is being emitted.
        function answer(session, result, isError) {
            resultSession = session
            if (isError)
                error(result)
            else
                completed(result)
            resultSession = 0
        }

        // The NTP figures the real client keeps per session.
        property var details: ({})
        function resultDetails(session) {
            return details[session] || {}
        }

        function reset() {
            requests = []
            resultSession = 0
            details = {}
        }
    }

    TestCase {
        id: testCase
        name: "AutoTest"
        when: windowShown

        readonly property var selectAllOrder: [
            "AtivarSAT", "EnviarDadosVenda", "CancelarUltimaVenda", "ConsultarSAT",
            "TesteFimAFim", "ConsultarStatusOperacionalORV", "ConsultarNumeroSessao",
            "ConfigurarInterfaceDeRedeORV", "AssociarAssinatura", "AtualizarSoftwareSAT",
            "ExtrairLogs", "BloquearSAT", "DesbloquearSAT", "TrocarCodigoDeAtivacao",
            "EnviarStatusAC", "ServiceNTP", "ServiceDazirVL", "ServiceAPII", "ServiceBLOB"
        ]

        function init() {
            g_httpsClient.reset()
            g_testRig.recordPageMessages()
        }

        function createPage() {
            var component = Qt.createComponent("qrc:/pages/AutoTest.qml")
            compare(component.status, Component.Ready, component.errorString())
            var page = createTemporaryObject(component, root, { width: 1024, height: 800 })
            verify(page)
            return page
        }

        function child(page, name) {
            var found = findChild(page, name)
            verify(found, name)
            return found
        }

        function tick(page, code) {
            mouseClick(child(page, "check" + code))
        }

        function codesOf(entries) {
            return entries.map(function (e) { return e.code })
        }

        function newEntry(code) {
            return JSON.stringify({ code: code, status: "NOK", msgError: "" })
        }

        function resultText(page) {
            return child(page, "resultText").text
        }

        // JSON as the core writes it: keys in ascending order.
        function canonical(object) {
            var sorted = {}
            Object.keys(object).sort().forEach(function (k) { sorted[k] = object[k] })
            return JSON.stringify(sorted)
        }

        // The shown line of item index, once the list has laid it out.
        function lineItem(page, index) {
            var list = child(page, "resultsList")
            var item = null
            tryVerify(function () {
                item = findChild(list, "line" + index)
                return item !== null
            })
            return item
        }

        // Every line of the run: "OK code", "NOK code", "... code" (sent) or "- code".
        function lineTexts(page) {
            var run = child(page, "selfTestRun")
            var texts = []
            for (var i = 0; i < run.total; ++i) {
                var line = run.line(i)
                var mark = line.state === "answered" ? (line.ok ? "OK" : "NOK")
                                                     : (line.state === "sent" ? "..." : "-")
                texts.push(mark + " " + line.code)
            }
            return texts
        }

        function runTest(page) {
            mouseClick(child(page, "runButton"))
            verify(child(page, "resultsDialog").visible)
        }

        // Waits for request number n and returns the session it was given.
        function waitForRequest(n, code) {
            tryCompare(g_httpsClient, "sentCount", n)
            compare(JSON.stringify(g_httpsClient.requests[n - 1]), JSON.stringify({ "Code": code }))
            return g_httpsClient.lastSession
        }

        function waitForRunEnd() {
            tryVerify(function () {
                return g_testRig.pageMessages().indexOf("[executeTestStart]stop") >= 0
            })
        }

        function messages() {
            return g_testRig.pageMessages()
        }

        // The controls, their texts and their columns, left to right.
        function test_layout() {
            var page = createPage()
            page.width = 1024
            page.height = 600
            waitForRendering(page)
            compare(child(page, "heading").text, "Selecione quais interfaces serão testadas.")
            compare(child(page, "runButton").text, "Executar Teste")

            var columns = [
                [["checkAll", "Habilitar todas as funções"],
                 ["checkServiceDazirVL", "Servidor Dazir VL (Porta 443)"],
                 ["checkServiceNTP", "Servidor NTP (Porta 123)"],
                 ["checkServiceAPII", "Servidor API Integrador (Porta 80)"],
                 ["checkServiceBLOB", "Servidor BLOB (Porta 80)"]],
                ["AtivarSAT", "EnviarDadosVenda", "CancelarUltimaVenda", "ConsultarSAT",
                 "TesteFimAFim", "ConsultarStatusOperacionalORV", "ConsultarNumeroSessao"]
                    .map(function (c) { return ["check" + c, c] }),
                ["ConfigurarInterfaceDeRedeORV", "AssociarAssinatura", "AtualizarSoftwareSAT",
                 "ExtrairLogs", "BloquearSAT", "DesbloquearSAT", "TrocarCodigoDeAtivacao", "EnviarStatusAC"]
                    .map(function (c) { return ["check" + c, c] })
            ]
            var previousColumnX = -Infinity
            for (var c = 0; c < columns.length; ++c) {
                var columnX = -1
                var previousY = -1
                for (var i = 0; i < columns[c].length; ++i) {
                    var box = child(page, columns[c][i][0])
                    compare(box.text, columns[c][i][1])
                    compare(box.checked, false)
                    var at = box.mapToItem(page, 0, 0)
                    if (i === 0)
                        columnX = at.x
                    compare(at.x, columnX, columns[c][i][0])
                    verify(at.y > previousY, columns[c][i][0])
                    previousY = at.y
                }
                verify(columnX > previousColumnX, "column " + c + " at " + columnX + " after " + previousColumnX)
                previousColumnX = columnX
            }

            var dialog = child(page, "resultsDialog")
            compare(dialog.title, "Resultados do Teste")
            compare(dialog.modal, true)
            compare(dialog.standardButtons, Dialog.Close)
            compare(dialog.width, 600)
            var text = child(page, "resultText")
            compare(text.font.pixelSize, 12)
            compare(text.wrapMode, Text.Wrap)
            compare(child(page, "emblem").source.toString(), "qrc:/images/brasao_valdera.png")

            compare(page.checkall, false)
            compare(page.anArray.length, 0)
            compare(page.step, 0)
        }

        // Ticking appends an entry, unticking removes one; each change is logged.
        function test_tickAndUntick() {
            var page = createPage()
            tick(page, "ConsultarSAT")
            tick(page, "ServiceNTP")
            tick(page, "ExtrairLogs")
            var three = "[" + newEntry("ConsultarSAT") + "," + newEntry("ServiceNTP") + ","
                    + newEntry("ExtrairLogs") + "]"
            compare(JSON.stringify(page.anArray), three)
            compare(messages()[2], three)

            tick(page, "ServiceNTP")
            compare(child(page, "checkServiceNTP").checked, false)
            var two = "[" + newEntry("ConsultarSAT") + "," + newEntry("ExtrairLogs") + "]"
            compare(JSON.stringify(page.anArray), two)
            compare(messages()[3], two)

            // With two entries of one code, the later one goes.
            page.anArray[0].status = "OK"
            page.boxToggled("ConsultarSAT", true)
            page.boxToggled("ConsultarSAT", false)
            compare(JSON.stringify(page.anArray),
                    '[{"code":"ConsultarSAT","status":"OK","msgError":""},' + newEntry("ExtrairLogs") + "]")
        }

        // A box ticked before select-all runs first; the rest follow in select-all order.
        function test_selectAllAfterOneBox() {
            var page = createPage()
            tick(page, "ConsultarSAT")
            mouseClick(child(page, "checkAll"))
            compare(page.checkall, true)
            var expected = ["ConsultarSAT"].concat(selectAllOrder.filter(function (c) {
                return c !== "ConsultarSAT"
            }))
            compare(codesOf(page.anArray), expected)
            for (var i = 0; i < selectAllOrder.length; ++i)
                verify(child(page, "check" + selectAllOrder[i]).checked, selectAllOrder[i])

            runTest(page)
            for (var n = 1; n <= expected.length; ++n) {
                var session = waitForRequest(n, expected[n - 1])
                g_httpsClient.answer(session, { Code: expected[n - 1], Payload: n + "|00000|ok||" }, false)
            }
            waitForRunEnd()
            compare(g_httpsClient.sentCount, 19)
            for (var k = 0; k < page.anArray.length; ++k)
                compare(page.anArray[k].status, "OK", page.anArray[k].code)
        }

        // The second click of select-all unticks every box and empties the list.
        function test_selectAllTwiceEmpties() {
            var page = createPage()
            tick(page, "ServiceBLOB")
            mouseClick(child(page, "checkAll"))
            compare(page.anArray.length, 19)
            mouseClick(child(page, "checkAll"))
            compare(page.checkall, false)
            compare(JSON.stringify(page.anArray), "[]")
            for (var i = 0; i < selectAllOrder.length; ++i)
                compare(child(page, "check" + selectAllOrder[i]).checked, false, selectAllOrder[i])
        }

        // Nothing ticked: the dialog opens empty and nothing is sent.
        function test_runWithNothingTicked() {
            var page = createPage()
            runTest(page)
            waitForRunEnd()
            compare(messages(), ["[button:onClicked] start", "[executeTestStart]stop"])
            compare(resultText(page), "")
            compare(g_httpsClient.sentCount, 0)
            compare(child(page, "sequencer").running, false)
        }

        function test_resultRule_data() {
            var reply = { Code: "ConsultarSAT", Payload: "2|08000|SAT em operação||" }
            return [
                { tag: "time-out", isError: true,
                  result: { code: 408, payload: "", msgCode: "Timeout" },
                  status: "NOK",
                  mark: "NOK",
                  entry: '{"code":"ConsultarSAT","status":"NOK","msgError":"Timeout"}' },
                { tag: "error not code 1 with payload", isError: true,
                  result: { code: 6, payload: "OK", msgCode: "SSL handshake failed" },
                  status: "OK",
                  mark: "NOK",
                  entry: '{"code":"ConsultarSAT","status":"OK","msgError":"","msg":"","payload":""}' },
                { tag: "code 1", isError: true,
                  result: { code: 1, payload: "recusado", msgCode: "Connection refused" },
                  status: "NOK",
                  mark: "NOK",
                  entry: '{"code":"ConsultarSAT","status":"NOK","msgError":"Connection refused"}' },
                { tag: "code 1 as text is not the number 1", isError: true,
                  result: { code: "1", payload: "x", msgCode: "m" },
                  status: "OK",
                  mark: "NOK",
                  entry: '{"code":"ConsultarSAT","status":"OK","msgError":"","msg":"","payload":""}' },
                { tag: "empty payload without msgCode", isError: true,
                  result: { code: 203, payload: "" },
                  status: "NOK",
                  mark: "NOK",
                  entry: '{"code":"ConsultarSAT","status":"NOK"}' },
                { tag: "driver reply", isError: false,
                  result: reply,
                  status: "OK",
                  mark: "OK",
                  entry: '{"code":"ConsultarSAT","status":"OK","msgError":"","msg":"","payload":""}' },
                { tag: "completed with empty payload", isError: false,
                  result: { code: 400, payload: "", msgCode: "Falha" },
                  status: "NOK",
                  mark: "NOK",
                  entry: '{"code":"ConsultarSAT","status":"NOK","msgError":"Falha"}' }
            ]
        }

        // How one result marks its entry, what the dialog shows and what is logged.
        function test_resultRule(data) {
            var page = createPage()
            tick(page, "ConsultarSAT")
            runTest(page)
            var session = waitForRequest(1, "ConsultarSAT")
            g_testRig.recordPageMessages()
            g_httpsClient.answer(session, data.result, data.isError)

            compare(page.anArray[0].status, data.status)
            compare(JSON.stringify(page.anArray[0]), data.entry)
            compare(lineTexts(page), [data.status + " ConsultarSAT"])
            // what a person reads: green only for the module's own answer
            compare(findChild(lineItem(page, 0), "lineStatus").text, data.mark)
            compare(resultText(page), canonical(data.result))
            var log = ["[HttpsClient:onCompleted] " + JSON.stringify(page.anArray),
                       (data.isError ? "[HttpsClient:onError] objResponse "
                                     : "[HttpsClient:onCompleted] payload ") + JSON.stringify(data.result)]
            compare(messages(), log)
            waitForRunEnd()
            compare(g_httpsClient.sentCount, 1)
        }

        // Each result is taken only by the entry it answers, and only once.
        function test_resultsKeptWithTheirEntries() {
            var page = createPage()
            tick(page, "ConsultarSAT")
            tick(page, "ExtrairLogs")
            tick(page, "ServiceNTP")
            var sequencer = child(page, "sequencer")
            runTest(page)

            var first = waitForRequest(1, "ConsultarSAT")
            g_httpsClient.answer(first, { code: 408, payload: "", msgCode: "Timeout" }, true)
            var second = waitForRequest(2, "ExtrairLogs")
            var textBefore = resultText(page)

            // The first command's reply, after its time-out, during the second.
            g_httpsClient.answer(first, { Code: "ConsultarSAT", Payload: "2|08000|SAT em operação||" }, false)
            // A result that names no request at all.
            g_httpsClient.answer(0, { code: 200, payload: "x", msgCode: "y" }, false)
            compare(page.anArray[0].status, "NOK")
            compare(page.anArray[0].msgError, "Timeout")
            compare(JSON.stringify(page.anArray[1]), newEntry("ExtrairLogs"))
            compare(lineTexts(page), ["NOK ConsultarSAT", "... ExtrairLogs", "- ServiceNTP"])
            compare(resultText(page), textBefore)
            compare(sequencer.running, false)
            compare(g_httpsClient.sentCount, 2)

            var logs = { Code: "ExtrairLogs", Payload: "3|15000|Transferência completada|||log" }
            g_httpsClient.answer(second, logs, false)
            compare(page.anArray[1].status, "OK")
            // A second result for the same request changes nothing.
            g_httpsClient.answer(second, { code: 408, payload: "", msgCode: "Timeout" }, true)
            compare(page.anArray[1].status, "OK")

            var third = waitForRequest(3, "ServiceNTP")
            g_httpsClient.answer(third, { code: 400, payload: "", msgCode: "Falha NTP" }, true)
            compare(lineTexts(page), ["NOK ConsultarSAT", "OK ExtrairLogs", "NOK ServiceNTP"])
            compare(resultText(page), canonical({ code: 400, payload: "", msgCode: "Falha NTP" }))
            waitForRunEnd()
            compare(g_httpsClient.sentCount, 3)
        }

        // Closing the dialog ends the run; a result that comes later changes
        // nothing, in this run or the next.
        function test_closeEndsRun() {
            var page = createPage()
            tick(page, "ConsultarSAT")
            tick(page, "ExtrairLogs")
            var dialog = child(page, "resultsDialog")
            var sequencer = child(page, "sequencer")
            runTest(page)
            var outstanding = waitForRequest(1, "ConsultarSAT")

            g_testRig.recordPageMessages()
            mouseClick(dialog.standardButton(Dialog.Close))
            compare(dialog.visible, false)
            compare(page.step, 10000)
            compare(sequencer.running, false)
            compare(messages(), ["[Dialog.Close] stop"])

            g_httpsClient.answer(outstanding, { Code: "ConsultarSAT", Payload: "2|08000|SAT em operação||" }, false)
            compare(JSON.stringify(page.anArray), "[" + newEntry("ConsultarSAT") + "," + newEntry("ExtrairLogs") + "]")
            compare(resultText(page), "")
            compare(sequencer.running, false)
            compare(g_httpsClient.sentCount, 1)

            // A new run starts over; the old answer arriving again is still ignored.
            runTest(page)
            var current = waitForRequest(2, "ConsultarSAT")
            g_httpsClient.answer(outstanding, { code: 408, payload: "", msgCode: "Timeout" }, true)
            compare(JSON.stringify(page.anArray[0]), newEntry("ConsultarSAT"))
            compare(sequencer.running, false)
            g_httpsClient.answer(current, { code: 6, payload: "OK", msgCode: "SSL" }, true)
            compare(page.anArray[0].status, "OK")
            waitForRequest(3, "ExtrairLogs")
        }

        // A whole run of the 19 items: every line stays, in run order, through
        // completed and error results; progress and the busy indicator follow.
        function test_linesKeptThroughRun() {
            var page = createPage()
            mouseClick(child(page, "checkAll"))
            var run = child(page, "selfTestRun")
            var busy = child(page, "busyIndicator")
            var progress = child(page, "progressText")
            runTest(page)

            var expected = selectAllOrder.map(function (code) { return "- " + code })
            for (var n = 1; n <= selectAllOrder.length; ++n) {
                var code = selectAllOrder[n - 1]
                var session = waitForRequest(n, code)
                expected[n - 1] = "... " + code
                compare(lineTexts(page), expected)
                compare(progress.text, (n - 1) + " de 19")
                verify(busy.running)

                var isError = n % 3 === 0
                var result = isError ? { code: n % 2 ? 408 : 1, payload: "", msgCode: "Timeout" }
                                     : { Code: code, Payload: n + "|08000|SAT em operação||" }
                g_httpsClient.answer(session, result, isError)
                expected[n - 1] = (isError ? "NOK " : "OK ") + code
                compare(lineTexts(page), expected)
                compare(progress.text, n + " de 19")
                // A second answer to an earlier request changes no line.
                g_httpsClient.answer(session, { code: 1, payload: "", msgCode: "late" }, true)
                compare(lineTexts(page), expected)
            }
            waitForRunEnd()
            compare(progress.text, "19 de 19")
            compare(busy.running, false)
            compare(run.active, false)
            for (var k = 0; k < page.anArray.length; ++k)
                compare(page.anArray[k].status, expected[k].split(" ")[0], page.anArray[k].code)

            // 19 lines do not fit: the list scrolls and keeps the newest in view.
            var list = child(page, "resultsList")
            tryCompare(list, "count", 19)
            verify(list.contentHeight > list.height, list.contentHeight + " in " + list.height)
            compare(list.currentIndex, 18)
            var last = lineItem(page, 18)
            verify(last.y + last.height <= list.contentY + list.height + 1, "newest line in view")
            compare(resultText(page), canonical({ Code: "ServiceBLOB", Payload: "19|08000|SAT em operação||" }))
        }

        // Selecting a line shows its raw result; later results leave the choice alone.
        function test_selectLineShowsRaw() {
            var page = createPage()
            tick(page, "ConsultarSAT")
            tick(page, "ServiceNTP")
            runTest(page)
            var first = waitForRequest(1, "ConsultarSAT")
            var reply = { Code: "ConsultarSAT", Payload: "2|08000|SAT em operação||" }
            g_httpsClient.answer(first, reply, false)
            compare(resultText(page), canonical(reply))
            compare(child(page, "rawHeading").text, "Resposta bruta: ConsultarSAT")

            var second = waitForRequest(2, "ServiceNTP")
            mouseClick(lineItem(page, 0))
            g_httpsClient.answer(second, { code: 408, payload: "", msgCode: "Timeout" }, true)
            compare(child(page, "resultsList").currentIndex, 0)
            compare(resultText(page), canonical(reply))

            mouseClick(lineItem(page, 1))
            compare(resultText(page), canonical({ code: 408, payload: "", msgCode: "Timeout" }))
            compare(child(page, "rawHeading").text, "Resposta bruta: Servidor NTP (Porta 123)")
            // The raw text can be selected and copied.
            var raw = child(page, "resultText")
            verify(raw.selectByMouse)
            verify(raw.readOnly)
        }

        Timer {
            id: heartbeat
            interval: 20
            repeat: true
            property int ticks: 0
            onTriggered: ticks += 1
        }

        // A 30 MB answer: its line shows the start of it with its size, and
        // the window keeps turning (a timer's ticks keep coming).
        function test_hugeAnswerKeepsWindowAlive() {
            var page = createPage()
            tick(page, "ConsultarSAT")
            runTest(page)
            var session = waitForRequest(1, "ConsultarSAT")
            var big = "x"
            while (big.length < 30 * 1024 * 1024)
                big += big
            g_httpsClient.answer(session, { Code: "ConsultarSAT", Payload: "2|08000|ok|" + big }, false)
            heartbeat.ticks = 0
            heartbeat.start()
            tryVerify(function () { return heartbeat.ticks >= 10 }, 5000, "the event loop turns")
            heartbeat.stop()
            var raw = resultText(page)
            verify(raw.length < 30000, raw.length)
            verify(raw.indexOf(" caracteres; o relatório salvo leva tudo)") > 0)
        }

        // A driver command the module refused: the interface answered (OK),
        // and the line says the module refused, with its return code.
        function test_moduleRefusalMarkedApart() {
            var page = createPage()
            tick(page, "AtivarSAT")
            tick(page, "ConsultarSAT")
            runTest(page)
            g_httpsClient.answer(waitForRequest(1, "AtivarSAT"),
                                 { Code: "AtivarSAT", Payload: "2|04001|Código de ativação inválido||" }, false)
            g_httpsClient.answer(waitForRequest(2, "ConsultarSAT"),
                                 { Code: "ConsultarSAT", Payload: "3|08000|SAT em operação||" }, false)
            compare(lineTexts(page), ["OK AtivarSAT", "OK ConsultarSAT"])
            var refused = findChild(lineItem(page, 0), "lineSummary")
            var accepted = findChild(lineItem(page, 1), "lineSummary")
            verify(refused.text.indexOf("04001") >= 0, refused.text)
            verify(refused.text.indexOf("recusou") >= 0, refused.text)
            verify(accepted.text.indexOf("08000") >= 0, accepted.text)
            verify(accepted.text.indexOf("recusou") < 0, accepted.text)
            verify(!Qt.colorEqual(refused.color, accepted.color), "refusal marked apart")
        }

        // "Salvar relatório" once the run is over: the report as JSON, or as
        // text for a .txt name, readable by its owner only.
        function test_saveReport() {
            var page = createPage()
            tick(page, "ConsultarSAT")
            tick(page, "ServiceNTP")
            var save = child(page, "saveReportButton")
            compare(save.text, "Salvar relatório")
            runTest(page)
            var first = waitForRequest(1, "ConsultarSAT")
            compare(save.enabled, false)
            g_httpsClient.answer(first, { Code: "ConsultarSAT", Payload: "2|08000|SAT em operação||" }, false)
            g_httpsClient.answer(waitForRequest(2, "ServiceNTP"), { code: 408, payload: "", msgCode: "Timeout" }, true)
            waitForRunEnd()
            compare(save.enabled, true)

            var path = g_testRig.tempPath("autoteste")
            compare(page.saveReport("file://" + path), path + ".json")
            compare(child(page, "reportStatus").text, "Relatório salvo em " + path + ".json")
            compare(g_testRig.permissions(path + ".json"), "rw-------")
            var report = JSON.parse(g_testRig.readFile(path + ".json"))
            compare(report.format, "orv-tools-selftest")
            compare(report.formatVersion, 1)
            compare(report.program, "orv-tools")
            compare(report.complete, true)
            compare(report.items.map(function (i) { return i.code + " " + i.status }),
                    ["ConsultarSAT OK", "ServiceNTP NOK"])
            compare(report.items[1].result.msgCode, "Timeout")

            var textPath = g_testRig.tempPath("autoteste.txt")
            compare(page.saveReport("file://" + textPath), textPath)
            var text = g_testRig.readFile(textPath)
            verify(text.indexOf("Autoteste de interface") === 0, text)
            verify(text.indexOf("NOK    Servidor NTP (Porta 123)") > 0, text)

            // A folder that does not exist: nothing saved, and the page says why.
            compare(page.saveReport("file://" + g_testRig.tempPath("no/such/folder/r.json")), "")
            verify(child(page, "reportStatus").text.indexOf("Não foi possível salvar o relatório") === 0,
                   child(page, "reportStatus").text)
        }

        // A probe's line shows its figures; a failure's, what to check.
        function test_probeLinesExplained() {
            var page = createPage()
            tick(page, "ServiceNTP")
            tick(page, "ServiceBLOB")
            runTest(page)
            var ntp = waitForRequest(1, "ServiceNTP")
            g_httpsClient.details[ntp] = { offsetMs: 12, delayMs: 3, stratum: 2, server: "127.0.0.1:123" }
            g_httpsClient.answer(ntp, { code: 200, payload: "Wed Dec 16 21:05:07 2026",
                                        msgCode: "NTP Host 127.0.0.1, porta 123." }, false)
            g_httpsClient.answer(waitForRequest(2, "ServiceBLOB"),
                                 { code: 1, payload: "", msgCode: "Connection refused" }, true)
            compare(lineTexts(page), ["OK ServiceNTP", "NOK ServiceBLOB"])
            var figures = findChild(lineItem(page, 0), "lineDetail")
            verify(figures.visible)
            verify(figures.text.indexOf("estrato 2") >= 0, figures.text)
            verify(figures.text.indexOf("3 ms") >= 0, figures.text)
            var check = findChild(lineItem(page, 1), "lineDetail")
            verify(check.visible)
            verify(check.text.indexOf("Confira") >= 0, check.text)
        }
    }
}
