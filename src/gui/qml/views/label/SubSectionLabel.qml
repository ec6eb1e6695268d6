import QtQuick 2.15
import QtQuick.Controls 2.15

// A bold heading, 14 pixels.
Label {
    font.bold: true
    font.pixelSize: 14
    leftPadding: 10
    bottomPadding: 10
}
