import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import "../js/text.js" as TextLib
import "../js/validation.js" as Validation
import "../views/button"
import "../views/dialog"
import "../views/dragdrop"
import "../views/popup"

// The editor of one open document (through its document view): the tool bar, the undo hooks the
// shared controls find by name, issuing, mail replies, reply documents, and item entry from the
// clipboard, a PDF or a dropped file. A kind's tab file puts its header and item table inside.
Item {
    id: transTab
    property var transViewObject: null
    readonly property var document: transViewObject ? transViewObject.trans : null
    property string transLabel: ""
    property var transTableModel: null
    property string replyType: "quote"
    property bool isOutCommit: false
    property var headersComponents: []
    // The settings document (the context property `cfg`; a test may give its own).
    property var settingsCfg: cfg
    property bool headersHidden: false
    readonly property bool undoExists: transViewObject ? transViewObject.undoExists === true : false
    default property alias content: contentArea.data
    property alias saveButton: saveButton
    property alias createPDFButton: createPDFButton
    property alias createPdfButton: createPDFButton
    property alias createExcelButton: createExcelButton
    property alias readClipboardButton: readClipboardButton
    property alias readPDFButton: readPDFButton
    property alias readPdfButton: readPDFButton
    property alias copyButton: copyButton
    property alias replyButton: replyButton
    property alias custInvoiceButton: custInvoiceButton
    property alias invoiceButton: invoiceButton
    property alias proformaInvoiceButton: proformaInvoiceButton
    property alias workflowButton: workflowButton
    property alias templatePopup: templatePopup
    property alias confirmAppendParsedItems: confirmAppendParsedItems
    property alias pdfDialog: pdfDialog
    property alias dropArea: dropArea
    // The parse flow waiting for the answer of the remove-old-lines box.
    property var pendingParse: null
    signal reply(var dbModel, string issueType, bool isCopy)

    // ---- Undo hooks (the shared controls call them by these names) ----
    function undo() { if (transViewObject) transViewObject.undo(); }
    function dropDownUndoCallBack(dropDown, record, key) { transViewObject.undoStackSelectDropDownIndex(dropDown, record, key); }
    function textEditUndoCallBack(field, oldText) { transViewObject.undoStackSetTextFieldText(field, oldText); }
    function dateSelectUndoCallBack(picker, record, key) { transViewObject.undoStackSelectDate(picker, record, key); }
    function itemAddUndoCallBack(table, index) { transViewObject.undoStackAddItem(table, index); }
    function itemDeleteUndoCallBack(table, index) { transViewObject.undoStackDeleteItem(table, index); }

    function clean() { if (transViewObject) transViewObject.clean(); }
    // A field still being edited hands its text over first (saving, issuing).
    function commitFocusedField() {
        var w = transTab.Window.window;
        var f = w ? w.activeFocusItem : null;
        if (f && typeof f.commitText === "function")
            f.commitText();
    }
    function lowerLabel() { return transLabel.toLowerCase(); }
    // The tab's record kind ("cust_invoice"), from the kind table by the tab's name.
    function ownKind() { return kindLabels[transLabel] || ""; }
    function profileSettings() {
        return settingsCfg && settingsCfg.profile && settingsCfg.profile.settings ? settingsCfg.profile.settings : {};
    }
    function templateKeys() {
        var keys = [];
        var profile = settingsCfg && settingsCfg.profile ? settingsCfg.profile : {};
        for (var k in profile)
            if (k !== "settings")
                keys.push(k);
        return keys;
    }

    // Saves (with the confirmation box) and, when the document was stored, asks for the reply
    // document. A save refused or failing asks for nothing: no reply is left waiting.
    function replyFlow(kind, isCopy) {
        var result = saveButton.writeDbModel(false);
        if ((result === 0 || result === 1) && document && document.isModelSaved())
            reply(document, kind, isCopy === true);
    }

    function issue(isPDF, optionalTemplate, sendEmail) {
        if (sendEmail === undefined || sendEmail === null)
            sendEmail = -1;
        if (optionalTemplate === undefined || optionalTemplate === null)
            optionalTemplate = "";
        commitFocusedField();
        if (!document || !Validation.validate(document))
            return;
        var settings = profileSettings();
        if (settings.prompt_choose === true) {
            templatePopup.templateKeys = templateKeys();
            templatePopup.isPDF = isPDF;
            templatePopup.sendEmail = sendEmail;
            templatePopup.optionalTemplate = optionalTemplate;
            templatePopup.open();
            return;
        }
        transViewObject.issue(isPDF, settings["default"] !== undefined ? settings["default"] : "", optionalTemplate, sendEmail);
    }

    function sendPerEmail(mod) {
        var answer = backend.sendReplyEmail(document, templatePopup.template, mod);
        if (answer === "" || answer === undefined || answer === null)
            return;
        var box = Validation.errorBox();
        if (box) {
            box.title = "Error";
            box.text = "Cannot send email";
            box.detailedText = answer;
            box.open();
        } else {
            console.log("Cannot send email", answer);
        }
    }

    // The parse flow: ask whether old lines go when the document has some.
    function parse(isPdf, url) {
        pendingParse = {isPdf: isPdf, url: url};
        if (!document || document.items_count === 0)
            finishParse(true);
        else
            confirmAppendParsedItems.open();
    }
    function finishParse(removeItems) {
        var p = pendingParse;
        pendingParse = null;
        if (!p)
            return;
        if (p.isPdf)
            backend.setFromPdf(p.url, document, removeItems);
        else
            backend.setFromClipboard(document, removeItems);
    }

    // A page posted by the browser extension, read into this document.
    function readNewRfq(htmlBody, downloadFile, host) {
        backend.parseWorkFlow(document, htmlBody, downloadFile, host);
    }

    function toggleHeaders() {
        headersHidden = !headersHidden;
        for (var i = 0; i < headersComponents.length; ++i)
            if (headersComponents[i])
                headersComponents[i].visible = !headersHidden;
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            id: toolBar
            objectName: "editorToolBar"
            Layout.fillWidth: true
            spacing: 2
            WriteDbModelToolButton {
                id: saveButton
                dbModel: transTab.document
                dbModelTable: transTab.transTableModel
                icon.width: 50
                icon.height: 50
                hoverEnabled: true
                HoverToolTip { text: "Save in database" }
            }
            ReplyToTransToolButton {
                id: copyButton
                objectName: "copyButton"
                isCopyButton: true
                tip: "Copy "
                onClicked: transTab.replyFlow(transTab.ownKind(), true)
            }
            EditorToolButton {
                id: createPDFButton
                objectName: "createPdfButton"
                iconName: "pdf"; tip: "Create PDF"
                visible: transTab.isOutCommit
                onClicked: transTab.issue(true)
            }
            EditorToolButton {
                id: createExcelButton
                objectName: "createExcelButton"
                iconName: "xls"; tip: "Create Excel"
                visible: transTab.isOutCommit
                onClicked: transTab.issue(false)
            }
            EditorToolButton {
                objectName: "gmailReplyButton"
                iconName: "gmail"; tip: "Create PDF and send per email"
                visible: transTab.isOutCommit
                onClicked: transTab.sendPerEmail(0)
            }
            EditorToolButton {
                objectName: "marketplaceReplyButton"
                iconName: "marketplace"; tip: "Reply to Partsbase per email"
                visible: transTab.isOutCommit
                onClicked: transTab.sendPerEmail(1)
            }
            EditorToolButton {
                objectName: "protonReplyButton"
                iconName: "proton"; tip: "Reply to proton email quote"
                visible: transTab.isOutCommit
                onClicked: transTab.issue(true, "", 2)
            }
            ReplyToTransToolButton {
                id: replyButton
                objectName: "replyButton"
                replyType: transTab.replyType !== "" ? transTab.replyType : "quote"
                tip: "Create " + transTab.replyType
                visible: transTab.replyType !== ""
                onClicked: transTab.replyFlow(transTab.replyType, false)
            }
            ReplyToTransToolButton {
                id: custInvoiceButton
                objectName: "custInvoiceButton"
                replyType: "cust_invoice"
                tip: "Create customs invoice"
                visible: transTab.lowerLabel().indexOf("po") >= 0 || transTab.lowerLabel().indexOf("invoice") >= 0
                onClicked: transTab.replyFlow("cust_invoice", false)
            }
            ReplyToTransToolButton {
                id: invoiceButton
                objectName: "invoiceButton"
                replyType: "invoice"
                tip: "Create invoice"
                visible: transTab.lowerLabel().indexOf("invoice") >= 0
                onClicked: transTab.replyFlow("invoice", false)
            }
            ReplyToTransToolButton {
                id: proformaInvoiceButton
                objectName: "proformaInvoiceButton"
                replyType: "proforma_invoice"
                tip: "Create proforma invoice"
                visible: transTab.lowerLabel().indexOf("po") >= 0 || transTab.lowerLabel().indexOf("invoice") >= 0
                onClicked: transTab.replyFlow("proforma_invoice", false)
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                id: morvaneBusy
                objectName: "morvaneBusy"
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                running: transTab.transViewObject ? transTab.transViewObject.loadingMorvane === true : false
                visible: running
                MouseArea { id: busyHover; anchors.fill: parent; hoverEnabled: true }
                ToolTip.visible: busyHover.containsMouse
                ToolTip.text: busyHover.containsMouse && transTab.transViewObject
                              ? TextLib.morvaneResultProgress(transTab.transViewObject.morvaneResults) : ""
            }
            EditorToolButton {
                id: resultsButton
                objectName: "resultsButton"
                iconName: "list"
                tip: hovered && transTab.transViewObject ? TextLib.morvaneResult(transTab.transViewObject.morvaneResults) : ""
            }
            EditorToolButton {
                objectName: "searchButton"
                iconName: "search"; tip: "Search for part numbers on the internet"
                onClicked: backend.morvaneAddTransAsTask(transTab.transViewObject, false)
            }
            EditorToolButton {
                objectName: "hideHeadersButton"
                iconName: "hide"; tip: "Hide Headers"
                onClicked: transTab.toggleHeaders()
            }
            EditorToolButton {
                id: readClipboardButton
                objectName: "readClipboardButton"
                iconName: "auto"; tip: "Automatic read from clipboard"
                onClicked: transTab.parse(false, "")
            }
            // Reading from the mail workflow has no back-end function in this build.
            EditorToolButton {
                id: workflowButton
                objectName: "workflowButton"
                iconName: "gmail"; tip: "Automatic read from workflow"
                enabled: false
            }
            EditorToolButton {
                id: readPDFButton
                objectName: "readPdfButton"
                iconName: "pdf_upload"; tip: "Automatic read from PDF"
                onClicked: pdfDialog.active = true
            }
        }
        // Under the tool bar while the running search's engine does not answer: what the spinner
        // waits for, and what to check.
        Label {
            id: morvaneWaiting
            objectName: "morvaneWaitingLabel"
            text: morvaneBusy.running && transTab.transViewObject
                  ? TextLib.morvaneWaiting(transTab.transViewObject.morvaneResults) : ""
            visible: text !== ""
            color: "#b71c1c"
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignRight
            Layout.fillWidth: true
            Layout.rightMargin: 10
        }
        Item {
            id: contentArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            PDFDragDrop {
                id: dropArea
                z: -1
                onDropped: transTab.parse(true, dir)
            }
        }
    }

    // The file chooser is made on first use and opens when made.
    Loader {
        id: pdfDialog
        active: false
        sourceComponent: BrowsePDFFileDialog {
            Component.onCompleted: open()
            onAccepted: {
                var url = String(fileUrls[0]);
                Qt.callLater(function () { pdfDialog.active = false; });
                transTab.parse(true, url);
            }
            onRejected: Qt.callLater(function () { pdfDialog.active = false; })
        }
    }
    ConfirmAppendParsedItems {
        id: confirmAppendParsedItems
        label: transTab.transLabel
        onAccepted: { close(); transTab.finishParse(true); }
        onRejected: { close(); transTab.finishParse(false); }
    }
    ChooseTemplatePopup {
        id: templatePopup
        parent: transTab
        onIssue: transTab.transViewObject.issue(isPDF, key, optionalTemplate, sendEmail)
    }
}
