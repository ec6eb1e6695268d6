import QtQuick 2.15
import QtQuick.Window 2.15

// One cell of a record table (Table), made by the table view for each column of each row it
// shows. It is light: it draws the value in its column's look (CellColumn: a text, a framed field,
// a drop-down's face, an icon) and makes the column's delegate, the control, only while the user
// works in it: when it takes the focus (Tab, or a caller's forceActiveFocus), is clicked, or a text
// cell is right-clicked. Keys typed go to the control from its first one. The control is let go
// once the focus has left it and it is not in use (its menu or list open, a refused text it keeps
// to be corrected: `keepsEditing`); while its window is inactive it stays. A column without a look
// has its delegate loaded in every cell, as the table view loads it.
// The delegate reads `model` and `styleData` as in the table view's own cells (Table's cellLoader).
// What callers and tests read of a cell is answered whether or not its control is made: `text`,
// `displayText`, `count`, `readOnly`, `refusedMessage`, `messageShown`, `menu`, `rowIndex`;
// `selectAll()`, and for Undo `text` with `commitText()` and `updateIndex()`: the editors record
// their cell as what Undo sets back.
// A table makes a cell for each column of each row it shows: what is the same for a column is set
// once when the cell is made for it (setUp), and only what follows the row is bound.
FocusScope {
    id: cell
    // Set by the table view (its row item and column) and by the table.
    property Item __rowItem: null
    property var __column: null
    property var table: null

    width: __column ? __column.width : 0
    height: parent ? parent.height : 0
    visible: __column ? __column.visible : false

    readonly property var model: __rowItem ? __rowItem.itemModel : undefined
    readonly property int row: __rowItem ? __rowItem.rowIndex : -1
    readonly property alias rowIndex: cell.row
    // The row's record (a model of records gives it as `display`), or null.
    readonly property var record: {
        var display = model ? model.display : null;
        return display && typeof display === "object" ? display : null;
    }
    // The column's look (set up with the column; CellColumn) and its text.
    readonly property string lookName: lookOf()
    readonly property string shownText: lookName === "" || lookName === "icon" ? ""
                                        : __column.textOf ? __column.textOf(cell) : valueText()
    // Set up with the column.
    property string role: ""
    property bool editable: false
    // The cell draws its text as a text field does (the I-beam, the row's bold highlight).
    property bool fieldLike: false
    property bool readOnly: false
    property int count: 0

    // The item drawing the look, and the loader holding the delegate while it is made.
    property Item face: null
    property Item loader: null
    property Item control: null

    // Follow the control while it is made.
    property string text: shownText
    readonly property alias displayText: cell.text
    property string refusedMessage: ""
    property bool messageShown: false
    property var menu: null

    signal clicked()
    signal activated(int index)
    signal accepted(var value)
    onClicked: if (__column && __column.cellClicked) __column.cellClicked(cell)
    onActivated: if (__column && __column.cellActivated) __column.cellActivated(cell, index)
    onAccepted: if (__column && __column.cellAccepted) __column.cellAccepted(cell, value)

    onActiveFocusChanged: if (activeFocus && editable && !loader) edit()

    // The cell's column index in the row (the table view's `index`).
    function columnIndex() {
        return typeof index !== "undefined" ? index : -1;
    }
    function lookOf() {
        if (!__column || !table)
            return "";
        var look = __column.look !== undefined ? __column.look : "";
        if (look !== "")
            return look;
        return __column.delegate || table.ownItemDelegate ? "" : "text";
    }
    // The table view's value of the role for this row, as its own cells show it.
    function cellValue() {
        var m = model, d = __rowItem ? __rowItem.itemModelData : undefined;
        return m && m.hasOwnProperty(role) ? m[role] : d && d.hasOwnProperty(role) ? d[role] : d != undefined ? d : "";
    }
    function valueText() {
        var v = cellValue();
        return v === undefined || v === null ? "" : String(v);
    }

    // Made for a column, a look and (a loaded cell) a delegate; made again when one changes.
    property var madeFor: null
    onLookNameChanged: setUp()
    on__ColumnChanged: setUp()
    function setUp() {
        // Read afresh: the bindings on the column may not have followed it yet.
        var look = lookOf();
        var c = __column;
        var delegate = look === "" && c && table ? (c.delegate ? c.delegate : table.itemDelegate) : null;
        if (madeFor && madeFor.column === c && madeFor.look === look && madeFor.delegate === delegate)
            return;
        madeFor = {"column": c, "look": look, "delegate": delegate};
        if (loader)
            release();
        if (face) {
            face.destroy();
            face = null;
        }
        if (!c || !table)
            return;
        role = c.role;
        objectName = c.cellName ? c.cellName : "";
        editable = look !== "" && look !== "text" && look !== "icon" && !!c.delegate;
        fieldLike = look === "field" || look === "choice";
        activeFocusOnTab = editable || look === "icon";
        if (c.enabledOf)
            enabled = Qt.binding(function () { return !cell.__column || cell.__column.enabledOf(cell) !== false; });
        if (editable)
            readOnly = Qt.binding(function () {
                return (cell.table && cell.table.readOnly === true) || (cell.__column && cell.__column.readOnly === true);
            });
        if (look === "choice" || look === "list")
            count = Qt.binding(function () { return cell.__column ? cell.__column.choiceCount : 0; });
        if (look === "") {
            loadDelegate(delegate);
            return;
        }
        var made = table.cellLooks[look];
        if (made)
            face = made.createObject(cell, {"cell": cell});
    }
    function loadDelegate(component) {
        loader = table.cellLoader.createObject(cell, {"__cell": cell});
        loader.sourceComponent = component;
        control = loader.item;
    }

    // Makes the control (when the column edits) and gives it the focus; `x`, `y` (in the cell)
    // put a text cursor where the user clicked. Answers the control, or null.
    function edit(x, y) {
        if (!editable || !enabled)
            return null;
        var made = makeControl();
        if (!made)
            return null;
        // Without a point the cell took the focus from the keyboard (Tab, Shift+Tab) or a caller:
        // the control takes it as from Tab (an editable drop-down hands it to its text).
        made.forceActiveFocus(x === undefined ? Qt.TabFocusReason : Qt.MouseFocusReason);
        if (x !== undefined && typeof __column.editAt === "function")
            __column.editAt(cell, made, x, y);
        else if (x !== undefined && typeof made.positionAt === "function")
            made.cursorPosition = made.positionAt(x - made.x, y - made.y);
        return made;
    }
    function makeControl() {
        if (loader)
            return control;
        loadDelegate(__column.delegate);
        var made = loader.item;
        if (!made) {
            release();
            return null;
        }
        if (made.undoTarget !== undefined)
            made.undoTarget = cell;
        made.activeFocusChanged.connect(cell.check);
        if (made.keepsEditingChanged)
            made.keepsEditingChanged.connect(cell.check);
        follow(made);
        activeFocusOnTab = false;
        if (face)
            face.visible = false;
        return made;
    }
    // What the cell answers follows the control while it is made.
    function follow(made) {
        text = Qt.binding(function () {
            if (made.text !== undefined)
                return made.text;
            if (made.editText !== undefined)
                return made.editable ? made.editText : made.displayText;
            return cell.shownText;
        });
        if (made.count !== undefined)
            count = Qt.binding(function () { return made.count; });
        if (made.refusedMessage !== undefined)
            refusedMessage = Qt.binding(function () { return made.refusedMessage; });
        if (made.messageShown !== undefined)
            messageShown = Qt.binding(function () { return made.messageShown; });
        menu = made.menu !== undefined ? made.menu : null;
    }
    function unfollow() {
        text = Qt.binding(function () { return cell.shownText; });
        if (lookName === "choice" || lookName === "list")
            count = Qt.binding(function () { return cell.__column ? cell.__column.choiceCount : 0; });
        refusedMessage = "";
        messageShown = false;
        menu = null;
    }
    function check() {
        Qt.callLater(cell.releaseIfDone);
    }
    // The window whose activation this cell waits for before it lets its control go.
    property var waitedWindow: null
    function releaseIfDone() {
        if (!loader || lookName === "" || !control)
            return;
        if (control.activeFocus || control.keepsEditing === true)
            return;
        var w = Window.window;
        if (w && !w.active) {
            if (waitedWindow !== w) {
                stopWaiting();
                waitedWindow = w;
                w.activeChanged.connect(cell.check);
            }
            return;
        }
        release();
    }
    function stopWaiting() {
        if (waitedWindow)
            waitedWindow.activeChanged.disconnect(cell.check);
        waitedWindow = null;
    }
    function release() {
        stopWaiting();
        var gone = loader;
        loader = null;
        control = null;
        if (lookName !== "") {
            unfollow();
            activeFocusOnTab = editable || lookName === "icon";
        }
        if (face)
            face.visible = true;
        if (gone)
            gone.destroy();
    }

    // How wide the cell's content is (fitting its column): the control's, or the look's.
    function contentWidth() {
        var shown = control ? control : face;
        if (!shown)
            return 0;
        if (lookName === "icon")
            return height;
        var w = shown.implicitWidth;
        if (w <= 0 && shown.children.length > 0)
            w = shown.children[0].implicitWidth + 8;
        return fieldLike ? Math.max(120, w) : w;
    }
    function selectAll() {
        if (control && typeof control.selectAll === "function")
            control.selectAll();
    }
    // Undo sets `text` back, then asks the cell to commit it: the control reads it as if typed.
    function commitText() {
        var restored = text;
        var made = makeControl();
        if (!made)
            return;
        made.text = restored;
        follow(made);
        if (typeof made.commitText === "function")
            made.commitText();
        check();
    }
    function updateIndex(value) {
        if (control && typeof control.updateIndex === "function")
            control.updateIndex(value);
    }
}
