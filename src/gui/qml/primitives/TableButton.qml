import QtQuick 2.15
import QtQuick.Controls 2.15

// A square icon button.
Button {
    width: height
    implicitWidth: implicitHeight
    flat: true
    icon.width: 20
    icon.height: 20
}
