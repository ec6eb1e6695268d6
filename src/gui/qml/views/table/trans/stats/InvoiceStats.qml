import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../../../label"

// Invoice figures, computed on demand ("Calculate"): counts as they are, amounts with thousands
// separators; a missing figure shows 0.
GridLayout {
    id: box
    property var stats: ({})
    property var tableModel: null
    columns: 4
    columnSpacing: 30
    function figure(key, money) {
        var v = stats ? stats[key] : undefined;
        if (v === undefined || v === null || v === "")
            v = 0;
        var n = Number(v);
        if (isNaN(n))
            return String(v);
        var decimals = money && Math.round(n) !== n ? 2 : 0;
        return n.toLocaleString(Qt.locale("en_US"), "f", decimals);
    }
    Button {
        objectName: "calculateButton"
        text: "Calculate"
        Layout.columnSpan: 4
        onClicked: if (box.tableModel) box.tableModel.calc_stats()
    }
    KeyValueLabel { objectName: "creditStat"; isMid: true; label: "Credit"; value: box.figure("distinct_companies", false) }
    KeyValueLabel { objectName: "contactsStat"; isMid: true; label: "Contacts"; value: box.figure("distinct_contacts", false) }
    KeyValueLabel { objectName: "paidStat"; isMid: true; label: "Paid"; value: box.figure("paid", false) }
    KeyValueLabel { objectName: "pendingPaymentStat"; isMid: true; label: "Pending Payment"; value: box.figure("pending_payment", false) }
    KeyValueLabel { objectName: "paidAmountStat"; isMid: true; label: "Paid Amount"; value: box.figure("paid_amount", true) }
    KeyValueLabel { objectName: "pendingPaymentAmountStat"; isMid: true; label: "Pending Payment Amount"; value: box.figure("pending_payment_amount", true) }
    KeyValueLabel { objectName: "totalAmountStat"; isMid: true; label: "Total"; value: box.figure("total", true) }
}
