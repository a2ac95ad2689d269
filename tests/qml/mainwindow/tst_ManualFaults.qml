import QtQuick 2.15
import QtTest 1.2

// The manual page against every way the driver can fail, through the real
// client and the simulator: each ends in a shown result and enabled buttons.
// (A TestCase is invisible, so the page lives in a visible root beside it.)
Item {
    id: root
    width: 1000
    height: 730

TestCase {
    id: testCase
    name: "ManualFaults"
    when: windowShown

    SignalSpy {
        id: completedSpy
        target: g_httpsClient
        signalName: "completed"
    }
    SignalSpy {
        id: errorSpy
        target: g_httpsClient
        signalName: "error"
    }

    property var page: null

    function init() {
        verify(g_testDriver.listening, "the driver simulator runs")
        g_testDriver.clearFaults()
        // Each limit is a client of its own, published as g_httpsClient; the
        // spies and the page follow it.
        g_testDriver.setTimeLimit("ConsultarSAT", 10000)
        completedSpy.clear()
        errorSpy.clear()
        var component = Qt.createComponent("qrc:/pages/ManualsFunctions.qml")
        compare(component.status, Component.Ready, component.errorString())
        page = component.createObject(root, {"width": root.width, "height": root.height})
        waitForRendering(page)
    }

    function cleanup() {
        page.destroy()
        page = null
        g_testDriver.clearFaults()
        g_testDriver.setTimeLimit("ConsultarSAT", 4000)
    }

    function buttons() {
        return ["activateButton", "queryButton", "statusButton", "logsButton"].map(function (name) {
            return findChild(page, name)
        })
    }

    function test_fault_data() {
        return [
            { tag: "never answers", kind: "NeverAnswer", limit: 300, signal: "error", code: 408 },
            { tag: "closes without answer", kind: "CloseWithoutAnswer", signal: "error", code: 2 },
            { tag: "closes mid-body", kind: "CloseMidBody", signal: "error" },
            { tag: "404 text", kind: "HttpStatus", status: 404, body: "comando desconhecido", signal: "error", code: 203,
              shows: "HTTP/1.1 404" },
            { tag: "500 text", kind: "HttpStatus", status: 500, body: "falha interna", signal: "error", code: 401,
              shows: "falha interna" },
            { tag: "not json", kind: "RawBody", body: "<html>?</html>", signal: "completed", rows: 0, shows: "<html>?</html>" },
            { tag: "json array", kind: "RawBody", body: "[1,2]", signal: "completed", rows: 0 },
            { tag: "empty body", kind: "RawBody", body: "", signal: "completed", rows: 0 },
            { tag: "zero byte body", kind: "RawBody", body: "{\"Code\":\\0}", signal: "completed", rows: 0 },
            { tag: "5 MB payload", kind: "RawBody", body: "{\"Code\":\"ConsultarSAT\",\"Payload\":\"" + "x".repeat(5 * 1024 * 1024)
                                                          + "\"}", signal: "completed", rows: 2001 },
            { tag: "reply after time-out", kind: "None", delay: 600, limit: 200, signal: "error", code: 408, late: true },
        ]
    }

    function test_fault(data) {
        g_testDriver.setFault("ConsultarSAT", data.kind, data.status || 200, data.body || "", data.delay || 0)
        if (data.limit)
            g_testDriver.setTimeLimit("ConsultarSAT", data.limit)

        mouseClick(findChild(page, "queryButton"))
        buttons().forEach(function (b) { compare(b.enabled, false, b.objectName + " waits") })
        compare(page.loading, true)

        var spy = data.signal === "error" ? errorSpy : completedSpy
        spy.wait(10000)
        buttons().forEach(function (b) { compare(b.enabled, true, b.objectName + " enabled again") })
        compare(page.loading, false)
        compare(findChild(page, "resultDialog").visible, true)

        var raw = findChild(page, "rawText").text
        var rows = findChild(page, "resultList").model.count
        compare(findChild(page, "messageText").text, "")
        if (data.shows)
            verify(raw.indexOf(data.shows) >= 0, raw)
        if (data.signal === "error") {
            // what came first, where anything came, then the result the client built
            var at = raw.indexOf("Resultado: ")
            var shown = JSON.parse(at >= 0 ? raw.substring(at + "Resultado: ".length) : raw)
            if (data.code !== undefined)
                compare(shown.code, data.code)
            else
                verify(shown.code > 0, raw)
            compare(rows, 0)
        } else {
            compare(rows, data.rows)
            // a huge answer shows its start; "Copiar" and "Salvar…" take all of it
            if (rows > 2000)
                verify(findChild(page, "resultList").model.get(rows - 1).Payload.indexOf("caracteres") > 0)
        }

        if (data.late) { // the late answer changes nothing shown; a discreet line names it
            completedSpy.wait(5000)
            compare(findChild(page, "resultList").model.count, 0)
            verify(findChild(page, "lateNotice").text.indexOf("Resposta tardia de ConsultarSAT") === 0)
            buttons().forEach(function (b) { compare(b.enabled, true) })
        }

        // and the next command works
        g_testDriver.clearFaults()
        g_testDriver.setTimeLimit("ConsultarSAT", 10000)
        findChild(page, "resultDialog").close()
        completedSpy.clear()
        mouseClick(findChild(page, "queryButton"))
        completedSpy.wait(10000)
        compare(findChild(page, "resultList").model.get(0).Payload.indexOf("08000") >= 0, true)
        buttons().forEach(function (b) { compare(b.enabled, true) })
    }
}
}
