import QtQuick 2.5
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import FileIO 1.0

// One log page: the end of a log file, one row per line, following what the
// driver appends. LogComunicadorPage and LogOrvHttpsPage differ only in logFile.
Item {
    id: page

    // The file this page shows. Set by each page; a test hands another one to
    // createObject(), which is in place before Component.onCompleted reads it.
    property string logFile: ""
    // The shown path; empty until the page has been built.
    property string path: ""
    // The reader's last failure, shown under the path.
    property string errorMessage: ""

    FileIO {
        id: fileIO
        objectName: "fileIO"
        source: page.path

        onReadCompleted: {
            console.log("size", arrayLog.length)
            for (var i = 0; i < arrayLog.length; ++i)
                logModel.append(arrayLog[i])
        }
        onFileContentChanged: {
            // Lines arriving mean the file is being read again after all.
            page.errorMessage = ""
            logModel.append(fileContent)
        }
        onError: {
            console.log(msg)
            page.errorMessage = msg
        }
    }

    ListModel {
        id: logModel
    }

    ScrollView {
        id: scrollView
        objectName: "scrollView"
        width: page.width
        height: page.height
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

            header: Rectangle {
                objectName: "logHeader"
                width: listLog.width
                height: textLog.visible ? 20 + textLog.height : 20
                color: "#F7EFE0"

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

            delegate: Text {
                objectName: "logRow"
                width: listLog.width - 20
                text: model.log
                wrapMode: Text.Wrap
                z: -1
            }

            onCountChanged: {
                currentIndex = count - 1
                // A current index set before the first layout does not scroll the view by itself.
                Qt.callLater(showNewest)
            }
            function showNewest() {
                if (count > 0)
                    positionViewAtIndex(count - 1, ListView.Contain)
            }
        }
    }

    Component.onCompleted: {
        path = logFile
        console.log(path)
        fileIO.read()
    }
}
