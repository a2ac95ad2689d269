import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Dialogs 1.2
import FileIO 1.0
import LogView 1.0

// One log page: the end of a log file, one row per line, following what the
// driver appends; history above on demand, search, filter, pause, copy.
// LogComunicadorPage and LogOrvHttpsPage differ only in logFile and pathKey.
Item {
    id: page

    // The file this page shows. Set by each page; a test hands another one to
    // createObject(), which is in place before Component.onCompleted reads it.
    property string logFile: ""
    // The g_logPaths property that keeps the file "Abrir…" chose for the session.
    property string pathKey: ""
    // The shown path; empty until the page has been built.
    property string path: ""
    // The reader's last failure, shown under the path.
    property string errorMessage: ""

    // True while the page itself moves the view, so that only the
    // technician's own scrolling pauses following.
    property bool positioning: false

    readonly property int headerHeight: listLog.headerItem ? listLog.headerItem.height : 0

    function openFile(file) {
        path = file
        if (pathKey !== "" && typeof g_logPaths !== "undefined")
            g_logPaths[pathKey] = file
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

        onReadCompleted: console.log("size", arrayLog.length)
        // A batch, not a JSON object a line: a burst of megabytes stays cheap.
        onLinesAppended: page.errorMessage = ""
        onOpenedChanged: if (opened) page.errorMessage = ""
        onError: {
            console.log(msg)
            page.errorMessage = msg
        }
    }

    LogModel {
        id: logModel
        objectName: "logModel"
        reader: fileIO

        onMatchFound: page.showRow(row)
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

    function chooseSaveFile() {
        if (!saveDialog)
            saveDialog = saveDialogComponent.createObject(page)
        saveDialog.open()
    }
    function chooseOpenFile() {
        if (!openDialog)
            openDialog = openDialogComponent.createObject(page)
        openDialog.open()
    }

    Component {
        id: saveDialogComponent
        FileDialog {
            objectName: "saveDialog"
            title: "Salvar as linhas selecionadas"
            selectExisting: false
            nameFilters: ["Texto (*.txt *.log)", "Todos os arquivos (*)"]
            onAccepted: {
                if (!logModel.saveSelection(fileUrl))
                    page.errorMessage = "Não foi possível salvar: " + logModel.lastError()
            }
        }
    }
    Component {
        id: openDialogComponent
        FileDialog {
            objectName: "openDialog"
            title: "Abrir outro arquivo de log"
            selectExisting: true
            nameFilters: ["Logs (*.log *.txt)", "Todos os arquivos (*)"]
            onAccepted: page.openFile(logModel.localFile(fileUrl))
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
        color: "#EDE3D0"

        Column {
            id: toolColumn
            x: 6
            y: 4
            width: parent.width - 12
            spacing: 4

            Row {
                spacing: 6
                height: 28
                Label {
                    text: "Filtro:"
                    width: 52
                    anchors.verticalCenter: parent.verticalCenter
                }
                TextField {
                    id: filterField
                    objectName: "filterField"
                    width: 260
                    anchors.verticalCenter: parent.verticalCenter
                    placeholderText: "Mostrar só linhas com…"
                    onTextChanged: logModel.filterText = text
                }
                CheckBox {
                    id: problemsCheck
                    objectName: "problemsCheck"
                    text: "Só erros e avisos"
                    anchors.verticalCenter: parent.verticalCenter
                    onCheckedChanged: logModel.problemsOnly = checked
                }
                Item { width: 12; height: 1 }
                Button {
                    objectName: "copyButton"
                    text: "Copiar"
                    tooltip: "Copia as linhas selecionadas (Ctrl+C)"
                    enabled: logModel.selectedCount > 0
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: page.copySelection()
                }
                Button {
                    objectName: "saveButton"
                    text: "Salvar…"
                    tooltip: "Salva as linhas selecionadas num arquivo"
                    enabled: logModel.selectedCount > 0
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: page.chooseSaveFile()
                }
                Button {
                    objectName: "openButton"
                    text: "Abrir…"
                    tooltip: "Mostra outro arquivo nesta página até o programa fechar"
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: page.chooseOpenFile()
                }
            }

            Row {
                spacing: 6
                height: 28
                Label {
                    text: "Buscar:"
                    width: 52
                    anchors.verticalCenter: parent.verticalCenter
                }
                TextField {
                    id: searchField
                    objectName: "searchField"
                    width: 260
                    anchors.verticalCenter: parent.verticalCenter
                    placeholderText: "Ctrl+F; Enter busca a próxima"
                    onTextChanged: logModel.searchText = text
                    onAccepted: page.find(true)
                    Keys.onPressed: {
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
                Button {
                    objectName: "previousButton"
                    text: "▲ Anterior"
                    tooltip: "Busca para cima, em direção ao início do arquivo (Shift+Enter)"
                    enabled: searchField.text !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: page.find(false)
                }
                Button {
                    objectName: "nextButton"
                    text: "▼ Próxima"
                    tooltip: "Busca para baixo, em direção ao fim do arquivo (Enter)"
                    enabled: searchField.text !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: page.find(true)
                }
                ProgressBar {
                    objectName: "searchProgress"
                    visible: logModel.searching
                    width: 120
                    minimumValue: 0
                    maximumValue: 1
                    value: logModel.searchProgress
                    anchors.verticalCenter: parent.verticalCenter
                }
                Button {
                    objectName: "cancelSearchButton"
                    text: "Cancelar"
                    visible: logModel.searching
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: logModel.cancelSearch()
                }
                Label {
                    objectName: "searchMessage"
                    text: logModel.searchMessage
                    color: "#5D4037"
                    anchors.verticalCenter: parent.verticalCenter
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
        flickableItem.interactive: true
        verticalScrollBarPolicy: Qt.ScrollBarAlwaysOn

        style: ScrollViewStyle {
            transientScrollBars: true
            handle: Item {
                implicitWidth: 14
                implicitHeight: 26
                Rectangle {
                    color: "#424246"
                    anchors.fill: parent
                    anchors.topMargin: 6
                    anchors.bottomMargin: 6
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                }
            }
            scrollBarBackground: Item {
                implicitWidth: 14
                implicitHeight: 26
            }
        }

        ListView {
            id: listLog
            objectName: "listLog"
            anchors.fill: parent
            model: logModel
            headerPositioning: ListView.OverlayHeader
            focus: true

            header: Rectangle {
                objectName: "logHeader"
                width: listLog.width
                height: textLog.visible ? 20 + textLog.height : 20
                color: "#F7EFE0"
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
                    color: "#B00020"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            delegate: Rectangle {
                objectName: "logDelegate"
                width: listLog.width
                height: rowText.height
                z: -1
                color: model.current ? "#FFF59D" : model.selected ? "#BBDEFB" : "transparent"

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
                    onClicked: {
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
        height: 32
        color: logModel.following ? "#EDE3D0" : "#FFE0B2"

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
            color: "#6D6D6D"
            text: (logModel.selectedCount > 0 ? logModel.selectedCount + " selecionada(s) · " : "")
                  + (logModel.atStart ? "início do arquivo carregado" : "role para cima para ver linhas anteriores")
        }
        Button {
            objectName: "startButton"
            anchors.right: followButton.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: "▲ Início"
            tooltip: "Vai à primeira linha do arquivo (Ctrl+Home)"
            onClicked: page.showStart()
        }
        Button {
            id: followButton
            objectName: "followButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: logModel.following ? "Pausar" : "Seguir ▼"
            tooltip: logModel.following ? "Para de acompanhar as linhas novas" : "Volta à linha mais nova (Ctrl+End)"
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
