import QtQuick 2.15
import "../../primitives"

// "Please choose a document"; on accept emits success(fileUrls).
Browse {
    title: "Please choose a document"
    nameFilters: ["All files (*)"]
    onAccepted: success(fileUrls)
}
