// The save flow of a record, run for a save button (or any object with its properties):
// dbModel, dbModelTable, dbModelRowIndexInDBModelTable, confirmSaveDialog and the signal
// modelIsSaved(status). Answers the result code: 0 new, 1 updated, 2 refused by validation,
// 3 uniqueness error, anything else an error.
.import "validation.js" as Validation

function writeDbModelWith(button, disableConfirm) {
    var record = button.dbModel;
    if (!record)
        return -1;
    if (!Validation.validate(record))
        return 2;
    var result = record.write();
    var table = button.dbModelTable;
    var box = button.confirmSaveDialog;
    if (!disableConfirm && box) {
        box.dbModel = record;
        box.result = result;
    }
    if (result === 0) {
        if (!disableConfirm && box)
            box.open();
        if (table && record.tableName !== "batch")
            table.userAppendNewRow(record);
    } else if (result === 1) {
        if (table) {
            var row = button.dbModelRowIndexInDBModelTable;
            if (row === undefined || row === null || row < 0)
                row = table.findObject(record);
            table.updateEntry(row);
        }
        if (!disableConfirm && box)
            box.open();
    } else if (result === 3) {
        // The messages are kept by table name.
        Validation.showInternalError(backend.getUniqueValidationMessage(record.tableName), record.getWriteMessage());
    } else {
        Validation.showInternalError(record.getWriteMessage());
    }
    button.modelIsSaved(record.isModelSaved());
    return result;
}
