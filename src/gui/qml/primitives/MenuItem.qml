import QtQuick.Controls 1.4 as C1

C1.MenuItem {}
