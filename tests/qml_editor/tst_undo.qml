// The editor's undo stack driven as the editor tab drives it: each recorder with the QML item it
// gets (a drop-down offering updateIndex, a text input, a date picker), entries undone newest
// first, text_changed_us per push and pop, the staging of added and deleted lines put right, a
// destroyed item skipped, and separate stacks per editor.
import QtQuick 2.15
import QtTest 1.15

Item {
    id: root
    width: 200
    height: 200

    // A drop-down as the editor's: updateIndex re-reads what its model object holds.
    Component {
        id: dropDownComponent
        Item {
            property var modelObject: null
            property string keyInObject: ""
            property var shown: undefined
            property int updates: 0
            function updateIndex(indexValue) {
                updates += 1
                shown = modelObject ? undoFixture.value(modelObject, keyInObject) : undefined
            }
        }
    }
    Component {
        id: textComponent
        TextInput { text: "" }
    }
    // A field that reads its text when it is committed (the editor's number cells).
    Component {
        id: committingComponent
        TextInput {
            text: ""
            property var commits: []
            function commitText() { commits = commits.concat([text]) }
        }
    }
    Component {
        id: dateComponent
        Item { property date selectedDate }
    }

    SignalSpy { id: changes; signalName: "text_changed_us" }

    TestCase {
        name: "UndoStack"

        function stack() {
            var s = undoFixture.newStack()
            changes.clear()
            changes.target = s
            undoFixture.printed()
            undoFixture.logged()
            return s
        }

        function test_new_stack_has_nothing_to_undo() {
            var s = undoFixture.newStack()
            compare(s.undoExists, false)
            changes.clear()
            changes.target = s
            s.undo()
            compare(changes.count, 0, "undo on an empty stack emits nothing")
            compare(s.undoExists, false)
        }

        function test_construction_prints_and_signals() {
            undoFixture.printed()
            var s = undoFixture.newStack()
            compare(undoFixture.printed(), ["initiating undu_stack"])
        }

        function test_text_field_edit_push_and_pop() {
            var s = stack()
            var field = createTemporaryObject(textComponent, root, { text: "after" })
            s.undoStackSetTextFieldText(field, "before")
            compare(s.undoExists, true)
            compare(changes.count, 1, "one signal for the push")
            compare(undoFixture.printed(), ["Pushing to undo stack"])
            s.undo()
            compare(field.text, "before")
            compare(s.undoExists, false)
            compare(changes.count, 2, "one signal for the pop")
        }

        function test_further_edits_of_the_top_field_keep_its_entry() {
            var s = stack()
            var field = createTemporaryObject(textComponent, root, { text: "abc" })
            var other = createTemporaryObject(textComponent, root, { text: "x1" })
            s.undoStackSetTextFieldText(other, "x0")
            s.undoStackSetTextFieldText(field, "")
            s.undoStackSetTextFieldText(field, "a")
            s.undoStackSetTextFieldText(field, "ab")
            compare(undoFixture.printed(), ["Pushing to undo stack", "Pushing to undo stack", "Pushing to undo stack",
                                            "Text field reediting doesnt change undo stack value",
                                            "Pushing to undo stack",
                                            "Text field reediting doesnt change undo stack value"])
            compare(changes.count, 2, "two entries")
            s.undo()
            compare(field.text, "", "one undo restores the text before the first edit")
            compare(other.text, "x1")
            s.undo()
            compare(other.text, "x0")
            compare(s.undoExists, false)
        }

        function test_entries_are_undone_newest_first() {
            var s = stack()
            var a = createTemporaryObject(textComponent, root, { text: "a2" })
            var b = createTemporaryObject(textComponent, root, { text: "b2" })
            var c = createTemporaryObject(textComponent, root, { text: "c2" })
            s.undoStackSetTextFieldText(a, "a1")
            s.undoStackSetTextFieldText(b, "b1")
            s.undoStackSetTextFieldText(c, "c1")
            s.undo()
            compare([a.text, b.text, c.text], ["a2", "b2", "c1"])
            s.undo()
            compare([a.text, b.text, c.text], ["a2", "b1", "c1"])
            s.undo()
            compare([a.text, b.text, c.text], ["a1", "b1", "c1"])
            compare(changes.count, 6)
        }

        function test_drop_down_writes_the_old_value_back_then_resyncs() {
            var s = stack()
            var doc = undoFixture.newObject({ currency: "USD", contact: "" })
            var drop = createTemporaryObject(dropDownComponent, root, { modelObject: doc, keyInObject: "currency" })
            s.undoStackSelectDropDownIndex(drop, doc, "currency")
            compare(undoFixture.printed(), ["Pushing to undo stack"])
            undoFixture.setValue(doc, "currency", "EUR")
            s.undo()
            compare(undoFixture.value(doc, "currency"), "USD")
            compare(drop.updates, 1)
            compare(drop.shown, "USD", "updateIndex runs after the write-back")

            // An empty old value is written back as well.
            var contactDrop = createTemporaryObject(dropDownComponent, root, { modelObject: doc, keyInObject: "contact" })
            s.undoStackSelectDropDownIndex(contactDrop, doc, "contact")
            undoFixture.setValue(doc, "contact", "Ann")
            s.undo()
            compare(undoFixture.value(doc, "contact"), "")
            compare(contactDrop.shown, "")
        }

        function test_drop_down_without_the_attribute_records_a_resync() {
            var s = stack()
            var doc = undoFixture.newObject({ currency: "USD" })
            var drop = createTemporaryObject(dropDownComponent, root, { modelObject: doc, keyInObject: "currency" })
            s.undoStackSelectDropDownIndex(drop, doc, "no_such_key")
            var lines = undoFixture.printed()
            compare(lines.length, 3)
            compare(lines[0], "Pushing to undo stack")
            verify(lines[1].indexOf("no_such_key") >= 0, "the error's text: " + lines[1])
            compare(lines[2], "Item is changing from tables model, the table will add the model and key")
            compare(s.undoExists, true)
            undoFixture.setValue(doc, "currency", "EUR")
            s.undo()
            compare(undoFixture.value(doc, "currency"), "EUR", "the model object is left untouched")
            compare(drop.updates, 1, "the drop-down shows again what its object holds")
            compare(drop.shown, "EUR")

            s.undoStackSelectDropDownIndex(drop, null, "currency")
            compare(s.undoExists, true, "no model object: the re-sync entry too")
        }

        // The picker's date is a date: the document's "dd-MM-yyyy" text is handed over as one
        // (a text would leave the picker on its new day).
        function test_date_restores_the_document_then_the_picker() {
            var s = stack()
            var doc = undoFixture.newObject({ date: "01-03-2024" })
            var picker = createTemporaryObject(dateComponent, root, { selectedDate: new Date(2024, 2, 1) })
            s.undoStackSelectDate(picker, doc, "date")
            compare(undoFixture.printed(), ["Adding to stack"])
            undoFixture.setValue(doc, "date", "15-04-2024")
            picker.selectedDate = new Date(2024, 3, 15)
            s.undo()
            compare(undoFixture.value(doc, "date"), "01-03-2024")
            compare(Qt.formatDate(picker.selectedDate, "dd-MM-yyyy"), "01-03-2024")

            s.undoStackSelectDate(picker, doc, "no_such_key")
            compare(s.undoExists, false, "an unreadable date records nothing")
        }

        function test_a_field_read_on_commit_is_handed_the_restored_text() {
            var s = stack()
            var field = createTemporaryObject(committingComponent, root, { text: "1250" })
            s.undoStackSetTextFieldText(field, "12.50")
            field.text = "7"
            s.undo()
            compare(field.text, "12.50")
            compare(field.commits, ["12.50"], "the restored text reaches the record at once")
        }

        function test_undo_of_an_added_row_removes_it_unstaged() {
            var s = stack()
            var table = undoFixture.newTable(["Ann", "Bob", "Cid"], 3)
            table.removeRows(1, 1)
            compare(undoFixture.stagedKeys(table), [102])
            s.undoStackAddItem(table, 2)
            table.userAppendNewRow()
            compare(table.rowCount(), 3)
            // Meanwhile a stored row after it is removed: its key is staged too.
            undoFixture.appendStored(table, "Dan", 104)
            table.removeRows(3, 3)
            compare(undoFixture.stagedKeys(table), [102, 104])
            compare(undoFixture.rowNames(table), ["Ann", "Cid", ""])
            s.undo()
            compare(undoFixture.rowNames(table), ["Ann", "Cid"], "the row at the recorded index goes")
            compare(undoFixture.stagedKeys(table), [102, 104],
                    "the keys staged before and after stay staged, nothing else is staged")
        }

        function test_undo_of_a_deleted_row_puts_the_same_record_back_unstaged() {
            var s = stack()
            var table = undoFixture.newTable(["Ann", "Bob", "Cid"], 3)
            var bob = undoFixture.rowRecord(table, 1)
            s.undoStackDeleteItem(table, 1)
            table.removeRows(1, 1)
            table.removeRows(0, 0)
            compare(undoFixture.stagedKeys(table), [102, 101])
            compare(undoFixture.rowNames(table), ["Cid"])
            s.undo()
            compare(undoFixture.rowNames(table), ["Cid", "Bob"], "back at its old row index")
            verify(undoFixture.rowRecord(table, 1) === bob, "the very record object")
            compare(undoFixture.stagedKeys(table), [101], "its key is no longer staged; the other stays")

            s.undoStackDeleteItem(table, 9)
            compare(s.undoExists, false, "a row outside the table records nothing")
        }

        function test_a_destroyed_item_is_skipped_and_the_older_entries_stay() {
            var s = stack()
            var kept = createTemporaryObject(textComponent, root, { text: "k2" })
            var gone = textComponent.createObject(root, { text: "g2" })
            s.undoStackSetTextFieldText(kept, "k1")
            s.undoStackSetTextFieldText(gone, "g1")
            gone.destroy()
            wait(0)
            s.undo()
            verify(undoFixture.logged().some(function (m) { return m.indexOf("is gone, skipped") >= 0 }),
                   "the skipped entry is logged")
            compare(s.undoExists, true)
            s.undo()
            compare(kept.text, "k1", "the older entry still works")
            compare(s.undoExists, false)
        }

        function test_two_editors_keep_separate_stacks() {
            var first = undoFixture.newStack()
            var second = undoFixture.newStack()
            var a = createTemporaryObject(textComponent, root, { text: "a2" })
            var b = createTemporaryObject(textComponent, root, { text: "b2" })
            first.undoStackSetTextFieldText(a, "a1")
            second.undoStackSetTextFieldText(b, "b1")
            first.undo()
            compare(a.text, "a1")
            compare(b.text, "b2", "the other editor's field is untouched")
            compare(first.undoExists, false)
            compare(second.undoExists, true)
        }
    }
}
