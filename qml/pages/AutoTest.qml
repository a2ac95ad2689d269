import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import OrvTools 1.0
import ".."

FocusScope {
    id: page
    objectName: "autoTestPage"
    Accessible.name: "Teste de Interface HTTPS"
    Accessible.role: Accessible.Pane

    // Reads results; a test may hand in another one.
    property var decoder: Decoder

    property bool checkall: false
    property var anArray: []
    property int step: 0

    // The technician picked a line; until then the newest result is shown.
    property bool lineChosen: false

    // The items, the select-all order and the OK/NOK rule come from the core,
    // which also decides which result answers which item.
    SelfTestRun {
        id: run
        objectName: "selfTestRun"
        decoder: page.decoder
    }

    function columnItems(column) {
        return run.items.filter(function (item) { return item.column === column })
    }

    function boxToggled(code, checked) {
        if (checked) {
            anArray.push({ code: code, status: "NOK", msgError: "" })
        } else {
            for (var i = anArray.length - 1; i >= 0; --i) {
                if (anArray[i].code === code) {
                    anArray.splice(i, 1)
                    break
                }
            }
        }
        console.log(JSON.stringify(anArray))
    }

    function testBox(code) {
        var columns = [serverBoxes, commandBoxesA, commandBoxesB]
        for (var c = 0; c < columns.length; ++c) {
            for (var i = 0; i < columns[c].count; ++i) {
                var box = columns[c].itemAt(i)
                if (box.code === code)
                    return box
            }
        }
        return null
    }

    function selectAll() {
        checkall = !checkall
        var order = run.selectAllOrder
        for (var i = 0; i < order.length; ++i)
            testBox(order[i]).checked = checkall
    }

    function startTest() {
        console.log("[button:onClicked] start")
        step = 0
        lineChosen = false
        run.start(anArray.map(function (entry) { return entry.code }))
        reportStatus.text = ""
        resultsList.currentIndex = -1
        sequencer.start()
        resultsDialog.open()
    }

    function executeStep() {
        sequencer.stop()
        var code = run.next()
        if (code !== "") {
            var session = g_httpsClient.executeFunction(run.request(code))
            step = step + 1
            var index = run.sent(session)
            if (index >= 0) {
                var line = run.line(index)
                recordResult(index, line.result, line.completed)
            }
        } else {
            console.log("[executeTestStart]stop")
        }
    }

    // Returns whether the result was taken as the answer of the item outstanding.
    function takeResult(result, isCompleted) {
        var session = g_httpsClient.resultSession
        result = result || {}
        var index = run.accept(session, !isCompleted, result, g_httpsClient.resultDetails(session))
        if (index < 0)
            return false
        recordResult(index, result, isCompleted)
        return true
    }

    function recordResult(index, result, isCompleted) {
        var entry = anArray[index]
        if (run.line(index).ok) {
            entry.status = "OK"
            entry.msg = ""
            entry.payload = ""
        } else {
            entry.status = "NOK"
            entry.msgError = result.msgCode
        }
        console.log("[HttpsClient:onCompleted]", JSON.stringify(anArray))
        if (isCompleted)
            console.log("[HttpsClient:onCompleted] payload", JSON.stringify(result))
        else
            console.log("[HttpsClient:onError] objResponse", JSON.stringify(result))
        if (!lineChosen)
            resultsList.currentIndex = index
        sequencer.start()
    }

    function endRun() {
        console.log("[Dialog.Close] stop")
        step = 10000
        run.stop()
        sequencer.stop()
    }

    // The report as orv-tools-cli selftest writes it; "" when saved, else why not.
    function saveReport(fileUrl) {
        var about = {
            configFile: AppInfo.configurationFile,
            // never sent by the self-test; kept out of the report all the same
            secrets: [g_reg.readActivationCode()]
        }
        var written = run.saveReport(fileUrl, about)
        reportStatus.text = written !== "" ? "Relatório salvo em " + written : run.lastError()
        return written
    }

    // A control the keyboard reaches in a low window is scrolled into view.
    function ensureVisible(item) {
        var at = item.mapToItem(pageScroll.contentItem, 0, 0)
        if (at.y < pageScroll.contentY)
            pageScroll.contentY = at.y
        else if (at.y + item.height > pageScroll.contentY + pageScroll.height)
            pageScroll.contentY = Math.min(at.y + item.height - pageScroll.height,
                                           Math.max(0, pageScroll.contentHeight - pageScroll.height))
        if (at.x < pageScroll.contentX)
            pageScroll.contentX = at.x
        else if (at.x + item.width > pageScroll.contentX + pageScroll.width)
            pageScroll.contentX = Math.min(at.x + item.width - pageScroll.width,
                                           Math.max(0, pageScroll.contentWidth - pageScroll.width))
    }

    function chooseLine(index) {
        lineChosen = true
        resultsList.currentIndex = index
    }

    Connections {
        target: g_httpsClient
        function onCompleted(objResponse) { page.takeResult(objResponse, true) }
        function onError(objError) { page.takeResult(objError, false) }
    }

    Timer {
        id: sequencer
        objectName: "sequencer"
        interval: 100
        repeat: true
        running: false
        triggeredOnStart: true
        onTriggered: page.executeStep()
    }

    // A small window scrolls the choices rather than cutting them off.
    Flickable {
        id: pageScroll
        objectName: "pageScroll"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: Math.max(width, choices.implicitWidth)
        contentHeight: choices.implicitHeight
        ScrollBar.vertical: ScrollBar { }
        ScrollBar.horizontal: ScrollBar { }

    ColumnLayout {
        id: choices
        spacing: 2
        y: 0
        x: Math.max(0, (pageScroll.width - width) / 2)

        Text {
            objectName: "heading"
            text: "Selecione quais interfaces serão testadas."
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignHCenter
        }

        Item {
            Layout.preferredHeight: Math.max(200, boxColumns.implicitHeight)
            Layout.preferredWidth: boxColumns.implicitWidth
            Layout.alignment: Qt.AlignHCenter

            Row {
                id: boxColumns
                spacing: 10
                anchors.centerIn: parent

                Column {
                    spacing: 1

                    CheckBox {
                        objectName: "checkAll"
                        text: "Habilitar todas as funções"
                        Accessible.name: text
                        focus: true
                        onActiveFocusChanged: if (activeFocus) page.ensureVisible(this)
                        onClicked: page.selectAll()
                        Keys.onReturnPressed: toggleByKey()
                        Keys.onEnterPressed: toggleByKey()
                        function toggleByKey() {
                            toggle()
                            page.selectAll()
                        }
                    }

                    Repeater {
                        id: serverBoxes
                        model: page.columnItems(1)
                        delegate: testBoxDelegate
                    }
                }

                Column {
                    spacing: 1

                    Repeater {
                        id: commandBoxesA
                        model: page.columnItems(2)
                        delegate: testBoxDelegate
                    }
                }

                Column {
                    spacing: 1

                    Repeater {
                        id: commandBoxesB
                        model: page.columnItems(3)
                        delegate: testBoxDelegate
                    }
                }
            }
        }

        RowLayout {
            Layout.preferredHeight: 70
            Layout.alignment: Qt.AlignHCenter

            KeyButton {
                id: runButton
                objectName: "runButton"
                text: "Executar Teste"
                onActiveFocusChanged: if (activeFocus) page.ensureVisible(runButton)
                Layout.alignment: Qt.AlignHCenter
                onClicked: page.startTest()
            }
        }
    }
    }

    Component {
        id: testBoxDelegate

        CheckBox {
            id: box
            readonly property string code: modelData.code
            objectName: "check" + modelData.code
            text: modelData.label
            Accessible.name: text
            onActiveFocusChanged: if (activeFocus) page.ensureVisible(box)
            onCheckedChanged: page.boxToggled(code, checked)
            Keys.onReturnPressed: box.toggle()
            Keys.onEnterPressed: box.toggle()
        }
    }

    Component {
        id: lineDelegate

        Rectangle {
            id: lineItem
            readonly property bool selected: ListView.isCurrentItem
            readonly property string rawText: raw
            readonly property string lineLabel: label
            objectName: "line" + index
            width: ListView.view ? ListView.view.width : 0
            height: lineColumn.implicitHeight + 6
            color: selected ? Theme.chosenLine : (index % 2 ? Theme.oddLine : Theme.evenLine)
            border.color: Theme.focusFrame
            border.width: selected && ListView.view && ListView.view.activeFocus ? Theme.focusFrameWidth : 0

            Text {
                id: statusText
                objectName: "lineStatus"
                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 56
                font.pixelSize: 12
                font.bold: true
                // What answered decides the colour, not only whether something did.
                text: mark !== "" ? mark : (lineState === "sent" ? "…" : "")
                color: mark === "OK" ? Theme.ok : mark === "ALERTA" ? Theme.warning
                                                  : mark === "NOK" ? Theme.failure : Theme.secondaryText
            }

            Column {
                id: lineColumn
                anchors.left: statusText.right
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter

                Item {
                    width: parent.width
                    height: labelText.implicitHeight

                    Text {
                        id: labelText
                        objectName: "lineLabel"
                        anchors.left: parent.left
                        anchors.right: durationText.left
                        font.pixelSize: 12
                        text: label
                        elide: Text.ElideRight
                    }

                    Text {
                        id: durationText
                        objectName: "lineDuration"
                        anchors.right: parent.right
                        font.pixelSize: 11
                        color: Theme.faintText
                        text: durationMs >= 0 ? (durationMs / 1000).toFixed(1).replace(".", ",") + " s" : ""
                    }
                }

                Text {
                    objectName: "lineSummary"
                    width: parent.width
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                    text: lineState === "answered" ? summary
                                                   : (lineState === "sent" ? "em andamento" : "aguardando")
                    color: moduleRefused || mark === "ALERTA" ? Theme.warning
                                                              : (mark === "NOK" ? Theme.failure : Theme.secondaryText)
                    font.italic: lineState !== "answered"
                }

                // A probe's figures, or what to check when something failed.
                Text {
                    objectName: "lineDetail"
                    width: parent.width
                    font.pixelSize: Theme.tinyTextSize
                    wrapMode: Text.Wrap
                    color: Theme.secondaryText
                    text: detail
                    visible: text !== ""
                }
            }

            MouseArea {
                anchors.fill: parent
                onClicked: page.chooseLine(index)
            }
        }
    }

    // Made on first use: a file dialog is a window of its own.
    property var reportDialog: null

    function chooseReportFile() {
        if (!reportDialog)
            reportDialog = reportDialogComponent.createObject(page)
        reportDialog.openWith("orv-autoteste.json")
    }

    Component {
        id: reportDialogComponent
        SaveFileDialog {
            objectName: "reportDialog"
            title: "Salvar relatório do autoteste"
            nameFilters: ["Relatório JSON (*.json)", "Texto (*.txt)"]
            onChosen: page.saveReport(file)
        }
    }

    WindowDialog {
        id: resultsDialog
        objectName: "resultsDialog"
        title: "Resultados do Teste"
        standardButtons: Dialog.Close
        preferredWidth: Math.min(page.width, page.height)
        preferredHeight: page.height
        onOpened: resultsList.forceActiveFocus()

        // The Close button and the window's own close both end up here.
        // The framework may report one close twice; the run ends once.
        onVisibleChanged: if (!visible && page.step !== 10000) page.endRun()

        // In a low window the whole dialog scrolls; otherwise the lines and
        // the raw answer share it and scroll each on its own.
        Flickable {
            id: resultsFlick
            objectName: "resultsFlick"
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: width
            contentHeight: dialogColumn.height
            interactive: contentHeight > height
            ScrollBar.vertical: ScrollBar { policy: resultsFlick.interactive ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

        ColumnLayout {
            id: dialogColumn
            width: resultsFlick.width
            height: Math.max(resultsFlick.height, 240)
            spacing: 4

            Image {
                objectName: "emblem"
                source: Qt.resolvedUrl("../images/brasao_valdera.png")
                fillMode: Image.PreserveAspectFit
                Layout.preferredWidth: dialogColumn.width / 5
                // Gives way to the results in a low window.
                Layout.preferredHeight: Math.min(100, resultsDialog.availableHeight / 6)
                Layout.alignment: Qt.AlignHCenter
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 6

                // Keeps its place when the indicator hides, so nothing jumps.
                Item {
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20

                    BusyIndicator {
                        objectName: "busyIndicator"
                        anchors.fill: parent
                        running: run.active
                        visible: running
                    }
                }

                Text {
                    objectName: "progressText"
                    font.pixelSize: 12
                    text: run.progressText
                }

                Text {
                    objectName: "markSummary"
                    font.pixelSize: 12
                    visible: run.answered > 0
                    text: run.markSummary
                }
            }

            ScrollView {
                objectName: "resultsScroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 48
                Layout.preferredHeight: Math.max(120, resultsList.contentHeight + 4)
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                ListView {
                    id: resultsList
                    objectName: "resultsList"
                    activeFocusOnTab: true
                    Accessible.name: "Resultados"
                    Accessible.role: Accessible.List
                    model: run
                    delegate: lineDelegate
                    currentIndex: -1
                    clip: true
                    focus: true
                    highlightFollowsCurrentItem: false
                    onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
                    // A line grows when its explanation arrives: keep the newest whole in view.
                    onContentHeightChanged: if (!page.lineChosen && currentIndex >= 0)
                                                positionViewAtIndex(currentIndex, ListView.Contain)
                    Keys.onUpPressed: page.chooseLine(Math.max(0, currentIndex - 1))
                    Keys.onDownPressed: page.chooseLine(Math.min(count - 1, currentIndex + 1))
                }
            }

            Text {
                objectName: "rawHeading"
                font.pixelSize: Theme.smallTextSize
                color: Theme.secondaryText
                text: resultsList.currentItem ? "Resposta bruta: " + resultsList.currentItem.lineLabel
                                              : "Resposta bruta"
            }

            // Grows with the dialog; each line's answer shows its beginning.
            ScrollView {
                id: rawScroll
                objectName: "rawScroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 48
                Layout.preferredHeight: 120
                clip: true
                contentWidth: availableWidth
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                ScrollBar.vertical.policy: resultText.implicitHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

                TextArea {
                    id: resultText
                    objectName: "resultText"
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    readOnly: true
                    selectByMouse: true
                    padding: 2
                    background: null
                    Accessible.name: "Resposta bruta"
                    text: resultsList.currentItem ? resultsList.currentItem.rawText : ""
                    onTextChanged: {
                        cursorPosition = 0
                        rawScroll.ScrollBar.vertical.position = 0
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                KeyButton {
                    objectName: "saveReportButton"
                    text: "Salvar relatório"
                    enabled: !run.active && run.total > 0
                    onClicked: page.chooseReportFile()
                }

                Label {
                    id: reportStatus
                    objectName: "reportStatus"
                    Layout.fillWidth: true
                    font.pixelSize: Theme.smallTextSize
                    color: Theme.secondaryText
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 2
                    elide: Text.ElideMiddle
                    Accessible.role: Accessible.StatusBar
                    Accessible.name: text
                }
            }
        }
        }
    }
}
