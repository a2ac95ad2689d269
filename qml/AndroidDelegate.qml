import QtQuick 2.5

Item {
    property alias text: label.text
    signal clicked
    Text { id: label }
}
