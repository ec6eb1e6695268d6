import QtQuick 2.15
import "../../primitives"

// "Please choose an image for your logo"; on accept the caller reads fileUrls.
Browse {
    title: "Please choose an image for your logo"
    nameFilters: ["Image files (*.png *.jpg)", "All files (*)"]
}
