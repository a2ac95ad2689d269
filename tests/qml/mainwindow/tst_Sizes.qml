import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtTest 1.2

// The window on screens of several sizes: it never asks for more than the
// available area, and every dialog and its buttons stay inside it.
TestCase {
    id: testCase
    name: "Sizes"
    when: windowShown

    property var mainWindow: null
    property var stack: null

    function init() {
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        tryCompare(mainWindow.contentItem, "width", mainWindow.width)
        stack = findChild(mainWindow.contentItem, "stackView")
    }

    function cleanup() {
        mainWindow.destroy()
        mainWindow = null
        stack = null
    }

    // Available areas in logical pixels: laptops, a small screen, and the
    // first of them at QT_SCALE_FACTOR=2; last, the screen the test runs on.
    function test_insideTheScreen_data() {
        return [
            { tag: "1366x768", width: 1366, height: 768 },
            { tag: "1280x800", width: 1280, height: 800 },
            { tag: "800x600", width: 800, height: 600 },
            { tag: "1366x768 at scale 2", width: 683, height: 384 },
            { tag: "this screen", width: Screen.desktopAvailableWidth, height: Screen.desktopAvailableHeight },
        ]
    }

    function sceneRect(item) {
        var at = item.mapToItem(null, 0, 0)
        return { x: at.x, y: at.y, width: item.width, height: item.height }
    }

    function verifyInside(what, rect) {
        verify(rect.x >= 0 && rect.y >= 0, what + " starts inside: " + JSON.stringify(rect))
        verify(rect.x + rect.width <= mainWindow.width + 0.5 && rect.y + rect.height <= mainWindow.height + 0.5,
               what + " ends inside " + mainWindow.width + "x" + mainWindow.height + ": " + JSON.stringify(rect))
        verify(rect.width > 0 && rect.height > 0, what + " has a size")
    }

    // A dialog, its content and each of its buttons within the window.
    function verifyDialog(dialog) {
        tryCompare(dialog, "opened", true)
        verifyInside(dialog.objectName, { x: dialog.x, y: dialog.y, width: dialog.width, height: dialog.height })
        var box = dialog.footer
        verify(box && box.count > 0, dialog.objectName + " has buttons")
        for (var i = 0; i < box.count; ++i)
            verifyInside(dialog.objectName + " button " + i, sceneRect(box.itemAt(i)))
        dialog.close()
        tryCompare(dialog, "visible", false)
    }

    function openPage(index) {
        mainWindow.openPage(findChild(mainWindow.contentItem, "pageList").model.get(index).page)
        tryCompare(stack, "busy", false)
        waitForRendering(stack)
        return stack.currentItem
    }

    function test_insideTheScreen(data) {
        var width = mainWindow.fitted(1024, data.width)
        var height = mainWindow.fitted(800, data.height)
        verify(width <= data.width && height <= data.height)
        compare(width, Math.min(1024, data.width))
        compare(height, Math.min(800, data.height))
        mainWindow.width = width
        mainWindow.height = height
        tryCompare(mainWindow.contentItem, "width", width)

        mainWindow.openSettings()
        verifyDialog(mainWindow.settingsDialogObject)
        mainWindow.openAbout()
        verifyDialog(mainWindow.aboutDialogObject)

        var manual = openPage(1)
        // As if the page waited for this answer (only the awaited one is shown).
        manual.requestOutstanding = true
        manual.pendingSession = g_httpsClient.resultSession
        manual.showError({ code: 408, msgCode: "Timeout", payload: "x".repeat(5000) })
        tryCompare(findChild(manual, "resultDialog"), "opened", true)
        // The raw box takes the room there is, shows its beginning and scrolls for the rest.
        var rawScroll = findChild(manual, "rawScroll")
        tryVerify(function() { return rawScroll.height >= 40 }, 5000, "raw box height " + rawScroll.height)
        compare(findChild(manual, "rawText").cursorPosition, 0)
        compare(rawScroll.contentItem.contentY, 0)
        // Inside the window where the dialog has the room; in a low one the
        // whole answer scrolls instead.
        var flick = findChild(manual, "resultFlick")
        if (flick.interactive)
            verify(flick.contentHeight > flick.height && flick.height > 0)
        else
            verifyInside("raw box", sceneRect(rawScroll))
        verifyDialog(findChild(manual, "resultDialog"))
        stack.pop()
        tryCompare(stack, "busy", false)

        var selfTest = openPage(0)
        // The choices scroll in a low window; the keyboard's button comes into view.
        var runButton = findChild(selfTest, "runButton")
        runButton.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(function() { var r = sceneRect(runButton)
                               return r.y + r.height <= mainWindow.height && r.x + r.width <= mainWindow.width })
        verifyInside("run button", sceneRect(runButton))
        selfTest.startTest()
        tryCompare(findChild(selfTest, "resultsDialog"), "opened", true)
        var resultsFlick = findChild(selfTest, "resultsFlick")
        if (resultsFlick.interactive)
            verify(resultsFlick.contentHeight > resultsFlick.height && resultsFlick.height > 0)
        else
            verifyInside("report button", sceneRect(findChild(selfTest, "saveReportButton")))
        verifyDialog(findChild(selfTest, "resultsDialog"))
        stack.pop()
        tryCompare(stack, "busy", false)

        var log = openPage(2)
        verifyInside("follow button", sceneRect(findChild(log, "followButton")))
        verifyInside("start button", sceneRect(findChild(log, "startButton")))
        stack.pop()
        tryCompare(stack, "busy", false)
    }
}
