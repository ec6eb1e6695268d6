import QtQuick 2.15

TransDropDown { kind: "quote"; textRole: "our_ref"; label: "Quote" }
