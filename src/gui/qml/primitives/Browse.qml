import QtQuick 2.15
import QtQuick.Dialogs 1.3

// The one file chooser the bundle uses; starts in the user's home folder.
FileDialog {
    id: browse
    signal success(var fileUrls)
    folder: shortcuts.home
    selectMultiple: false
}
