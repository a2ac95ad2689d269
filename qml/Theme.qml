pragma Singleton
import QtQuick 2.15

// The window's colours and sizes, in one place.
QtObject {
    // The main window and its tool bar.
    readonly property int windowWidth: 1024
    readonly property int windowHeight: 800
    readonly property color toolBar: "#0C903F"
    readonly property int toolBarHeight: 70
    readonly property color toolBarText: "white"
    readonly property int titleSize: 42
    readonly property color content: "#F7EFE0"
    // Bars and panels drawn on the content.
    readonly property color panel: "#EDE3D0"
    readonly property color pausedPanel: "#FFE0B2"

    // The page list.
    readonly property int rowHeight: 88
    readonly property int rowTextSize: 32
    readonly property color rowPressed: "#11ffffff"
    readonly property color separator: "#424246"
    readonly property color currentRow: "#1F0C903F"

    // The keyboard's place: drawn round whatever has the focus.
    readonly property color focusFrame: "#1565C0"
    readonly property int focusFrameWidth: 2

    // Verdicts: text, then the tint behind a banner of that level.
    readonly property color ok: "#0C903F"
    readonly property color warning: "#9A5B00"
    readonly property color failure: "#B00020"
    readonly property color okTint: "#E6F3EA"
    readonly property color warningTint: "#FFF2D6"
    readonly property color failureTint: "#FBE3E6"
    readonly property color neutralTint: "#EEEEEE"
    readonly property color neutral: "#888888"

    // Text below the main one: labels, figures, what is still to come.
    readonly property color text: "black"
    readonly property color secondaryText: "#505050"
    readonly property color faintText: "#707070"
    readonly property color absentText: "#808080"
    readonly property color note: "#5D4037"

    // Lists of results and log lines.
    readonly property color chosenLine: "#D6E4F5"
    readonly property color evenLine: "#FFFFFF"
    readonly property color oddLine: "#F4F4F4"
    readonly property color matchLine: "#FFF59D"
    readonly property color selectedLine: "#BBDEFB"
    readonly property color scrollHandle: "#424246"

    readonly property int textSize: 12
    readonly property int smallTextSize: 11
    readonly property int tinyTextSize: 10
    readonly property int headlineSize: 14
    readonly property int aboutTextSize: 16

    // Room a dialog keeps from the window's edges.
    readonly property int dialogMargin: 12
}
