import QtQuick 2.15
import QtQuick.Controls 2.15

// The other peer of the start-up figure: the least a Qt Quick Controls 2 program shows.
ApplicationWindow {
    width: 1024
    height: 800
    visible: true
}
