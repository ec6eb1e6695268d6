import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../../../js/validation.js" as Validation
import "../../../label"
import "../../../textfield"

// An item's price and offer: rows of label and value with "Search with morvane" when readOnly;
// fields with "Send email" (an RFQ mail to the supplier's address) otherwise.
GroupBox {
    id: box
    objectName: "priceGroupBox"
    property var record: null
    property bool readOnly: false
    property string modelLabel: "Inventory Item"
    title: modelLabel + " price"
    function shown(key) {
        var v = record ? record[key] : undefined;
        return v === undefined || v === null ? "" : String(v);
    }
    function searchWithMorvane() {
        if (record)
            backend.morvaneAddTask(shown("pn"));
    }
    // The RFQ mail sent last, [pn, address], until the mail program has answered for it.
    property var pendingRfq: null
    // An empty answer means the mail was composed and handed to the mail program; the remarks say
    // "sent" only once the program took it (rfqEmailSent without an error; its failure has its own
    // box). Any other answer is shown in the error box.
    function sendEmail() {
        if (!record)
            return;
        var pn = shown("pn");
        var address = shown("supplier");
        var answer = backend.sendRfqEmail(pn, address, shown("qty"), shown("desc"));
        if (answer === "" || answer === undefined || answer === null)
            pendingRfq = [pn, address];
        else
            Validation.showInternalError("Cannot send email", String(answer));
    }
    Connections {
        target: backend
        ignoreUnknownSignals: true
        function onRfqEmailSent(pn, email, error) {
            if (!box.pendingRfq || box.pendingRfq[0] !== pn || box.pendingRfq[1] !== email)
                return;
            box.pendingRfq = null;
            if (error === "" && box.record)
                box.record.remarks = "Email sent per vandrelix";
        }
    }
    ColumnLayout {
        width: parent.width
        GridLayout {
            visible: box.readOnly
            Layout.fillWidth: true
            columns: 3
            Repeater {
                model: box.readOnly ? [[box.shown("cond"), box.shown("price") + " $"], ["Supplier", box.shown("supplier")],
                                       ["Delivery/Lead time", box.shown("delivery")], ["Location", box.shown("location")],
                                       ["Certificate Source", box.shown("cert_source")]] : []
                delegate: RowLayout {
                    Layout.columnSpan: 3
                    Layout.fillWidth: true
                    Label { text: modelData[0]; Layout.preferredWidth: 130 }
                    Label { text: "-" }
                    // The rest of the row; a long value takes a second line rather than being cut.
                    Value { text: modelData[1]; Layout.fillWidth: true; Layout.preferredWidth: 1; wrapMode: Text.Wrap }
                }
            }
            Button {
                objectName: "morvaneSearchButton"
                text: "Search with morvane"
                Layout.columnSpan: 3
                onClicked: box.searchWithMorvane()
            }
        }
        GridLayout {
            visible: !box.readOnly
            Layout.fillWidth: true
            columns: 2
            // An item's price is never empty: an empty text is refused as any other that is no number.
            MetaPriceTextField {
                transObject: box.readOnly ? null : box.record
                metaKey: "price"
                label: "Price"
                emptyAllowed: false
                Layout.fillWidth: true
            }
            Repeater {
                model: box.readOnly ? [] : [["qty", "Quantity"], ["supplier", "Supplier"], ["delivery", "Delivery"],
                                            ["cert_source", "Certificate"], ["location", "Location"]]
                MetaTextfield { transObject: box.record; metaKey: modelData[0]; label: modelData[1]; Layout.fillWidth: true }
            }
            Button {
                objectName: "sendEmailButton"
                text: "Send email"
                onClicked: box.sendEmail()
            }
        }
    }
}
