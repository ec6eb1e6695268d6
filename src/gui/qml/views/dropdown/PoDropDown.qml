import QtQuick 2.15

TransDropDown { kind: "po"; textRole: "customer_ref"; label: "PO" }
