import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.2

// Each page's main task with the keyboard alone, against the program's real
// objects and the driver simulator; and a focus that can be seen.
TestCase {
    id: testCase
    name: "Keyboard"
    when: windowShown

    SignalSpy {
        id: completedSpy
        target: g_httpsClient
        signalName: "completed"
    }

    property var mainWindow: null
    property var stack: null

    function init() {
        verify(g_testDriver.listening, "the driver simulator runs")
        g_testDriver.clearReceived()
        completedSpy.clear()
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        tryCompare(mainWindow.contentItem, "width", mainWindow.width)
        waitForRendering(mainWindow.contentItem)
        mainWindow.requestActivate()
        tryCompare(mainWindow, "active", true)
        stack = findChild(mainWindow.contentItem, "stackView")
    }

    function cleanup() {
        mainWindow.destroy()
        mainWindow = null
        stack = null
    }

    function focused() {
        return mainWindow.activeFocusItem
    }

    // Tab until the item named name has the focus; fails after a lap of the window.
    function tabTo(name) {
        for (var i = 0; i < 40; ++i) {
            if (focused() && focused().objectName === name)
                return focused()
            keyClick(Qt.Key_Tab)
        }
        fail("Tab never reached " + name)
    }

    // From the list: Down to the entry, Enter opens its page.
    function openByKeys(index) {
        var list = findChild(mainWindow.contentItem, "pageList")
        tryCompare(list, "activeFocus", true)
        for (var up = 0; up < 4; ++up)
            keyClick(Qt.Key_Up)
        for (var i = 0; i < index; ++i)
            keyClick(Qt.Key_Down)
        compare(list.currentIndex, index)
        keyClick(Qt.Key_Return)
        tryCompare(stack, "busy", false)
        compare(stack.depth, 2)
        return stack.currentItem
    }

    function backByKeys(key, modifiers) {
        keyClick(key, modifiers)
        tryCompare(stack, "busy", false)
        compare(stack.depth, 1)
        tryCompare(findChild(mainWindow.contentItem, "pageList"), "activeFocus", true)
    }

    // The manual page: a command sent with Tab and Space, its answer shown,
    // Escape closes it, Alt+Left goes back.
    function test_manualCommandByKeys() {
        var page = openByKeys(1)
        compare(page.objectName, "manualsFunctionsPage")
        compare(focused().objectName, "activateButton")
        keyClick(Qt.Key_Down)
        compare(focused().objectName, "queryButton")
        keyClick(Qt.Key_Space)
        tryVerify(function() { return g_testDriver.receivedCodes().length === 1 }, 5000, String(g_testDriver.receivedCodes()))
        tryCompare(completedSpy, "count", 1, 5000)
        compare(g_testDriver.receivedCodes(), ["ConsultarSAT"])
        var dialog = findChild(page, "resultDialog")
        tryCompare(dialog, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        // The keyboard is back on the button that sent the command.
        tryCompare(findChild(page, "queryButton"), "activeFocus", true)
        keyClick(Qt.Key_Return)
        tryCompare(completedSpy, "count", 2, 5000)
        compare(g_testDriver.receivedCodes(), ["ConsultarSAT", "ConsultarSAT"])
        tryCompare(dialog, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        backByKeys(Qt.Key_Left, Qt.AltModifier)
    }

    // The self-test: a box ticked with Space, the run started with Enter, the
    // lines walked with Up and Down, Escape ends it, Backspace goes back.
    function test_selfTestByKeys() {
        var page = openByKeys(0)
        compare(focused().objectName, "checkAll")
        tabTo("checkConsultarSAT")
        keyClick(Qt.Key_Space)
        verify(findChild(page, "checkConsultarSAT").checked)
        tabTo("checkExtrairLogs")
        keyClick(Qt.Key_Space)
        tabTo("runButton")
        keyClick(Qt.Key_Return)
        var dialog = findChild(page, "resultsDialog")
        tryCompare(dialog, "opened", true)
        var lines = findChild(page, "resultsList")
        tryCompare(lines, "activeFocus", true)
        tryVerify(function() { return g_testDriver.receivedCodes().length === 2 }, 10000)
        tryCompare(findChild(page, "selfTestRun"), "active", false, 10000)
        keyClick(Qt.Key_Up)
        compare(lines.currentIndex, 0)
        compare(findChild(page, "resultText").text, lines.currentItem.rawText)
        keyClick(Qt.Key_Down)
        compare(lines.currentIndex, 1)
        compare(findChild(page, "resultText").text, lines.currentItem.rawText)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        compare(page.step, 10000)
        backByKeys(Qt.Key_Backspace, Qt.NoModifier)
    }

    // A log page: Ctrl+F to the search field, where Backspace edits and Enter
    // searches; Alt+Left goes back.
    function test_logSearchByKeys() {
        var page = openByKeys(2)
        keyClick(Qt.Key_F, Qt.ControlModifier)
        var search = findChild(page, "searchField")
        tryCompare(search, "activeFocus", true)
        keyClick(Qt.Key_X)
        keyClick(Qt.Key_Y)
        keyClick(Qt.Key_Backspace)
        compare(search.text, "x")
        compare(stack.depth, 2, "Backspace in a text field edits it")
        keyClick(Qt.Key_Return)
        compare(stack.depth, 2)
        backByKeys(Qt.Key_Left, Qt.AltModifier)
    }

    // F10 opens the options menu; its entries by arrows and Enter.
    function test_optionsMenuByKeys() {
        keyClick(Qt.Key_F10)
        var menu = findChild(mainWindow.contentItem, "optionsMenu") || findChild(mainWindow, "optionsMenu")
        verify(menu)
        tryCompare(menu, "opened", true)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        tryCompare(menu, "visible", false)
        var about = findChild(mainWindow, "aboutDialog")
        verify(about)
        tryCompare(about, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(about, "visible", false)
        keyClick(Qt.Key_M, Qt.AltModifier)
        tryCompare(menu, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(menu, "visible", false)
    }

    // What the keyboard reached is framed: the list's row, the tool bar's
    // buttons and a page's buttons.
    function test_focusVisible() {
        var entry = findChild(mainWindow.contentItem, "pageEntry0")
        tryVerify(function() { return findChild(entry, "currentRow").visible })
        var menuButton = tabTo("menuButton")
        verify(menuButton.visualFocus)
        verify(findChild(menuButton, "focusFrame").visible)
        compare(findChild(entry, "currentRow").visible, false)

        keyClick(Qt.Key_Tab, Qt.ShiftModifier)
        tryCompare(findChild(mainWindow.contentItem, "pageList"), "activeFocus", true)
        openByKeys(1)
        var back = tabTo("backButton")
        verify(findChild(back, "focusFrame").visible)
        var button = tabTo("queryButton")
        verify(button.visualFocus)
        compare(findChild(back, "focusFrame").visible, false)
    }

    // Every control the keyboard reaches on a page carries a name for a screen reader.
    function test_accessibleNames() {
        for (var p = 0; p < 4; ++p) {
            var page = openByKeys(p)
            var seen = {}
            for (var i = 0; i < 40; ++i) {
                var item = focused()
                if (!item || seen[item.objectName + i % 1])
                    break
                seen[item.objectName] = true
                verify(item.Accessible.name !== "", "accessible name of " + item + " on page " + p)
                keyClick(Qt.Key_Tab)
                if (focused() === item)
                    break
            }
            backByKeys(Qt.Key_Left, Qt.AltModifier)
        }
    }
}
