import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.2
import OrvTools 1.0

// The real program's objects: the window reads the real store, and the
// manual page's request travels through the real client to the simulator.
TestCase {
    id: testCase
    name: "EndToEnd"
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

    property var mainWindow: null

    function init() {
        verify(g_testDriver.listening, "the driver simulator runs")
        g_testSettings.clear()
        g_testDriver.clearReceived()
        completedSpy.clear()
        errorSpy.clear()
    }

    function cleanup() {
        if (mainWindow)
            mainWindow.destroy()
        mainWindow = null
    }

    function buildWindow() {
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        tryCompare(mainWindow.contentItem, "width", mainWindow.width)
        waitForRendering(mainWindow.contentItem)
    }

    function openManualPage() {
        var list = findChild(mainWindow.contentItem, "pageList")
        mouseClick(findChild(list, "pageEntry1"))
        var stack = findChild(mainWindow.contentItem, "stackView")
        tryCompare(stack, "busy", false)
        var page = stack.currentItem
        compare(page.objectName, "manualsFunctionsPage")
        return page
    }

    function type(target, text) {
        mouseClick(target)
        tryCompare(target, "activeFocus", true)
        wait(0) // one pass of the event loop, as between a person's click and key
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    // What OK stores is what "Ativar ORV" sends, at once.
    function test_activationAfterOk() {
        buildWindow()
        mainWindow.ensureOptionsMenu()
        findChild(mainWindow, "settingsMenuItem").triggered()
        var dialog = findChild(mainWindow, "settingsDialog")
        tryCompare(dialog, "visible", true)
        type(findChild(mainWindow, "activationCodeField"), "s3cr3t")
        type(findChild(mainWindow, "cnpjField"), "12345678000195")
        mouseClick(dialog.standardButton(Dialog.Ok))
        tryCompare(dialog, "visible", false)

        var page = openManualPage()
        mouseClick(findChild(page, "activateButton"))
        completedSpy.wait(10000)
        compare(errorSpy.count, 0)
        var sent = g_testDriver.lastRequest()
        compare(sent.Code, "AtivarSAT")
        compare(sent.CodAtivacao, "s3cr3t")
        compare(sent.CNPJContribuinte, "12345678000195")
        compare(sent.SubCmd, 1)
        compare(sent.UF, 47)
        findChild(page, "resultDialog").close()
    }

    function test_consultarOrv() {
        buildWindow()
        var page = openManualPage()

        mouseClick(findChild(page, "queryButton"))
        compare(findChild(page, "queryButton").enabled, false)
        completedSpy.wait(10000)
        compare(errorSpy.count, 0)
        compare(g_testDriver.receivedCodes(), ["ConsultarSAT"])

        var payload = completedSpy.signalArguments[0][0].Payload
        verify(typeof payload === "string" && payload.length > 0, "the simulator sent a Payload")
        var model = findChild(page, "resultList").model
        var joined = ""
        for (var i = 0; i < model.count; ++i) {
            verify(model.get(i).Payload.length <= 100)
            joined += model.get(i).Payload
        }
        compare(model.count, Math.ceil(payload.length / 100))
        compare(joined, payload)
        compare(findChild(page, "resultDialog").visible, true)
        compare(findChild(page, "queryButton").enabled, true)
        compare(page.loading, false)

        // "Copiar" takes the decoder's own text (what `exec --explain` prints), then the raw answer.
        var described = Decoder.describe("ConsultarSAT", completedSpy.signalArguments[0][0],
                                         g_httpsClient.resultDetails(g_httpsClient.resultSession))
        verify(described.indexOf("OK: ") === 0, described)
        mouseClick(findChild(page, "copyButton"))
        compare(g_testDesk.clipboardText(), described + "\nResposta bruta:\n" + payload)
        findChild(page, "resultDialog").close()
    }
}
