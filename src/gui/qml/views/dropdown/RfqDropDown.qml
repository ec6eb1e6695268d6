import QtQuick 2.15

// The RFQ of a document; an unknown customer reference makes a new RFQ linked to the document.
TransDropDown {
    id: rfq
    kind: "rfq"
    textRole: "customer_ref"
    label: "RFQ"
    watchFocus: true
    onSetNonExistingTrans: {
        if (text === "" || !transViewObject)
            return;
        transViewObject.assignNewRfq(text);
        dropDown.updateIndex();
    }
}
