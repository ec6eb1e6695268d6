import QtQuick 2.15
import "../../primitives"

// "Please choose an excel file containing RFQ"; on accept emits success(fileUrls).
Browse {
    title: "Please choose an excel file containing RFQ"
    nameFilters: ["Excel files (*.xls *.xlsx)", "All files (*)"]
    onAccepted: success(fileUrls)
}
