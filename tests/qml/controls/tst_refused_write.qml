import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/qml/views/textfield"

// A value the record refuses: the field turns red with the reason as tool tip, and shows the
// record's value again when it loses focus.
TestCase {
    id: root
    name: "RefusedWrite"
    when: windowShown
    visible: true
    width: 600
    height: 300

    Component {
        id: recordComponent
        QtObject {
            id: rec
            property string price: "10"
            signal refused(string attribute, string message)
            // Refuses every text that is no number, as the record's setter does.
            onPriceChanged: {
                if (isNaN(Number(price))) {
                    var kept = "10";
                    price = kept;
                    refused("price", "Price refused, not a number: abc");
                }
            }
        }
    }
    Component { id: fieldComponent; MetaTextfield { metaKey: "price"; label: "Price" } }
    TextField { id: elsewhere }

    function test_refusedValueMarksTheFieldUntilItIsLeft() {
        var record = recordComponent.createObject(root);
        var meta = createTemporaryObject(fieldComponent, root, {transObject: record});
        meta.field.forceActiveFocus();
        meta.field.selectAll();
        keyClick(Qt.Key_A);
        keyClick(Qt.Key_B);
        keyClick(Qt.Key_C);
        compare(meta.refusedMessage, "Price refused, not a number: abc");
        compare(meta.field.color, "#ff0000", "the field is red");
        compare(meta.field.ToolTip.text, "Price refused, not a number: abc");
        compare(record.price, "10", "the record keeps its value");
        elsewhere.forceActiveFocus();
        compare(meta.field.text, "10", "the record's value shows again");
        compare(meta.refusedMessage, "", "and the mark goes");
    }

    function test_acceptedValueStaysAsTyped() {
        var record = recordComponent.createObject(root);
        var meta = createTemporaryObject(fieldComponent, root, {transObject: record});
        meta.field.forceActiveFocus();
        meta.field.selectAll();
        keyClick(Qt.Key_1);
        keyClick(Qt.Key_2);
        compare(meta.refusedMessage, "");
        compare(record.price, "12");
        compare(meta.field.text, "12");
    }
}
