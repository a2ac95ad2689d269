import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import OrvTools 1.0

// One entry of the page list: a title and an arrow, 88 px high. Drawn
// whole here, so the template alone: no style file to load.
T.ItemDelegate {
    id: root
    width: ListView.view ? ListView.view.width : (parent ? parent.width : 0)
    height: Theme.rowHeight
    padding: 0
    // Reached with the list's arrows, not with Tab.
    focusPolicy: Qt.NoFocus
    highlighted: ListView.isCurrentItem
    Accessible.name: text
    Accessible.role: Accessible.ListItem

    readonly property bool keyboardCurrent: highlighted && ListView.view !== null && ListView.view.activeFocus

    background: Item {
        Rectangle {
            objectName: "highlight"
            anchors.fill: parent
            color: Theme.rowPressed
            visible: root.pressed
        }
        // The keyboard's row: tinted and framed while the list has the focus.
        Rectangle {
            objectName: "currentRow"
            anchors.fill: parent
            color: Theme.currentRow
            border.color: Theme.focusFrame
            border.width: Theme.focusFrameWidth
            visible: root.keyboardCurrent
        }
    }

    contentItem: Item {
        Text {
            id: textitem
            objectName: "label"
            text: root.text
            font.pixelSize: Theme.rowTextSize
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 30
            anchors.right: arrow.left
            elide: Text.ElideRight
        }

        Rectangle {
            objectName: "separator"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 15
            height: 1
            color: Theme.separator
        }

        Image {
            id: arrow
            objectName: "arrow"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height
            source: "qrc:/images/next.png"
            fillMode: Image.PreserveAspectFit
        }
    }
}
