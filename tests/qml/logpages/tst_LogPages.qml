import QtQuick 2.15
import QtTest 1.2
import OrvTools 1.0

Item {
    id: root
    width: 400
    height: 300

    readonly property string comunicador: "qrc:/pages/LogComunicadorPage.qml"
    readonly property string orvHttps: "qrc:/pages/LogOrvHttpsPage.qml"

    // Reads and writes the clipboard for the copy test.
    TextEdit {
        id: clipboard
        visible: false
    }

    TestCase {
        name: "LogPages"
        when: windowShown

        // A page as the main window pushes it; file replaces its log file when given.
        function openPage(url, file) {
            var component = Qt.createComponent(url)
            compare(component.status, Component.Ready, component.errorString())
            var properties = { width: root.width, height: root.height }
            if (file !== undefined)
                properties.logFile = file
            var page = createTemporaryObject(component, root, properties)
            verify(page !== null)
            return page
        }

        // The list's rows as the model holds them.
        function rows(list) {
            var texts = []
            for (var i = 0; i < list.model.count; ++i)
                texts.push(list.model.get(i).log)
            return texts
        }

        function newestInView(list) {
            var item = list.itemAtIndex(list.count - 1)
            return item !== null && list.currentIndex === list.count - 1
                    && item.y >= list.contentY && item.y + item.height <= list.contentY + list.height
        }

        // Each page shows its own file, the first written with doubled slashes.
        function test_pagePaths_data() {
            return [
                { tag: "Comunicador", url: comunicador, path: "//var//log//cco-ser.log" },
                { tag: "ORv-https", url: orvHttps, path: "/var/log/orvhttps.log" }
            ]
        }
        function test_pagePaths(data) {
            var page = openPage(data.url)
            compare(page.path, data.path)
            compare(findChild(page, "fileIO").source, data.path)
            compare(findChild(page, "textPath").text, data.path)
        }

        // An empty log file: one empty row under the header.
        function test_emptyFile() {
            verify(logFiles.write("empty.log", ""))
            var page = openPage(comunicador, logFiles.path("empty.log"))
            var list = findChild(page, "listLog")
            compare(rows(list), [""])
            tryCompare(list, "currentIndex", 0)
            compare(findChild(page, "textLog").visible, false)
        }

        // Appended lines become rows (empty ones do not); the newest row is current.
        function test_appendedLines() {
            verify(logFiles.write("growing.log", "one\ntwo\n"))
            var page = openPage(orvHttps, logFiles.path("growing.log"))
            var list = findChild(page, "listLog")
            compare(rows(list), ["one", "two"])
            tryCompare(list, "currentIndex", 1)

            verify(logFiles.append("growing.log", "comunicação\n\nfour\n"))
            tryCompare(list, "count", 4, 3000)
            compare(rows(list), ["one", "two", "comunicação", "four"])
            tryCompare(list, "currentIndex", 3)
        }

        function lines(from, count) {
            var all = []
            for (var i = from; i < from + count; ++i)
                all.push("2024-05-02 08:00:00 INFO linha " + ("0000" + i).slice(-4) + " do comunicador")
            return all
        }

        function inView(list, row) {
            var item = list.itemAtIndex(row)
            return item !== null && item.y + item.height > list.contentY && item.y < list.contentY + list.height
        }

        // Scrolled up by the technician: the view holds while lines arrive, and
        // they are counted until following is asked for again.
        function test_pauseHoldsTheView() {
            verify(logFiles.write("scroll.log", lines(0, 100).join("\n") + "\n"))
            var page = openPage(comunicador, logFiles.path("scroll.log"))
            var list = findChild(page, "listLog")
            var model = findChild(page, "logModel")
            tryCompare(list, "currentIndex", 99)
            tryVerify(function() { return newestInView(list) })
            verify(model.following)

            mouseWheel(list, list.width / 2, list.height / 2, 0, 240)
            tryVerify(function() { return !newestInView(list) })
            compare(model.following, false)
            // The wheel flicks the list: it comes to rest before the view is measured.
            tryCompare(list, "moving", false)
            var top = page.topRow()
            var contentY = list.contentY

            verify(logFiles.append("scroll.log", lines(100, 5).join("\n") + "\n"))
            tryCompare(model, "newLines", 5, 3000)
            compare(list.count, 105)
            compare(page.topRow(), top)
            compare(list.contentY, contentY)
            compare(findChild(page, "followState").text, "Pausado: 5 linhas novas")

            mouseClick(findChild(page, "followButton"))
            verify(model.following)
            compare(model.newLines, 0)
            tryVerify(function() { return newestInView(list) })
            compare(findChild(page, "followState").text, "Seguindo o arquivo")
        }

        // At the top, the lines before come in, the rows in view stay in view;
        // the first row is never a cut line, back to the first line of the file.
        function test_scrollToTopLoadsMore() {
            var all = lines(0, 3000)
            verify(logFiles.write("history.log", all.join("\n") + "\n"))
            var page = openPage(orvHttps, logFiles.path("history.log"))
            var list = findChild(page, "listLog")
            var model = findChild(page, "logModel")
            tryVerify(function() { return newestInView(list) })
            var first = rows(list)
            verify(first.length < 300)
            verify(all.indexOf(first[0]) > 0)
            compare(first, all.slice(all.indexOf(first[0])))

            list.positionViewAtBeginning()
            tryVerify(function() { return list.count > first.length })
            var at = rows(list).indexOf(first[0])
            verify(at > 0)
            tryVerify(function() { return inView(list, at) })
            compare(model.following, false)

            for (var i = 0; i < 100 && !model.atStart; ++i) {
                list.positionViewAtBeginning()
                wait(0)
            }
            verify(model.atStart)
            compare(rows(list), all)
            compare(findChild(page, "windowState").text, "início do arquivo carregado")
        }

        // Rows picked with the mouse, copied with Ctrl+C or the button; the clipboard holds their lines.
        function test_copyPutsTheSelectedRowsOnTheClipboard_data() {
            return [ { tag: "Ctrl+C", key: true }, { tag: "button", key: false } ]
        }
        function test_copyPutsTheSelectedRowsOnTheClipboard(data) {
            verify(logFiles.write("copy.log", "zero\num\ndois\ntrês\nquatro\n"))
            var page = openPage(comunicador, logFiles.path("copy.log"))
            var list = findChild(page, "listLog")
            var model = findChild(page, "logModel")
            tryVerify(function() { return list.itemAtIndex(3) !== null })
            var copyButton = findChild(page, "copyButton")
            compare(copyButton.enabled, false)

            mouseClick(list.itemAtIndex(1), 30, 5)
            mouseClick(list.itemAtIndex(3), 30, 5, Qt.LeftButton, Qt.ShiftModifier)
            compare(model.selectedCount, 3)
            verify(list.itemAtIndex(2).color !== "transparent")
            verify(copyButton.enabled)

            clipboard.text = "antes"
            clipboard.selectAll()
            clipboard.copy()
            if (data.key)
                keyClick(Qt.Key_C, Qt.ControlModifier)
            else
                mouseClick(copyButton)
            clipboard.text = ""
            clipboard.paste()
            compare(clipboard.text, "um\ndois\ntrês")

            // Ctrl+click takes one row out again.
            mouseClick(list.itemAtIndex(2), 30, 5, Qt.LeftButton, Qt.ControlModifier)
            compare(model.selectedText(), "um\ntrês")
        }

        // Selected lines saved: the page says where; a folder is refused with the reason.
        function test_saveSelectionSaysWhere() {
            verify(logFiles.write("save.log", "zero\num\ndois\n"))
            var page = openPage(comunicador, logFiles.path("save.log"))
            var list = findChild(page, "listLog")
            var model = findChild(page, "logModel")
            tryVerify(function() { return list.itemAtIndex(2) !== null })
            mouseClick(list.itemAtIndex(1), 30, 5)
            mouseClick(list.itemAtIndex(2), 30, 5, Qt.LeftButton, Qt.ShiftModifier)
            compare(page.suggestedSaveName(), "save-linhas.txt")

            verify(page.saveSelectionTo("file://" + logFiles.path("linhas.txt")))
            compare(logFiles.read("linhas.txt").trim(), "um\ndois")
            compare(findChild(page, "saveMessage").text, "Salvo em " + logFiles.path("linhas.txt"))

            verify(!page.saveSelectionTo("file://" + logFiles.path("")))
            verify(page.errorMessage.indexOf("é uma pasta") > 0, page.errorMessage)
            compare(findChild(page, "saveMessage").text, "")
        }

        // Filter by text and by level; the level words are coloured.
        function test_filter() {
            verify(logFiles.write("filter.log", "08:00 INFO início\n08:01 ERRO falha\n08:02 AVISO lento\n08:03 INFO sem erro\n"))
            var page = openPage(comunicador, logFiles.path("filter.log"))
            var list = findChild(page, "listLog")
            findChild(page, "filterField").text = "erro"
            compare(rows(list), ["08:01 ERRO falha", "08:03 INFO sem erro"])
            findChild(page, "filterField").text = ""
            findChild(page, "problemsCheck").checked = true
            compare(rows(list), ["08:01 ERRO falha", "08:02 AVISO lento"])
            verify(logFiles.append("filter.log", "08:04 INFO ok\n08:05 WARN retry\n"))
            tryCompare(list, "count", 3, 3000)
            compare(rows(list)[2], "08:05 WARN retry")
            tryVerify(function() { return list.itemAtIndex(0) !== null })
            verify(findChild(list.itemAtIndex(0), "logRow").text.indexOf("#C62828") >= 0)
        }

        // A search finds a line far above what was loaded and shows it highlighted.
        function test_searchFindsInHistory() {
            var all = lines(0, 2000)
            all.splice(10, 0, "2024-05-02 08:00:00 ERRO alvo da busca")
            verify(logFiles.write("search.log", all.join("\n") + "\n"))
            var page = openPage(comunicador, logFiles.path("search.log"))
            var list = findChild(page, "listLog")
            var model = findChild(page, "logModel")
            verify(rows(list).indexOf(all[10]) < 0)
            // The page has settled on the file's end before the search starts.
            tryVerify(function() { return newestInView(list) })

            findChild(page, "searchField").text = "ALVO"
            // In a window this small the tool bar wraps below its bottom edge:
            // the button is pressed by key, as a technician without a mouse does.
            findChild(page, "previousButton").forceActiveFocus()
            keyClick(Qt.Key_Space)
            tryVerify(function() { return model.currentMatch >= 0 }, 10000)
            compare(list.model.get(model.currentMatch).log, all[10])
            tryVerify(function() { return inView(list, model.currentMatch) })
            compare(String(list.itemAtIndex(model.currentMatch).color), "#fff59d")
            compare(model.following, false)
        }

        // A line an older driver wrote in Latin-1 shows its accents.
        function test_latin1Line() {
            verify(logFiles.write("latin1.log", "comunicação em UTF-8\n"))
            verify(logFiles.appendLatin1("latin1.log", "comunicação em Latin-1\n"))
            var page = openPage(comunicador, logFiles.path("latin1.log"))
            compare(rows(findChild(page, "listLog")), ["comunicação em UTF-8", "comunicação em Latin-1"])
        }

        // "Abrir…": another file for the rest of the session, its path in the header.
        function test_openAnotherFile() {
            var before = LogPaths.communicator
            verify(logFiles.write("one.log", "um\n"))
            verify(logFiles.write("other.log", "outro\n"))
            var page = openPage(comunicador, logFiles.path("one.log"))
            page.openFile(logFiles.path("other.log"))
            compare(rows(findChild(page, "listLog")), ["outro"])
            compare(findChild(page, "textPath").text, logFiles.path("other.log"))
            compare(LogPaths.communicator, logFiles.path("other.log"))
            var again = openPage(comunicador)
            compare(again.path, logFiles.path("other.log"))
            LogPaths.communicator = before
        }

        // Two pages open at once each follow their own file.
        function test_bothPagesFollowTheirOwnFile() {
            verify(logFiles.write("cco-ser.log", "c1\n"))
            verify(logFiles.write("orvhttps.log", "h1\n"))
            var pageC = openPage(comunicador, logFiles.path("cco-ser.log"))
            var pageH = openPage(orvHttps, logFiles.path("orvhttps.log"))
            var listC = findChild(pageC, "listLog")
            var listH = findChild(pageH, "listLog")

            verify(logFiles.append("cco-ser.log", "c2\n"))
            verify(logFiles.append("orvhttps.log", "h2\nh3\n"))
            tryCompare(listC, "count", 2, 3000)
            tryCompare(listH, "count", 3, 3000)
            compare(rows(listC), ["c1", "c2"])
            compare(rows(listH), ["h1", "h2", "h3"])
            compare(findChild(pageC, "textPath").text, logFiles.path("cco-ser.log"))
            compare(findChild(pageH, "textPath").text, logFiles.path("orvhttps.log"))
        }

        // A missing file: the reader's message on the page; the file is picked up once it appears.
        function test_missingFile() {
            var page = openPage(comunicador, logFiles.path("missing.log"))
            var list = findChild(page, "listLog")
            var textLog = findChild(page, "textLog")
            compare(list.count, 0)
            compare(textLog.text, "Não foi possível abrir " + logFiles.path("missing.log") + ": arquivo inexistente")
            verify(textLog.visible)
            // Nothing is open: the status bar must not claim to follow it.
            compare(findChild(page, "followState").text, "Aguardando o arquivo")

            verify(logFiles.write("missing.log", "finally\n"))
            tryCompare(list, "count", 1, 3000)
            compare(rows(list), ["finally"])
            compare(textLog.visible, false)
            compare(findChild(page, "followState").text, "Seguindo o arquivo")
        }

        // The newest line longer than the first view: its row, shown up to the
        // display limit and marked, not an empty page.
        function test_newestLineLongerThanTheView() {
            var longLine = new Array(20001).join("x")
            verify(logFiles.write("longest.log", "older\n" + longLine + "\n"))
            var page = openPage(orvHttps, logFiles.path("longest.log"))
            var list = findChild(page, "listLog")
            compare(rows(list), [longLine])
            tryVerify(function() { return findChild(list, "logRow") !== null })
            verify(findChild(list, "logRow").text.indexOf("+10000 caracteres") > 0)
        }

        // A line wider than the page: one row, wrapped, 20 px narrower than the list.
        function test_longLineWraps() {
            var words = []
            for (var i = 0; i < 200; ++i)
                words.push("palavra")
            verify(logFiles.write("long.log", words.join(" ") + "\n"))
            var page = openPage(comunicador, logFiles.path("long.log"))
            var list = findChild(page, "listLog")
            compare(list.count, 1)
            // The view lays out its rows when it is next polished.
            tryVerify(function() { return findChild(list, "logRow") !== null })
            var row = findChild(list, "logRow")
            compare(row.width, list.width - 20)
            verify(row.lineCount > 1)
        }
    }
}
