import QtQuick 2.15
import QtQuick.Controls 2.15

// A push button that Enter presses as well as Space and the mouse.
Button {
    id: control
    Accessible.name: text
    Accessible.role: Accessible.Button
    Keys.onReturnPressed: (event) => pressByKey(event)
    Keys.onEnterPressed: (event) => pressByKey(event)

    function pressByKey(event) {
        event.accepted = true
        if (control.enabled)
            control.clicked()
    }
}
