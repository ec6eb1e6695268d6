import QtQuick 2.15

// A price cell: the record's value or nothing. The committed text goes to the record, which reads
// it by the number rule ("12,50" is 12.50, "1,250" is 1250).
ItemTextField {
    id: field
    objectName: "priceField"
    function shownText() {
        var value = record && role !== "" ? record[role] : undefined;
        return value === undefined || value === null ? "" : String(value);
    }
}
