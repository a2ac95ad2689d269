import QtQuick 2.15
import QtQuick.Controls 2.15

// The tool bar's options. In a file of its own and made on its first use:
// the style's menu files would otherwise be loaded before every first frame.
Menu {
    objectName: "optionsMenu"
    property var mainWindow: null

    MenuItem {
        objectName: "settingsMenuItem"
        text: "Configurações"
        onTriggered: mainWindow.openSettings()
    }
    MenuItem {
        objectName: "aboutMenuItem"
        text: "Sobre"
        onTriggered: mainWindow.openAbout()
    }
}
