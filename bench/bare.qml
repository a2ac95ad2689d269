import QtQuick 2.5
import QtQuick.Controls 1.4

// The peer of the start-up figure: the least a Qt Quick Controls 1 program shows.
ApplicationWindow {
    width: 1024
    height: 800
    visible: true
}
