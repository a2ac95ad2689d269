#!/bin/sh
# Fails when a program that must run without a display links Qt's GUI,
# QML or Quick libraries: the command-line tool and the simulator are used
# over SSH and on servers that have none of them installed.
status=0
for program in "$@"; do
    if ! out=$(ldd "$program" 2>&1); then
        echo "FAIL: ldd $program: $out"
        status=1
        continue
    fi
    bad=$(printf '%s\n' "$out" | grep -oE 'libQt5(Gui|Qml|QmlModels|Quick|Widgets)[^ ]*' | sort -u)
    if [ -n "$bad" ]; then
        echo "FAIL: $(basename "$program") links $(echo $bad)"
        status=1
    else
        echo "PASS: $(basename "$program") links no Qt GUI, QML or Quick library"
    fi
done
exit $status
