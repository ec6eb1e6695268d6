import QtQuick 2.15
import "../../primitives"

// "Please choose output excel file location"; on accept the caller reads fileUrls.
Browse {
    title: "Please choose output excel file location"
    selectExisting: false
}
