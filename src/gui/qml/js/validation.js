// Validation and error boxes for the save flow. The box is the entry file's shared error box
// (`errorWindowsInstance`, reached by name from the window that imports this file).

function errorBox() {
    return typeof errorWindowsInstance !== "undefined" ? errorWindowsInstance : null;
}

function showBox(text, detail) {
    var box = errorBox();
    if (!box) {
        console.log("Error:", text, detail ? detail : "");
        return;
    }
    box.text = text;
    box.detailedText = detail ? detail : "";
    box.open();
}

function validate(record) {
    var message = record.getValidationMessage();
    if (message === "" || message === undefined || message === null)
        return true;
    var box = errorBox();
    if (box)
        box.title = "Error";
    showBox(message, "");
    return false;
}

function showInternalError(text, detail) {
    var box = errorBox();
    if (box)
        box.title = "Error";
    showBox(text, detail);
}

function showValidationError(text, detail) {
    var box = errorBox();
    if (box)
        box.title = "Invalid Operation";
    showBox(text, detail);
}
