import QtQuick 2.5

Item {
    id: root
    width: parent ? parent.width : 0
    height: 88

    property alias text: textitem.text
    signal clicked

    Rectangle {
        objectName: "highlight"
        anchors.fill: parent
        color: "#11ffffff"
        visible: mouse.pressed
    }

    Text {
        id: textitem
        objectName: "label"
        font.pixelSize: 32
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: 30
    }

    Rectangle {
        objectName: "separator"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 15
        height: 1
        color: "#424246"
    }

    Image {
        objectName: "arrow"
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height
        source: "qrc:/images/next.png"
        fillMode: Image.PreserveAspectFit
    }

    MouseArea {
        id: mouse
        objectName: "mouse"
        anchors.fill: parent
        onClicked: root.clicked()
    }
}
