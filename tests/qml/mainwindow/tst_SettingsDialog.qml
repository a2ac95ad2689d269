import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.2

// "Configurações" against the real store (g_reg, a Register on a temporary
// configuration folder): what the fields show, what can be typed, what OK
// and Cancel leave in the store.
TestCase {
    id: testCase
    name: "SettingsDialog"
    when: windowShown

    property var mainWindow: null
    property var dialog: null

    function init() {
        g_testSettings.clear()
    }

    function cleanup() {
        if (dialog && dialog.visible)
            dialog.close()
        if (mainWindow)
            mainWindow.destroy()
        mainWindow = null
        dialog = null
    }

    function buildWindow() {
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        verify(mainWindow)
        tryCompare(mainWindow.contentItem, "width", mainWindow.width)
        // Made on first use; made here so that its fields can be looked at unopened.
        dialog = mainWindow.ensureSettingsDialog()
        verify(dialog)
        compare(findChild(mainWindow, "settingsDialog"), dialog)
    }

    function field(name) {
        var found = findChild(mainWindow, name)
        verify(found, name)
        return found
    }

    function openDialog() {
        mainWindow.ensureOptionsMenu()
        findChild(mainWindow, "settingsMenuItem").triggered()
        tryCompare(dialog, "visible", true)
        waitForRendering(dialog.contentItem)
    }

    // The dialog's own buttons, found by their text and clicked like a person would.
    function button(item, text) {
        if (item.text === text && item.hasOwnProperty("clicked"))
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = button(item.children[i], text)
            if (found)
                return found
        }
        return null
    }

    function press(text) {
        var target = button(dialog.footer, text)
        verify(target, text)
        mouseClick(target)
        tryCompare(dialog, "visible", false)
    }

    // Clicked into, as a person would, then typed.
    function type(target, text) {
        mouseClick(target)
        tryCompare(target, "activeFocus", true)
        wait(0) // one pass of the event loop, as between a person's click and key
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function storeAll(code, cnpj, certType, uf) {
        g_reg.saveActivationCode(code)
        g_reg.saveCnpjCompany(cnpj)
        g_reg.saveCertType(certType)
        g_reg.saveUF(uf)
    }

    function test_dialog() {
        buildWindow()
        compare(dialog.title, "Configurações")
        compare(dialog.modal, true)
        compare(dialog.width, Math.round(Math.min(mainWindow.width, mainWindow.height) / 3 * 2))
        compare(dialog.standardButtons, Dialog.Ok | Dialog.Cancel)
        compare(findChild(mainWindow, "settingsContent").spacing, 20)
        compare(findChild(mainWindow, "activationCodeLabel").text, "Código de Ativação:")
        compare(findChild(mainWindow, "cnpjLabel").text, "CNPJ Estabelecimento:")
        compare(findChild(mainWindow, "certTypeLabel").text, "Tipo Certificado Digital:")
        compare(findChild(mainWindow, "ufLabel").text, "Estado da Federação:")
        openDialog()
        tryVerify(function() { return dialog.height >= findChild(mainWindow, "settingsContent").height })
    }

    // Nothing stored: an empty code, only the mask's separators, the fixed texts.
    function test_fieldsWithNothingStored() {
        buildWindow()
        var code = field("activationCodeField")
        compare(code.text, "")
        compare(code.maximumLength, 32)
        compare(code.placeholderText, "Código de Ativação")
        compare(code.echoMode, TextInput.Password)
        compare(code.readOnly, false)

        var cnpj = field("cnpjField")
        compare(cnpj.inputMask, "99.999.999/9999-99; ") // blank: the default
        compare(cnpj.maximumLength, 18)
        compare(cnpj.placeholderText, "CNPJ Estabelecimento")
        compare(cnpj.text, "../-")
        compare(cnpj.displayText, "  .   .   /    -  ")

        compare(field("certTypeField").text, "1 - AC-SAT")
        compare(field("certTypeField").readOnly, true)
        compare(field("certTypeField").maximumLength, 18)
        compare(field("ufField").text, "47 - VL - VALDERA")
        compare(field("ufField").readOnly, true)
        compare(field("ufField").maximumLength, 18)
    }

    // Stored values fill the fields (the CNPJ laid out by the mask); the two
    // fixed fields keep their texts whatever the store holds.
    function test_fieldsWithValuesStored() {
        storeAll("abc123", "12345678000195", "9 - OTHER", "11 - XX - ELSEWHERE")
        buildWindow()
        compare(field("activationCodeField").text, "abc123")
        compare(field("activationCodeField").displayText.length, 6)
        verify(field("activationCodeField").displayText.indexOf("abc") < 0, "masked")
        compare(field("cnpjField").text, "12.345.678/0001-95")
        compare(field("certTypeField").text, "1 - AC-SAT")
        compare(field("ufField").text, "47 - VL - VALDERA")
    }

    // At most 32 characters of code; the CNPJ takes digits only, into the mask.
    function test_typing() {
        buildWindow()
        openDialog()
        var code = field("activationCodeField")
        type(code, "0123456789abcdefghijklmnopqrstuvwxyzABCD")
        compare(code.text, "0123456789abcdefghijklmnopqrstuv")
        verify(code.displayText !== code.text, "masked")

        var cnpj = field("cnpjField")
        type(cnpj, "12a345678000195")
        compare(cnpj.text, "12.345.678/0001-95")
        compare(cnpj.acceptableInput, true)
    }

    // OK stores all four values; the certificate type and the federal unit
    // come back from the store as 1 and 47.
    function test_okStoresAll() {
        buildWindow()
        openDialog()
        type(field("activationCodeField"), "A1B2C3")
        type(field("cnpjField"), "12345678000195")
        press("OK")
        compare(g_reg.readActivationCode(), "A1B2C3")
        compare(g_reg.readCNPJCompany(), "12345678000195")
        compare(g_reg.readCertType(), 1)
        compare(g_reg.readUF(), 47)
    }

    // The dialog's standard buttons speak Portuguese: Qt's own translations are loaded.
    function test_buttonsInPortuguese() {
        buildWindow()
        openDialog()
        verify(button(dialog.footer, "OK"), "OK")
        verify(button(dialog.footer, "Cancelar"), "Cancelar")
        verify(!button(dialog.footer, "Cancel"), "no English Cancel")
        press("Cancelar")
    }

    // Cancel stores nothing; reopening shows what is stored, not the cancelled edit.
    function test_cancelStoresNothing() {
        storeAll("kept", "11222333000181", "1 - AC-SAT", "47 - VL - VALDERA")
        buildWindow()
        openDialog()
        type(field("activationCodeField"), "X")
        type(field("cnpjField"), "9")
        compare(field("activationCodeField").text, "keptX")
        press("Cancelar")
        compare(g_reg.readActivationCode(), "kept")
        compare(g_reg.readCNPJCompany(), "11222333000181")

        openDialog()
        compare(field("activationCodeField").text, "kept")
        compare(field("cnpjField").text, "11.222.333/0001-81")
        press("OK")     // saves what is stored, not the cancelled edit
        compare(g_reg.readActivationCode(), "kept")

        g_reg.saveActivationCode("changed behind the dialog")
        openDialog()
        compare(field("activationCodeField").text, "changed behind the dialog")
        press("Cancelar")
        compare(g_reg.readActivationCode(), "changed behind the dialog")
    }

    function test_cnpjRefused_data() {
        return [
            { tag: "wrong second check digit", typed: "12345678000194",
              message: "CNPJ inválido: os dígitos verificadores (os dois últimos) não conferem. Confira o número digitado." },
            { tag: "wrong first check digit", typed: "12345678000185",
              message: "CNPJ inválido: os dígitos verificadores (os dois últimos) não conferem. Confira o número digitado." },
            { tag: "partial", typed: "1234567",
              message: "CNPJ incompleto: tem 7 dos 14 algarismos." },
            { tag: "all zero", typed: "00000000000000",
              message: "CNPJ inválido: 14 algarismos iguais não formam um CNPJ." },
        ]
    }

    // A wrong or partial CNPJ keeps the dialog open with the edits and a
    // message; nothing at all is saved. Corrected, OK saves everything.
    function test_cnpjRefused(data) {
        storeAll("before", "11222333000181", "1 - AC-SAT", "47 - VL - VALDERA")
        buildWindow()
        openDialog()
        field("activationCodeField").text = ""
        type(field("activationCodeField"), "after")
        field("cnpjField").text = ""
        type(field("cnpjField"), data.typed)
        var refusal = field("settingsRefusalText")
        compare(refusal.visible, false)

        var ok = button(dialog.footer, "OK")
        mouseClick(ok)
        tryCompare(dialog, "visible", true)
        compare(refusal.text, data.message)
        compare(refusal.visible, true)
        compare(field("activationCodeField").text, "after")
        compare(g_reg.readActivationCode(), "before")
        compare(g_reg.readCNPJCompany(), "11222333000181")

        // Typing clears the message; a valid number then goes through.
        field("cnpjField").text = ""
        compare(refusal.visible, false)
        type(field("cnpjField"), "12345678000195")
        press("OK")
        compare(g_reg.readActivationCode(), "after")
        compare(g_reg.readCNPJCompany(), "12345678000195")
    }

    // An empty CNPJ field is no refusal: it stores no CNPJ (the manual page then says so).
    function test_emptyCnpjClears() {
        storeAll("code", "11222333000181", "1 - AC-SAT", "47 - VL - VALDERA")
        buildWindow()
        openDialog()
        field("cnpjField").text = ""
        press("OK")
        compare(g_reg.readCNPJCompany(), "")
        compare(g_reg.readActivationCode(), "code")
    }

    // About names the program's version and the configuration file that was read.
    function test_about() {
        buildWindow()
        mainWindow.ensureOptionsMenu()
        findChild(mainWindow, "aboutMenuItem").triggered()
        var about = findChild(mainWindow, "aboutDialog")
        tryCompare(about, "visible", true)
        compare(findChild(mainWindow, "aboutVersion").text, "Versão 2.0.2")
        compare(findChild(mainWindow, "aboutConfigurationFile").text,
                "Arquivo de configuração: " + g_testDesk.configurationFile)
        compare(findChild(mainWindow, "aboutConfigurationFile").selectByMouse, true)
        about.close()
        tryCompare(about, "visible", false)
    }
}
