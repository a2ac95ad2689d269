import QtQuick 2.15
import OrvTools 1.0

// A frame round a control that the keyboard reached: drawn over its edge
// while it has the focus from Tab, arrows or a shortcut.
Rectangle {
    objectName: "focusFrame"
    property Item control: parent
    anchors.fill: parent
    anchors.margins: 1
    color: "transparent"
    radius: 3
    border.color: Theme.focusFrame
    border.width: Theme.focusFrameWidth
    visible: control && (control.visualFocus !== undefined ? control.visualFocus : control.activeFocus)
}
