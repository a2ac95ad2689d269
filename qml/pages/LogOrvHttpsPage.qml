import QtQuick 2.5

LogPage {
    logFile: "/var/log/orvhttps.log"
}
