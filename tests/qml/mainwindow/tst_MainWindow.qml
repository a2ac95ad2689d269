import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtTest 1.2
import OrvTools 1.0

// Navigation of the main window. g_reg and g_httpsClient are stand-ins here:
// an id in this file hides the context property of the same name from
// everything created in this file's context, the window and its pages included.
TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    QtObject {
        id: g_reg
        // Not a notifying property: the window's bindings call these.
        property var reads: []
        function readActivationCode() { reads.push("code"); return "" }
        function readCNPJCompany() { reads.push("cnpj"); return "" }
        function readCertType() { return -1 }
        function readUF() { return -1 }
        property int saves: 0
        function saveActivationCode(data) { saves += 1 }
        function saveCnpjCompany(data) { saves += 1 }
        function saveCertType(data) { saves += 1 }
        function saveUF(data) { saves += 1 }
        function lastSaveProblemText() { return "" }
        // A store whose settings cannot be read until reset.
        property string storeProblem: ""
        property int resets: 0
        function problem() { return storeProblem }
        function reset() { resets += 1; storeProblem = ""; return true }
    }

    QtObject {
        id: g_httpsClient
        signal completed(var objResponse)
        signal error(var objError)
        property var requests: []
        function executeFunction(request) { requests.push(request.Code); return 0 }
        property int resultSession: 0
        function resultDetails(session) { return {} }
    }

    property var mainWindow: null
    property var stack: null
    property var backButton: null
    property var oldPage: null

    function init() {
        g_reg.reads = []
        g_reg.storeProblem = ""
        g_reg.resets = 0
        g_reg.saves = 0
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        verify(mainWindow)
        stack = find("stackView")
        backButton = find("backButton")
        verify(stack && backButton)
        tryCompare(mainWindow.contentItem, "width", mainWindow.width)
        waitForRendering(mainWindow.contentItem)
    }

    function cleanup() {
        mainWindow.destroy()
        mainWindow = null
        stack = null
        backButton = null
        oldPage = null
    }

    // Visual children first (list rows live there), then QObject children (dialogs, menu).
    function find(name) {
        return findChild(mainWindow.contentItem, name) || findChild(mainWindow, name)
    }

    function openEntry(index) {
        var entry = find("pageEntry" + index)
        verify(entry, "entry " + index)
        mouseClick(entry)
        tryCompare(stack, "busy", false)
    }

    function goBack() {
        mouseClick(backButton)
        tryCompare(stack, "busy", false)
    }

    function test_window() {
        // As asked, or the screen's available area where that is smaller.
        compare(mainWindow.width, Math.min(1024, Screen.desktopAvailableWidth))
        compare(mainWindow.height, Math.min(800, Screen.desktopAvailableHeight))
        compare(mainWindow.title, "")
        compare(String(find("background").color), "#f7efe0")
        var bar = find("toolBar")
        compare(bar.height, 70)
        compare(bar.width, mainWindow.width)
        compare(String(bar.color), "#0c903f")
        var title = find("titleLabel")
        compare(title.text, "ORV-Tools")
        compare(title.font.pixelSize, 42)
        compare(String(title.color), "#ffffff")
        // The dialogs are made on first use: the window alone reads no settings.
        compare(find("settingsDialog"), null)
        compare(find("aboutDialog"), null)
        compare(g_reg.reads, [])
        // The stand-in answered the dialog's reads: the id hid the context property.
        mainWindow.ensureSettingsDialog()
        compare(g_reg.reads.sort(), ["cnpj", "code"])
    }

    function test_pageList_data() {
        return [
            { tag: "self-test", index: 0, title: "Teste de Interface HTTPS", page: "qrc:/pages/AutoTest.qml" },
            { tag: "manual", index: 1, title: "Teste Manual", page: "qrc:/pages/ManualsFunctions.qml" },
            { tag: "communicator log", index: 2, title: "Visualiza logs do Comunicador", page: "qrc:/pages/LogComunicadorPage.qml" },
            { tag: "https log", index: 3, title: "Visualiza logs do ORv-https", page: "qrc:/pages/LogOrvHttpsPage.qml" },
        ]
    }

    // Each entry in its place, drawn with its title, opening its page.
    function test_pageList(data) {
        var list = find("pageList")
        compare(list.count, 4)
        compare(list.model.get(data.index).title, data.title)
        compare(list.model.get(data.index).page, data.page)
        var entry = find("pageEntry" + data.index)
        compare(entry.text, data.title)
        compare(entry.height, 88)
        compare(entry.width, list.width)
        openEntry(data.index)
        compare(stack.depth, 2)
        goBack()
        compare(stack.depth, 1)
    }

    // The list row: label, separator, arrow, and the highlight while pressed.
    function test_listRow() {
        var entry = find("pageEntry0")
        var label = findChild(entry, "label")
        compare(label.font.pixelSize, 32)
        compare(label.x, 30)
        compare(label.y, (entry.height - label.height) / 2)
        var separator = findChild(entry, "separator")
        compare(separator.height, 1)
        compare(separator.x, 15)
        compare(separator.width, entry.width - 30)
        compare(separator.y, 0)
        compare(String(separator.color), "#424246")
        var arrow = findChild(entry, "arrow")
        compare(String(arrow.source), "qrc:/images/next.png")
        compare(arrow.status, Image.Ready)
        compare(arrow.paintedWidth, 32)
        compare(arrow.height, entry.height)
        compare(arrow.x + arrow.width, entry.width - 20)
        var highlight = findChild(entry, "highlight")
        compare(String(highlight.color), "#11ffffff")
        compare(highlight.visible, false)
        mousePress(entry)
        compare(highlight.visible, true)
        mouseRelease(entry)
        compare(highlight.visible, false)
        tryCompare(stack, "busy", false)
        compare(stack.depth, 2, "the release clicked the row")
    }

    // The back button fades in with a page on the stack and out without.
    function test_backButtonFollowsDepth() {
        compare(backButton.opacity, 0)
        var fade = backButton.fade
        compare(fade.duration, 250)

        mouseClick(backButton)      // nothing to pop
        compare(stack.depth, 1)

        var entry = find("pageEntry1")
        mouseClick(entry)
        verify(backButton.opacity < 1, "the change is animated")
        tryCompare(backButton, "opacity", 1)
        compare(stack.currentItem.objectName, "manualsFunctionsPage")

        goBack()
        compare(stack.depth, 1)
        tryCompare(backButton, "opacity", 0)
    }

    // Leaving a page destroys it; opening it again gives a new one.
    function test_freshPageOnEachPush() {
        openEntry(1)
        oldPage = stack.currentItem
        oldPage.loading = true
        goBack()
        tryVerify(function() { return testCase.oldPage === null }, 5000, "popped page destroyed")
        openEntry(1)
        verify(stack.currentItem !== null)
        compare(stack.currentItem.loading, false)
    }

    // Pages pushed by the stack see the same names as the window.
    function test_pageSeesTheWindowsObjects() {
        g_httpsClient.requests = []
        openEntry(1)
        mouseClick(findChild(stack.currentItem, "queryButton"))
        compare(g_httpsClient.requests, ["ConsultarSAT"])
    }

    function test_keyBack() {
        openEntry(1)
        mainWindow.requestActivate()
        tryCompare(mainWindow, "active", true)
        keyClick(Qt.Key_Back)
        tryCompare(stack, "busy", false)
        compare(stack.depth, 1)
        keyClick(Qt.Key_Back)       // nothing left to pop
        compare(stack.depth, 1)
    }

    // The menu button offers the settings and the about dialogs.
    function test_optionsMenu() {
        // Made by the first click.
        compare(find("optionsMenu"), null)
        mouseClick(find("menuButton"))
        var menu = find("optionsMenu")
        verify(menu)
        tryCompare(menu, "opened", true)
        menu.close()
        tryCompare(menu, "visible", false)

        mainWindow.ensureOptionsMenu()
        find("settingsMenuItem").triggered()
        var settings = find("settingsDialog")
        tryCompare(settings, "visible", true)
        settings.reject()
        tryCompare(settings, "visible", false)

        find("aboutMenuItem").triggered()
        var about = find("aboutDialog")
        tryCompare(about, "visible", true)
        compare(about.title, "Sobre")
        compare(about.width, Math.round(Math.min(mainWindow.width, mainWindow.height) / 3 * 2))
        var text = find("aboutText")
        compare(text.text, "Software de análise do Driver ORV Divez-iv.")
        compare(text.font.pixelSize, 16)
        compare(text.wrapMode, Text.WordWrap)
        compare(find("aboutVersion").text, "Versão " + AppInfo.version)
        verify(AppInfo.version !== "")
        compare(find("aboutConfigurationFile").text, "Arquivo de configuração: " + AppInfo.configurationFile)
        about.close()
    }

    // A store that cannot be read is named on the window from its first
    // moments, with the way to the settings; the bar goes once it is mended.
    function test_storeProblemAtStart() {
        mainWindow.destroy()
        g_reg.storeProblem = "O arquivo da chave /home/t/.config/DIVEZ-IV/orv-tools.key não existe."
        mainWindow = Qt.createComponent("qrc:/main.qml").createObject(null)
        waitForRendering(mainWindow.contentItem)
        var bar = find("storeProblemBar")
        tryCompare(bar, "visible", true)
        compare(find("storeProblemBarText").text, g_reg.storeProblem)
        verify(bar.y + bar.height <= mainWindow.height)

        mouseClick(find("storeProblemSettingsButton"))
        var settings = find("settingsDialog")
        tryCompare(settings, "visible", true)
        g_reg.storeProblem = ""
        settings.reject()
        tryCompare(bar, "visible", false)
    }

    // A store that cannot be used says why when the dialog opens, and offers
    // a reset that only a confirmation carries out.
    function test_storeProblemAndReset() {
        g_reg.storeProblem = "O arquivo /x/ORV-TOOLS.conf não pode ser lido."
        mainWindow.ensureOptionsMenu()
        find("settingsMenuItem").triggered()
        var settings = find("settingsDialog")
        tryCompare(settings, "visible", true)
        var problem = find("storeProblemText")
        compare(problem.text, g_reg.storeProblem)
        verify(problem.visible)
        var resetButton = find("resetButton")
        verify(resetButton.visible)
        compare(resetButton.text, "Apagar as configurações guardadas…")

        var confirmation = find("resetConfirmation")
        mouseClick(resetButton)
        tryCompare(confirmation, "visible", true)
        // Its buttons laid out side by side before one is clicked.
        waitForItemPolished(confirmation.footer.contentItem)
        mouseClick(confirmation.standardButton(Dialog.No))
        tryCompare(confirmation, "visible", false)
        compare(g_reg.resets, 0)
        verify(problem.visible)

        mouseClick(resetButton)
        tryCompare(confirmation, "visible", true)
        // Its buttons laid out side by side before one is clicked.
        waitForItemPolished(confirmation.footer.contentItem)
        mouseClick(confirmation.standardButton(Dialog.Yes))
        tryCompare(confirmation, "visible", false)
        compare(g_reg.resets, 1)
        compare(problem.visible, false)
        settings.reject()
        tryCompare(settings, "visible", false)
    }

    // While the store cannot keep values OK saves nothing and says so.
    function test_okRefusedWhileStoreUnusable() {
        g_reg.storeProblem = "A chave não pode ser lida."
        mainWindow.ensureOptionsMenu()
        find("settingsMenuItem").triggered()
        var settings = find("settingsDialog")
        tryCompare(settings, "visible", true)
        mouseClick(settings.standardButton(Dialog.Ok))
        tryCompare(settings, "visible", true)
        compare(find("settingsRefusalText").text,
                "Nada foi salvo: as configurações não podem ser gravadas (veja acima).")
        compare(g_reg.saves, 0)
        settings.reject()
        tryCompare(settings, "visible", false)
    }
}
