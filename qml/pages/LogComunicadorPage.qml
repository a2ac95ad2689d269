import QtQuick 2.15
import OrvTools 1.0

LogPage {
    logFile: LogPaths.communicator
    pathKey: "communicator"
}
