import QtQuick 2.5
import QtTest 1.2

Item {
    id: root
    width: 400
    height: 300

    readonly property string comunicador: "qrc:/pages/LogComunicadorPage.qml"
    readonly property string orvHttps: "qrc:/pages/LogOrvHttpsPage.qml"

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
            var item = list.currentItem
            return item !== null && item.text === list.model.get(list.count - 1).log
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

        // Scrolled up by the technician: the next line brings the newest row back into view.
        function test_newLineScrollsBack() {
            var lines = []
            for (var i = 0; i < 100; ++i)
                lines.push("linha " + i)
            verify(logFiles.write("scroll.log", lines.join("\n") + "\n"))
            var page = openPage(comunicador, logFiles.path("scroll.log"))
            var list = findChild(page, "listLog")
            tryCompare(list, "currentIndex", 99)
            tryVerify(function() { return newestInView(list) })
            list.positionViewAtBeginning()
            verify(!newestInView(list))

            verify(logFiles.append("scroll.log", "linha 100\n"))
            tryCompare(list, "currentIndex", 100, 3000)
            tryVerify(function() { return newestInView(list) })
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
            compare(textLog.text, "Unable to open the file")
            verify(textLog.visible)

            verify(logFiles.write("missing.log", "finally\n"))
            tryCompare(list, "count", 1, 3000)
            compare(rows(list), ["finally"])
            compare(textLog.visible, false)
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
