import QtQuick 2.15
import QtQuick.Controls 2.15
import Qt.labs.platform 1.1 as Platform
import OrvTools 1.0
import ".."

// One log page: the end of a log file, one row per line, following what the
// driver appends; history above on demand, search, filter, pause, copy.
// LogComunicadorPage and LogOrvHttpsPage differ only in logFile and pathKey.
FocusScope {
    id: page
    Accessible.name: "Log " + path
    Accessible.role: Accessible.Pane

    // The file this page shows. Set by each page; a test hands another one to
    // createObject(), which is in place before Component.onCompleted reads it.
    property string logFile: ""
    // The LogPaths property that keeps the file "Abrir…" chose for the session.
    property string pathKey: ""
    // The shown path; empty until the page has been built.
    property string path: ""
    // The reader's last failure, shown under the path.
    property string errorMessage: ""
    // Where the last selection went, shown beside the tools.
    property string saveMessage: ""

    // True while the page itself moves the view, so that only the
    // technician's own scrolling pauses following.
    property bool positioning: false

    readonly property int headerHeight: listLog.headerItem ? listLog.headerItem.height : 0

    function openFile(file) {
        path = file
        if (pathKey !== "")
            LogPaths[pathKey] = file
        errorMessage = ""
        console.log(path)
        fileIO.read()
    }

    // Rows at the top and the bottom of what is in view.
    function topRow() {
        return listLog.indexAt(10, listLog.contentY + headerHeight + 1)
    }
    function bottomRow() {
        var row = listLog.indexAt(10, listLog.contentY + listLog.height - 1)
        return row < 0 ? listLog.count - 1 : row
    }

    // Called later than asked: by then the technician may have paused.
    function showNewest() {
        if (listLog.count === 0 || !logModel.following)
            return
        positioning = true
        listLog.currentIndex = listLog.count - 1
        listLog.positionViewAtEnd()
        positioning = false
    }

    function settle() {
        positioning = false
        showNewest()
    }

    function showRow(row) {
        positioning = true
        listLog.positionViewAtIndex(row, ListView.Center)
        positioning = false
    }

    // Rows this close to an end of the window bring in more from the file.
    readonly property int reach: 5

    // History above, keeping the rows in view where they are.
    function loadOlder() {
        var anchor = topRow()
        if (logModel.atStart || anchor >= reach)
            return
        var item = anchor >= 0 ? listLog.itemAtIndex(anchor) : null
        var offset = item ? listLog.contentY + headerHeight - item.y : 0
        var added = logModel.loadOlder()
        if (added > 0 && anchor >= 0) {
            positioning = true
            listLog.positionViewAtIndex(anchor + added, ListView.Beginning)
            var moved = listLog.itemAtIndex(anchor + added)
            if (moved)
                listLog.contentY = moved.y - headerHeight + offset
            positioning = false
        }
    }

    function loadNewer() {
        if (!logModel.atEnd && bottomRow() >= listLog.count - reach)
            logModel.loadNewer()
    }

    function follow() {
        logModel.follow()
        showNewest()
        listLog.forceActiveFocus()
    }

    // The first line of the file, however long the file: a window there.
    function showStart() {
        logModel.showStart()
        positioning = true
        listLog.positionViewAtBeginning()
        positioning = false
    }

    function copySelection() {
        if (logModel.selectedCount === 0)
            return
        clipboardHelper.text = logModel.selectedText()
        clipboardHelper.selectAll()
        clipboardHelper.copy()
        clipboardHelper.text = ""
    }

    function find(forward) {
        if (searchField.text === "")
            return
        logModel.searchText = searchField.text
        var from = logModel.currentMatch
        if (from < 0)
            from = forward ? topRow() - 1 : bottomRow() + 1
        logModel.find(forward, from)
    }

    FileIO {
        id: fileIO
        objectName: "fileIO"
        source: page.path

        onReadCompleted: function(arrayLog) { console.log("size", arrayLog.length) }
        // A batch, not a JSON object a line: a burst of megabytes stays cheap.
        onLinesAppended: page.errorMessage = ""
        onOpenedChanged: if (opened) page.errorMessage = ""
        onError: function(msg) {
            console.log(msg)
            page.errorMessage = msg
        }
    }

    LogModel {
        id: logModel
        objectName: "logModel"
        reader: fileIO

        onMatchFound: function(row) { page.showRow(row) }
        onCountChanged: {
            if (following)
                Qt.callLater(page.showNewest)
            // A view not yet full, at the top, asks for what is above it.
            if (!atStart && listLog.contentHeight < listLog.height)
                Qt.callLater(page.loadOlder)
        }
        // The view moves by itself when rows go or all change: not the technician's doing.
        onModelAboutToBeReset: page.positioning = true
        onModelReset: Qt.callLater(page.settle)
        onRowsAboutToBeRemoved: page.positioning = true
        onRowsRemoved: Qt.callLater(page.settle)
    }

    // The clipboard as Qt Quick reaches it: a text edit that copies.
    TextEdit {
        id: clipboardHelper
        objectName: "clipboardHelper"
        visible: false
    }

    Shortcut {
        sequence: "Ctrl+F"
        enabled: page.visible
        onActivated: {
            searchField.forceActiveFocus()
            searchField.selectAll()
        }
    }
    Shortcut {
        sequence: "Ctrl+C"
        enabled: page.visible && logModel.selectedCount > 0
        onActivated: page.copySelection()
    }
    Shortcut {
        sequence: "Ctrl+A"
        enabled: page.visible
        onActivated: logModel.selectAll()
    }
    Shortcut {
        sequence: "F3"
        enabled: page.visible
        onActivated: page.find(true)
    }
    Shortcut {
        sequence: "Shift+F3"
        enabled: page.visible
        onActivated: page.find(false)
    }
    Shortcut {
        sequence: "Ctrl+End"
        enabled: page.visible
        onActivated: page.follow()
    }
    Shortcut {
        sequence: "Ctrl+Home"
        enabled: page.visible
        onActivated: page.showStart()
    }

    // The file dialogs are made when first wanted: each is a window of its own.
    property var saveDialog: null
    property var openDialog: null

    // "cco-ser.log" gives "cco-ser-linhas.txt".
    function suggestedSaveName() {
        var name = path.substring(path.lastIndexOf("/") + 1)
        var dot = name.lastIndexOf(".")
        return (dot > 0 ? name.substring(0, dot) : (name !== "" ? name : "log")) + "-linhas.txt"
    }

    function saveSelectionTo(file) {
        var problem = TextExporter.targetProblem(file)
        if (problem === "" && !logModel.saveSelection(file))
            problem = "Não foi possível salvar: " + logModel.lastError()
        if (problem !== "") {
            saveMessage = ""
            errorMessage = problem
            return false
        }
        TextExporter.remember(file)
        saveMessage = "Salvo em " + TextExporter.localPath(file)
        return true
    }

    function chooseSaveFile() {
        if (!saveDialog)
            saveDialog = saveDialogComponent.createObject(page)
        saveDialog.openWith(suggestedSaveName())
    }
    function chooseOpenFile() {
        if (!openDialog)
            openDialog = openDialogComponent.createObject(page)
        openDialog.open()
    }

    Component {
        id: saveDialogComponent
        SaveFileDialog {
            objectName: "saveDialog"
            title: "Salvar as linhas selecionadas"
            nameFilters: ["Texto (*.txt *.log)", "Todos os arquivos (*)"]
            onChosen: page.saveSelectionTo(file)
        }
    }
    Component {
        id: openDialogComponent
        Platform.FileDialog {
            objectName: "openDialog"
            title: "Abrir outro arquivo de log"
            fileMode: Platform.FileDialog.OpenFile
            folder: "file:///var/log"
            nameFilters: ["Logs (*.log *.txt)", "Todos os arquivos (*)"]
            onAccepted: page.openFile(logModel.localFile(file))
        }
    }

    // The tools: filter, copy, save, open; search below them.
    Rectangle {
        id: tools
        objectName: "tools"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: toolColumn.height + 8
        color: Theme.panel

        Column {
            id: toolColumn
            x: 6
            y: 4
            width: parent.width - 12
            spacing: 4

            // Flows onto a second line in a narrow window.
            Flow {
                width: parent.width
                spacing: 6
                Label {
                    text: "Filtro:"
                    width: 52
                    height: filterField.height
                    verticalAlignment: Text.AlignVCenter
                }
                TextField {
                    id: filterField
                    objectName: "filterField"
                    width: 260
                    selectByMouse: true
                    placeholderText: "Mostrar só linhas com…"
                    Accessible.name: "Filtro"
                    onTextChanged: logModel.filterText = text
                }
                CheckBox {
                    id: problemsCheck
                    objectName: "problemsCheck"
                    text: "Só erros e avisos"
                    Accessible.name: text
                    onCheckedChanged: logModel.problemsOnly = checked
                }
                Item { width: 12; height: 1 }
                KeyButton {
                    objectName: "copyButton"
                    text: "Copiar"
                    readonly property string tooltip: "Copia as linhas selecionadas (Ctrl+C)"
                    ToolTip.text: tooltip
                    ToolTip.visible: hovered
                    Accessible.description: tooltip
                    enabled: logModel.selectedCount > 0
                    onClicked: page.copySelection()
                }
                KeyButton {
                    objectName: "saveButton"
                    text: "Salvar…"
                    readonly property string tooltip: "Salva as linhas selecionadas num arquivo"
                    ToolTip.text: tooltip
                    ToolTip.visible: hovered
                    Accessible.description: tooltip
                    enabled: logModel.selectedCount > 0
                    onClicked: page.chooseSaveFile()
                }
                KeyButton {
                    objectName: "openButton"
                    text: "Abrir…"
                    readonly property string tooltip: "Mostra outro arquivo nesta página até o programa fechar"
                    ToolTip.text: tooltip
                    ToolTip.visible: hovered
                    Accessible.description: tooltip
                    onClicked: page.chooseOpenFile()
                }
                Label {
                    objectName: "saveMessage"
                    height: filterField.height
                    verticalAlignment: Text.AlignVCenter
                    visible: text !== ""
                    text: page.saveMessage
                    color: Theme.note
                    Accessible.role: Accessible.StatusBar
                    Accessible.name: text
                }
            }

            Flow {
                width: parent.width
                spacing: 6
                Label {
                    text: "Buscar:"
                    width: 52
                    height: searchField.height
                    verticalAlignment: Text.AlignVCenter
                }
                TextField {
                    id: searchField
                    objectName: "searchField"
                    width: 260
                    selectByMouse: true
                    Accessible.name: "Buscar"
                    placeholderText: "Ctrl+F; Enter busca a próxima"
                    onTextChanged: logModel.searchText = text
                    onAccepted: page.find(true)
                    Keys.onPressed: (event) => {
                        if (event.key === Qt.Key_Escape) {
                            logModel.cancelSearch()
                            event.accepted = true
                        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                   && (event.modifiers & Qt.ShiftModifier)) {
                            page.find(false)
                            event.accepted = true
                        }
                    }
                }
                KeyButton {
                    objectName: "previousButton"
                    text: "▲ Anterior"
                    readonly property string tooltip: "Busca para cima, em direção ao início do arquivo (Shift+Enter)"
                    ToolTip.text: tooltip
                    ToolTip.visible: hovered
                    Accessible.name: "Anterior"
                    Accessible.description: tooltip
                    enabled: searchField.text !== ""
                    onClicked: page.find(false)
                }
                KeyButton {
                    objectName: "nextButton"
                    text: "▼ Próxima"
                    readonly property string tooltip: "Busca para baixo, em direção ao fim do arquivo (Enter)"
                    ToolTip.text: tooltip
                    ToolTip.visible: hovered
                    Accessible.name: "Próxima"
                    Accessible.description: tooltip
                    enabled: searchField.text !== ""
                    onClicked: page.find(true)
                }
                ProgressBar {
                    objectName: "searchProgress"
                    visible: logModel.searching
                    width: 120
                    from: 0
                    to: 1
                    value: logModel.searchProgress
                    Accessible.name: "Progresso da busca"
                }
                KeyButton {
                    objectName: "cancelSearchButton"
                    text: "Cancelar"
                    visible: logModel.searching
                    onClicked: logModel.cancelSearch()
                }
                Label {
                    objectName: "searchMessage"
                    height: searchField.height
                    verticalAlignment: Text.AlignVCenter
                    text: logModel.searchMessage
                    color: Theme.note
                    Accessible.role: Accessible.StatusBar
                    Accessible.name: text
                }
            }
        }
    }

    ScrollView {
        id: scrollView
        objectName: "scrollView"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: tools.bottom
        anchors.bottom: statusBar.top

        // A dark bar 6 px wide, no groove.
        ScrollBar.vertical: ScrollBar {
            objectName: "logScrollBar"
            parent: scrollView
            x: scrollView.width - width
            y: scrollView.topPadding
            height: scrollView.availableHeight
            policy: ScrollBar.AlwaysOn
            contentItem: Item {
                implicitWidth: 14
                implicitHeight: 26
                Rectangle {
                    color: Theme.scrollHandle
                    anchors.fill: parent
                    anchors.topMargin: 6
                    anchors.bottomMargin: 6
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                }
            }
            background: Item {
                implicitWidth: 14
                implicitHeight: 26
            }
        }

        ListView {
            id: listLog
            objectName: "listLog"
            model: logModel
            interactive: true
            activeFocusOnTab: true
            Accessible.name: "Linhas do log"
            Accessible.role: Accessible.List
            headerPositioning: ListView.OverlayHeader
            focus: true

            header: Rectangle {
                objectName: "logHeader"
                width: listLog.width
                height: textLog.visible ? 20 + textLog.height : 20
                color: Theme.content
                z: 2

                Text {
                    objectName: "textPath"
                    width: parent.width
                    height: 20
                    text: page.path
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                }
                // Not only in the console: the technician sees why the list stays empty.
                Text {
                    id: textLog
                    objectName: "textLog"
                    y: 20
                    width: parent.width
                    visible: text.length > 0
                    text: page.errorMessage
                    color: Theme.failure
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            delegate: Rectangle {
                objectName: "logDelegate"
                width: listLog.width
                height: rowText.height
                z: -1
                color: model.current ? Theme.matchLine : model.selected ? Theme.selectedLine : "transparent"

                Text {
                    id: rowText
                    objectName: "logRow"
                    x: 4
                    width: listLog.width - 20
                    text: model.shown
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: (mouse) => {
                        listLog.forceActiveFocus()
                        var mode = (mouse.modifiers & Qt.ShiftModifier) ? LogModel.SelectRange
                                 : (mouse.modifiers & Qt.ControlModifier) ? LogModel.SelectToggle
                                 : LogModel.SelectOnly
                        logModel.select(index, mode)
                    }
                }
            }

            onContentYChanged: {
                if (page.positioning || count === 0)
                    return
                // The technician scrolled: away from the newest line pauses,
                // back down to it follows again.
                if (!atYEnd && logModel.following)
                    logModel.following = false
                else if (atYEnd && !logModel.following && logModel.atEnd)
                    page.follow()
                Qt.callLater(page.loadOlder)
                Qt.callLater(page.loadNewer)
            }
        }
    }

    // Following or paused, with the count of lines that arrived meanwhile.
    Rectangle {
        id: statusBar
        objectName: "statusBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.max(32, followButton.implicitHeight + 4)
        color: logModel.following ? Theme.panel : Theme.pausedPanel

        Label {
            objectName: "followState"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: !fileIO.opened ? "Aguardando o arquivo"
                : logModel.following ? "Seguindo o arquivo"
                : logModel.newLines === 1 ? "Pausado: 1 linha nova"
                : logModel.newLines > 1 ? "Pausado: " + logModel.newLines + " linhas novas"
                : "Pausado"
        }
        Label {
            objectName: "windowState"
            anchors.centerIn: parent
            color: Theme.faintText
            text: (logModel.selectedCount > 0 ? logModel.selectedCount + " selecionada(s) · " : "")
                  + (logModel.atStart ? "início do arquivo carregado" : "role para cima para ver linhas anteriores")
        }
        KeyButton {
            objectName: "startButton"
            anchors.right: followButton.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: "▲ Início"
            readonly property string tooltip: "Vai à primeira linha do arquivo (Ctrl+Home)"
            ToolTip.text: tooltip
            ToolTip.visible: hovered
            Accessible.name: "Início"
            Accessible.description: tooltip
            onClicked: page.showStart()
        }
        KeyButton {
            id: followButton
            objectName: "followButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: logModel.following ? "Pausar" : "Seguir ▼"
            readonly property string tooltip: logModel.following ? "Para de acompanhar as linhas novas" : "Volta à linha mais nova (Ctrl+End)"
            ToolTip.text: tooltip
            ToolTip.visible: hovered
            Accessible.name: logModel.following ? "Pausar" : "Seguir"
            Accessible.description: tooltip
            onClicked: {
                if (logModel.following)
                    logModel.following = false
                else
                    page.follow()
            }
        }
    }

    Component.onCompleted: {
        path = logFile
        console.log(path)
        fileIO.read()
    }
}
