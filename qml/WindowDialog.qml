import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import OrvTools 1.0

// A dialog that stays inside the window it belongs to: centred, never
// wider or higher than the window less a margin; what does not fit scrolls.
Dialog {
    id: dialog
    // The width it asks for; the window may give less.
    property real preferredWidth: 400
    // The height it asks for; 0 follows its content.
    property real preferredHeight: 0
    // Until the window has been laid out its overlay has no size yet.
    readonly property real roomWidth: parent && parent.width > 0 ? parent.width - 2 * Theme.dialogMargin : preferredWidth
    readonly property real roomHeight: parent && parent.height > 0 ? parent.height - 2 * Theme.dialogMargin : 600

    // Centred in the item it is declared in (a page, or the window's overlay
    // for the window's own dialogs), which lies inside the window.
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    width: Math.max(0, Math.min(preferredWidth, roomWidth))
    height: Math.max(0, Math.min(preferredHeight > 0 ? preferredHeight : implicitHeight, roomHeight))
    // The keyboard goes back where it was when the dialog closes.
    property Item focusBefore: null
    onAboutToShow: focusBefore = parent ? parent.Window.activeFocusItem : null
    onClosed: {
        if (focusBefore && focusBefore.visible)
            focusBefore.forceActiveFocus()
        focusBefore = null
    }

    // The standard buttons as buttons that Enter presses too.
    footer: DialogButtonBox {
        objectName: "dialogButtons"
        visible: count > 0
        delegate: KeyButton { }
    }
}
