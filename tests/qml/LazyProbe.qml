import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    signal picked(var value)
    width: 100
    height: 60
}
