import QtQuick 2.5

LogPage {
    logFile: g_logPaths.httpsService
    pathKey: "httpsService"
}
