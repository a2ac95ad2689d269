import QtQuick 2.15
import QtTest 1.2

// One whole run of the page through the real client, against the driver
// simulator and the loopback stand-ins of the harness (g_testRig).
Item {
    id: root
    width: 1024
    height: 800

    // The session of every result the client reports, in order.
    property var resultSessions: []
    readonly property int results: resultSessions.length

    Connections {
        target: g_httpsClient
        function onCompleted() { root.resultSessions = root.resultSessions.concat([g_httpsClient.resultSession]) }
        function onError() { root.resultSessions = root.resultSessions.concat([g_httpsClient.resultSession]) }
    }

    TestCase {
        name: "AutoTestEndToEnd"
        when: windowShown

        readonly property var driverCommands: [
            "AtivarSAT", "EnviarDadosVenda", "CancelarUltimaVenda", "ConsultarSAT",
            "TesteFimAFim", "ConsultarStatusOperacionalORV", "ConsultarNumeroSessao",
            "ConfigurarInterfaceDeRedeORV", "AssociarAssinatura", "AtualizarSoftwareSAT",
            "ExtrairLogs", "BloquearSAT", "DesbloquearSAT", "TrocarCodigoDeAtivacao",
            "EnviarStatusAC"
        ]
        readonly property var probes: ["ServiceNTP", "ServiceDazirVL", "ServiceAPII", "ServiceBLOB"]

        function test_allItems() {
            verify(g_testRig.ready, g_testRig.problem)
            g_testRig.recordPageMessages()
            // The harness gives every command 5000 ms, TesteFimAFim 300 ms and
            // AtualizarSoftwareSAT 3000 ms. TesteFimAFim is answered only after
            // its time-out, while the next item, AtualizarSoftwareSAT, waits for
            // an answer that never comes: taken for that item's, the late reply
            // would mark it OK.
            g_testRig.delayDriverAnswer("TesteFimAFim", 900)
            g_testRig.delayDriverAnswer("AtualizarSoftwareSAT", -1)

            var component = Qt.createComponent("qrc:/pages/AutoTest.qml")
            compare(component.status, Component.Ready, component.errorString())
            var page = createTemporaryObject(component, root, { width: 1024, height: 800 })
            verify(page)
            mouseClick(findChild(page, "checkTesteFimAFim"))
            mouseClick(findChild(page, "checkAtualizarSoftwareSAT"))
            mouseClick(findChild(page, "checkAll"))
            compare(page.anArray.length, 19)

            mouseClick(findChild(page, "runButton"))
            // 19 results for the 19 items and the late reply of TesteFimAFim.
            tryCompare(root, "results", 20, 30000)
            tryVerify(function () {
                return g_testRig.pageMessages().indexOf("[executeTestStart]stop") >= 0
            }, 5000)

            // The time-out of TesteFimAFim, its late reply, then the time-out of
            // AtualizarSoftwareSAT: the late reply came while that item waited.
            var first = root.resultSessions[0]
            compare(root.resultSessions.slice(0, 3), [first, first, first + 1])

            var marks = {}
            for (var k = 0; k < page.anArray.length; ++k)
                marks[page.anArray[k].code] = JSON.stringify(page.anArray[k])
            var all = driverCommands.concat(probes)
            for (var n = 0; n < all.length; ++n) {
                var code = all[n]
                var expected = (code === "AtualizarSoftwareSAT" || code === "TesteFimAFim")
                        ? { code: code, status: "NOK", msgError: "Timeout" }
                        : { code: code, status: "OK", msgError: "", msg: "", payload: "" }
                compare(marks[code], JSON.stringify(expected), code)
            }

            compare(g_testRig.driverCodesReceived(), ["TesteFimAFim", "AtualizarSoftwareSAT"].concat(
                        driverCommands.filter(function (c) {
                            return c !== "TesteFimAFim" && c !== "AtualizarSoftwareSAT"
                        })))
            for (var p = 0; p < probes.length; ++p)
                compare(g_testRig.probeHits(probes[p]), 1, probes[p])
            // One line per item in run order, each with its own result, and
            // the newest one's raw result under the list.
            var run = findChild(page, "selfTestRun")
            compare(run.total, 19)
            compare(run.progressText, "19 de 19")
            compare(run.active, false)
            compare(findChild(page, "busyIndicator").running, false)
            for (var l = 0; l < run.total; ++l) {
                var line = run.line(l)
                compare(line.code, page.anArray[l].code)
                compare(line.state, "answered", line.code)
                compare(line.ok ? "OK" : "NOK", page.anArray[l].status, line.code)
                verify(line.summary !== "", line.code)
            }
            compare(run.line(0).result.msgCode, "Timeout")
            compare(run.line(0).completed, false)
            compare(run.line(2).result.Code, "AtivarSAT")
            // The BLOB server's 404 answers its probe: an error with the page it sent.
            compare(run.line(18).code, "ServiceBLOB")
            compare(run.line(18).result.payload, "BlobNotFound")
            // The raw view shows what came over the wire, then the result the client built.
            var raw = findChild(page, "resultText").text
            verify(raw.indexOf("HTTP 404 Not Found") === 0, raw)
            verify(raw.indexOf("BlobNotFound") > 0, raw)
            verify(raw.indexOf("Resultado: " + JSON.stringify(run.line(18).result)) > 0, raw)
        }
    }
}
