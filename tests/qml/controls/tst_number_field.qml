import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/qml/primitives"
import "qrc:/qml/views/textfield"

// The number field, typed into key by key and committed with Return or by leaving it: what its
// owner is handed, what a refusal leaves, and the same reading in the record-bound price fields.
TestCase {
    id: root
    name: "NumberField"
    when: windowShown
    visible: true
    width: 600
    height: 300

    Component { id: fieldComponent; NumberField { width: 200; storedText: "50" } }
    Component {
        id: recordComponent
        QtObject {
            property string price: "50"
            property int writes: 0
            onPriceChanged: writes = writes + 1
            signal refused(string attribute, string message)
        }
    }
    Component { id: metaComponent; MetaPriceTextField { width: 200; metaKey: "price"; label: "Price" } }
    Component { id: cellComponent; ItemPriceTextField { width: 200; role: "price" } }
    TextField { id: elsewhere }
    SignalSpy { id: committed; signalName: "numberCommitted" }

    function typeKeys(field, text) {
        field.forceActiveFocus();
        field.selectAll();
        keyClick(Qt.Key_Delete);
        for (var i = 0; i < text.length; ++i)
            keyClick(text.charAt(i));
    }
    function makeField(props) {
        var f = createTemporaryObject(fieldComponent, root, props || {});
        committed.target = f;
        committed.clear();
        return f;
    }

    // Each text committed with Return or by leaving the field: the number and plain text the owner
    // gets, or a refusal that names what it keeps and what to type.
    function test_committedTexts_data() {
        return [
            {tag: "thousands comma", text: "1,250", value: 1250, plain: "1250"},
            {tag: "decimal comma", text: "12,50", value: 12.5, plain: "12.50"},
            {tag: "both separators, the last is the point", text: "1.250,5", value: 1250.5, plain: "1250.5"},
            {tag: "decimal point", text: "12.5", value: 12.5, plain: "12.5"},
            {tag: "dollar and blanks", text: "$ 1 250", value: 1250, plain: "1250"},
            {tag: "negative", text: "-3", value: -3, plain: "-3"},
            {tag: "letters", text: "abc", refused: "\"abc\" is not a number, 50 is kept"},
            {tag: "commas that group nothing", text: "1,2,3x", refused: "\"1,2,3x\" is not a number, 50 is kept"},
            {tag: "a unit", text: "12 kg", refused: "\"12 kg\" is not a number"},
            {tag: "empty, allowed", text: "", value: null, plain: ""},
            {tag: "empty, not allowed", text: "", emptyAllowed: false, refused: "No number typed, 50 is kept"},
            {tag: "whole number", text: "1,000", whole: true, value: 1000, plain: "1000"},
            {tag: "a fraction where a whole number is asked", text: "1,5", whole: true,
             refused: "\"1,5\" is not a whole number, 50 is kept. Type a whole number"},
            {tag: "below the minimum", text: "0", minimum: 1, maximum: 99, refused: "\"0\" is less than 1, 50 is kept. Type a number from 1 to 99"},
            {tag: "above the maximum", text: "1,000", maximum: 99, refused: "\"1,000\" is more than 99"}
        ];
    }
    function test_committedTexts(data) {
        var commits = [function () { keyClick(Qt.Key_Return); }, function () { elsewhere.forceActiveFocus(); }];
        for (var c = 0; c < commits.length; ++c) {
            var f = makeField({whole: data.whole === true, emptyAllowed: data.emptyAllowed !== false,
                               minimum: data.minimum, maximum: data.maximum});
            typeKeys(f, data.text);
            compare(committed.count, 0, "nothing is read while typed");
            compare(f.text, data.text, "the field keeps what is typed");
            commits[c]();
            if (data.refused !== undefined) {
                compare(committed.count, 0, "a refused text reaches nobody");
                verify(f.refusedMessage.indexOf(data.refused) === 0, f.refusedMessage);
                compare(f.text, data.text, "the refused text stays to be corrected");
                compare(f.color, "#ff0000", "in red");
                var tip = findChild(f, "refusalLoader");
                compare(tip.active, f.activeFocus, "the message shows while the field has the focus");
                f.forceActiveFocus();
                verify(tip.active && tip.item, "back in the field, the message shows");
                compare(f.refusedMessage.indexOf(data.refused), 0, "and the mark stays");
            } else {
                compare(committed.count, 1);
                compare(committed.signalArguments[0][0], data.value);
                compare(committed.signalArguments[0][1], data.plain);
                compare(f.refusedMessage, "");
                compare(f.text, "50", "the field shows what its owner holds again");
            }
        }
    }

    // A refusal lasts until the field is typed into again or its owner's value changes; its
    // message shows under the pointer too; a text equal to the owner's is no change.
    function test_refusalLastsUntilTypedIntoOrChanged() {
        var f = makeField();
        typeKeys(f, "abc");
        keyClick(Qt.Key_Tab);
        verify(f.refusedMessage !== "");
        verify(!f.activeFocus && !f.messageShown);
        mouseMove(f, 10, 5);
        mouseMove(f, 12, 6);
        tryVerify(function () { return f.messageShown; }, 1000, "the pointer over the field shows the message");
        mouseMove(root, root.width - 5, root.height - 5);
        tryVerify(function () { return !f.messageShown; }, 1000);
        f.forceActiveFocus();
        keyClick(Qt.Key_X);
        compare(f.refusedMessage, "", "typing clears the mark");
        typeKeys(f, "abc");
        keyClick(Qt.Key_Return);
        verify(f.refusedMessage !== "");
        f.storedText = "60";
        compare(f.refusedMessage, "", "a new value of the owner clears it");
        compare(f.text, "60");
        typeKeys(f, "60");
        keyClick(Qt.Key_Return);
        compare(committed.count, 0, "the owner's own value is not handed back");
    }

    // While the user types, a change of the owner's value leaves the typed text alone; before any
    // typing the field follows it.
    function test_typedTextIsKeptWhileTheOwnerChanges() {
        var f = makeField();
        f.storedText = "70";
        compare(f.text, "70");
        typeKeys(f, "1,2");
        f.storedText = "80";
        compare(f.text, "1,2");
        keyClick(Qt.Key_Return);
        compare(committed.signalArguments[0][0], 1.2);
    }

    // The record-bound price fields hand the record the plain text; the record's own refusal marks
    // them, and a text set back (Undo) is read as a committed one.
    function test_recordFields_data() {
        return [
            {tag: "labelled price field", make: function (record) {
                var m = createTemporaryObject(metaComponent, root, {transObject: record});
                return m.field;
            }},
            {tag: "price cell", make: function (record) {
                return createTemporaryObject(cellComponent, root, {record: record});
            }}
        ];
    }
    function test_recordFields(data) {
        var record = recordComponent.createObject(root);
        var f = data.make(record);
        compare(f.text, "50");
        typeKeys(f, "1,250");
        compare(record.writes, 0, "not written while typed");
        keyClick(Qt.Key_Return);
        compare(record.price, "1250");
        compare(record.writes, 1, "one write");
        compare(f.text, "1250");
        typeKeys(f, "abc");
        keyClick(Qt.Key_Tab);
        compare(record.price, "1250", "a refused text keeps the record's value");
        verify(f.refusedMessage.indexOf("1250 is kept") > 0, f.refusedMessage);
        f.text = "12,50";
        f.commitText();
        compare(record.price, "12.50", "a text set back is read when committed");
        f.forceActiveFocus();
        typeKeys(f, "7");
        record.refused("price", "Price refused, not a number: 7");
        compare(f.refusedMessage, "Price refused, not a number: 7", "the record's refusal marks the field");
        record.destroy();
    }
}
