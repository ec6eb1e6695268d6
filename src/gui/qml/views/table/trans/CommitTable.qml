import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import "../../column"

// The columns of the documents that commit to terms: addresses, charges and currency.
AvTransTable {
    PathColumn { role: "bill_to.contact"; title: "Bill to" }
    PathColumn { role: "ship_to.contact"; title: "Ship to" }
    C1.TableViewColumn { role: "prepared_by"; title: "Prepared by" }
    C1.TableViewColumn { role: "fob"; title: "FOB" }
    C1.TableViewColumn { role: "terms_of_payment"; title: "Terms Of Payment" }
    C1.TableViewColumn { role: "misc_charge"; title: "Misc Charges" }
    C1.TableViewColumn { role: "freight"; title: "Freight" }
    C1.TableViewColumn { role: "currency"; title: "Currency" }
    C1.TableViewColumn { role: "minimum_order"; title: "Minimum Order" }
    C1.TableViewColumn { role: "tax"; title: "Tax" }
}
