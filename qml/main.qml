import QtQuick 2.5
import QtQuick.Controls 1.4

ApplicationWindow {
    width: 1024
    height: 800
    visible: true
}
