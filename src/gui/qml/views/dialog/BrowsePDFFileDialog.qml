import QtQuick 2.15
import "../../primitives"

// "Please choose a PDF file"; on accept the caller reads fileUrls.
Browse {
    title: "Please choose a PDF file"
    nameFilters: ["PDF files (*.pdf)", "All files (*)"]
}
