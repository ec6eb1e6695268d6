// Files attached to stock lines: loading a file through `data`, saving, listing a line's
// documents without their bytes, reading the bytes when opened, the record check, the default
// type, and deletion together with the stock line.
#include "ItemTestFixture.h"
#include "constants.h"
#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/models/InventoryItem.h"
#include "object/models/ItemDocument.h"
#include "object/view/av_item/ItemDocumentTable.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

using namespace object;

using itemtest::ItemDbTest;

namespace {

// The values run 0 to 250 and then start again, so byte 511 of a 512-byte sample is 511 % 251 = 9.
// Zero bytes occur at indexes 0, 251 and 502, which means a round trip that treated the content as
// text ending at a null byte would not compare equal.
QByteArray sample_bytes(int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(i % 251));
    return b;
}

// The file is closed when `f` goes out of scope, so its bytes are on disk before the caller uses
// the returned path. It lives only as long as `dir`, so the directory object must outlast each
// read of the path. A failed open marks the test as failed, but the path is still returned.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Follows one document through its whole life: loaded, written, listed, read, renamed, lost and
// deleted. The steps build on each other, since each listing shows the row that the steps before
// it left in the database.
TEST_F(ItemDbTest, AnAttachedDocumentRoundTrip) {
    QTemporaryDir dir;
    const QByteArray bytes = sample_bytes(512);
    const QString path = write_file(dir, QStringLiteral("test report.pdf"), bytes);

    InventoryItem line;
    line.setPn(QStringLiteral("DOC-1"));
    line.save();

    ItemDocument doc;
    EXPECT_EQ(doc.type(), QStringLiteral("Certificate")) << "the first configured document type";
    EXPECT_EQ(doc.repr(), QStringLiteral("Document: Certificate ")) << "an empty name leaves the blank";
    EXPECT_EQ(doc.label(), QStringLiteral("document")) << "the table name, which has no display text";
    // The document refers to its line by key, so the line has to be saved first; before that there
    // is no key to hand over.
    doc.set_value(QStringLiteral("_item"), line.pk());
    // The line break is deliberate: the name must read back on one line, with a blank in its
    // place.
    doc.setName(QStringLiteral("Release\ncertificate"));
    // Created after the name is set, so the one signal counted can only come from loading the
    // file.
    QSignalSpy spy(&doc, &DocumentView::text_changed_doc);
    // The URL form encodes the blank in the file name as %20. The original name checked below has
    // the plain blank again, so the address must be decoded before the file is opened and its name
    // kept.
    doc.setData(QUrl::fromLocalFile(path).toString()); // file:///.../test%20report.pdf
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(doc.data(), QStringLiteral("512"));
    EXPECT_EQ(doc.value(QStringLiteral("_original_name")).toString(), QStringLiteral("test report.pdf"));
    EXPECT_EQ(doc.name(), QStringLiteral("Release certificate"));
    EXPECT_EQ(doc.repr(), QStringLiteral("Document: Certificate Release certificate"));
    EXPECT_EQ(doc.write(), QVariant(int(constants::NEW)));

    line.fetchDocuments();
    auto* table = line.documents_table();
    // The tester stays attached for the rest of the test, so the later fetches, which refill this
    // same table, are checked for consistent model signals too. In fatal mode an inconsistency
    // ends the test program instead of marking one failed check.
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(table->rowCount(), 1);
    auto* listed = static_cast<ItemDocument*>(table->get(0));
    // This must be asked before file_bytes() is called, because that call is what loads the
    // content.
    EXPECT_TRUE(listed->data_deferred()) << "listing does not read the file's bytes";
    EXPECT_EQ(listed->data(), QStringLiteral("512")) << "the size is known without the bytes";
    EXPECT_EQ(table->data(table->index(0, 0)).toString(), QStringLiteral("Release certificate"));
    EXPECT_EQ(listed->file_bytes(), bytes) << "opening reads the bytes";
    EXPECT_EQ(listed->value(QStringLiteral("_original_name")).toString(), QStringLiteral("test report.pdf"));

    line.fetchDocuments();
    EXPECT_EQ(table->rowCount(), 1) << "fetching again lists each document once";
    // The row is taken from the table again after each fetch, so no check rests on an object of an
    // earlier listing.
    auto* renamed = static_cast<ItemDocument*>(table->get(0));
    EXPECT_FALSE(renamed->isDirty()) << "a listed document is not dirty for the bytes it has not read";
    renamed->setName(QStringLiteral("Renamed"));
    EXPECT_EQ(renamed->write(), QVariant(int(constants::UPDATE)));
    // octet_length counts the bytes in the database itself. The renamed object never read its
    // content, so 512 here shows that the update did not overwrite the column with an empty value.
    EXPECT_EQ(count("SELECT count(*) FROM document WHERE name = 'Renamed' AND octet_length(data) = 512"), 1)
        << "saving a listed document keeps its bytes";

    line.fetchDocuments();
    auto* gone = static_cast<ItemDocument*>(table->get(0));
    // The row is removed behind the object's back while its bytes are still unread, so the next
    // read finds nothing to load.
    orm::exec("DELETE FROM document");
    auto sink = std::make_shared<vx::log::MemoryHandler>();
    // The handler is attached just around the one call, so the sink holds no messages from the
    // steps before it. The records stay readable after its removal because the test shares
    // ownership of the sink.
    vx::log::get_logger(QStringLiteral("django")).addHandler(sink);
    EXPECT_TRUE(gone->file_bytes().isEmpty());
    vx::log::get_logger(QStringLiteral("django")).removeHandler(sink);
    std::vector<vx::log::Record> errors;
    // Messages of lower levels may arrive in the sink as well, so only errors are counted.
    for (const auto& r : sink->records())
        if (r.level == vx::log::Level::ERROR)
            errors.push_back(r);
    ASSERT_EQ(errors.size(), 1u) << "a file that cannot be read is reported, not handed out empty";
    EXPECT_TRUE(errors[0].message.startsWith(QStringLiteral("The file of Document: ")))
        << errors[0].message.toStdString();

    QTemporaryDir again;
    ItemDocument kept;
    kept.set_value(QStringLiteral("_item"), line.pk());
    kept.setName(QStringLiteral("Kept"));
    // Here a plain path is given, where the first document used a file URL; setData accepts both.
    kept.setData(write_file(again, QStringLiteral("k.pdf"), sample_bytes(3)));
    ASSERT_EQ(kept.write(), QVariant(int(constants::NEW)));
    kept.delete_();
    EXPECT_EQ(
        count("SELECT count(*) FROM inventory_item_rel WHERE id = " + line.pk().toString().toStdString()), 1)
        << "deleting a document leaves its stock line";
    // Clearing the key turns the deleted document into a new one, so it is inserted again. Without
    // this stored row the final count would be 0 even if deleting the line left its documents
    // behind.
    kept.set_pk(QVariant());
    ASSERT_EQ(kept.write(), QVariant(int(constants::NEW)));
    line.delete_();
    EXPECT_EQ(count("SELECT count(*) FROM document"), 0) << "documents go with their stock line";
}

TEST_F(ItemDbTest, TheRecordCheckRefusesIncompleteDocuments) {
    QTemporaryDir dir;
    const QString full = write_file(dir, QStringLiteral("a.pdf"), sample_bytes(10));
    const QString empty = write_file(dir, QStringLiteral("empty.pdf"), QByteArray());
    InventoryItem line;
    line.save();
    // `item` is a QVariant so that a case can pass a real key, no key at all, or a key that
    // belongs to no row.
    struct Case {
        const char* name;
        QVariant item;
        QString docName;
        QString file;
        bool valid;
    };
    // Every refused case differs from the complete one in a single value, so a wrong answer points
    // to the rule that failed. The last case has a key that is set but names no stored line, so
    // testing the key for null is not enough.
    const std::vector<Case> cases{
        {"complete", line.pk(), "Name", full, true},
        {"no name", line.pk(), "", full, false},
        {"empty file", line.pk(), "Name", empty, false},
        {"no stock line", QVariant(), "Name", full, false},
        {"stock line not stored", 424242, "Name", full, false},
    };
    for (const auto& c : cases) {
        ItemDocument doc;
        doc.set_value(QStringLiteral("_item"), c.item);
        doc.setName(c.docName);
        doc.setData(c.file);
        EXPECT_EQ(doc.is_valid(), c.valid) << c.name;
        // write() reports a refused record through its return value and does not throw. The
        // complete case is only checked, not written, so this test stores no document.
        if (!c.valid) {
            EXPECT_EQ(doc.write(), QVariant(int(constants::INVALID))) << c.name;
        }
    }
    // A failed load must leave the object as it was: size 0 and no pending change. The folder case
    // differs in that the path does exist.
    ItemDocument missing;
    missing.setData(dir.filePath(QStringLiteral("missing.pdf")));
    EXPECT_EQ(missing.data(), QStringLiteral("0")) << "a file that cannot be read changes nothing";
    EXPECT_FALSE(missing.has_changed());
    missing.setData(dir.path());
    EXPECT_FALSE(missing.has_changed()) << "a folder is no file";

    // A line without a key can still be asked for its documents, and the answer is an empty table.
    InventoryItem unsaved;
    unsaved.fetchDocuments();
    EXPECT_EQ(unsaved.documents_table()->rowCount(), 0);
}

TEST_F(ItemDbTest, DocumentTypesFollowTheSettingsOfTheStartOnly) {
    InventoryItem line;
    line.save();
    // Plain SQL stores a type that is not the default without going through the document class.
    // PostgreSQL receives '\x01', a bytea literal of one byte.
    orm::exec("INSERT INTO document (name, data, item_id, type, original_name) VALUES ('Old', '\\x01', " +
              line.pk().toString().toStdString() + ", 'Obsolete type', 'old.pdf')");
    // The new list does not contain "Certificate", so a default that followed the changed settings
    // would be noticed at once.
    change_settings(QStringLiteral("constants"), QStringLiteral("document_types"),
                    QVariantList{QStringLiteral("Invoice"), QStringLiteral("Other")});
    EXPECT_EQ(ItemDocument().type(), QStringLiteral("Certificate"))
        << "a new document takes the first type of the settings read at start";
    // The stored type is checked on both ways of loading, first by a direct query and then through
    // the line's table.
    const auto stored = ItemDocument::objects().fetch();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->value(QStringLiteral("_type")).toString(), QStringLiteral("Obsolete type"))
        << "a stored document keeps its type";
    line.fetchDocuments();
    ASSERT_EQ(line.documents_table()->rowCount(), 1);
    EXPECT_EQ(static_cast<ItemDocument*>(line.documents_table()->get(0))->type(),
              QStringLiteral("Obsolete type"));
}

// A document added to a line that was never stored waits for the line's first save, which
// stores both in one transaction; a document the record check refuses fails the whole save.
TEST_F(ItemDbTest, ADocumentOfANewLineIsStoredWithTheLine) {
    QTemporaryDir dir;
    const QString path = write_file(dir, QStringLiteral("with space.pdf"), sample_bytes(40));
    struct Case {
        const char* name;
        QString pn;
        QString docName;
        bool stored;
    };
    const std::vector<Case> cases{{"complete document", "NEW-DOC-1", "Certificate A", true},
                                  {"document without name", "NEW-DOC-2", "", false}};
    for (const Case& c : cases) {
        // The first case leaves a stored document behind, which would spoil the count of 0 that
        // the second case expects.
        orm::exec("DELETE FROM document");
        InventoryItem line;
        line.setPn(c.pn);
        auto owned = std::make_unique<ItemDocument>();
        // The table takes ownership at the append, so this plain pointer is kept beforehand to
        // reach the document. It is valid only while the table holds the object, and the listing
        // further down must therefore not replace it.
        ItemDocument* doc = owned.get();
        doc->set_waits_for_item(true);
        line.documents_table()->append(std::move(owned));
        doc->setName(c.docName);
        doc->setData(QUrl::fromLocalFile(path).toString());
        const QString own = doc->getValidationMessage();
        EXPECT_FALSE(own.isEmpty()) << c.name << ": its own save is refused before the line is stored";
        // The nameless document may be refused for its missing name first, so the wording is
        // checked only for the complete one.
        if (c.stored) {
            EXPECT_TRUE(own.contains(QStringLiteral("stored with its item"))) << own.toStdString();
        }
        line.fetchDocuments();
        EXPECT_EQ(line.documents_table()->rowCount(), 1) << c.name << ": listing keeps the waiting document";

        const QVariant answer = line.write();
        if (c.stored) {
            EXPECT_EQ(answer, QVariant(int(constants::NEW))) << c.name;
            // The document had no key to point to until this save, so the line must pass on its
            // new key before the document's row is written.
            EXPECT_EQ(doc->value(QStringLiteral("_item")), line.pk());
            EXPECT_EQ(count("SELECT count(*) FROM document WHERE item_id = " +
                            line.pk().toString().toStdString() + " AND octet_length(data) = 40"),
                      1)
                << c.name << ": the document's row holds the line's key and the file's bytes";
            EXPECT_TRUE(doc->getValidationMessage().isEmpty()) << "once stored, it saves on its own";
        } else {
            // Any answer other than NEW will do here; what matters is that neither the line, its
            // master row nor the document remains.
            EXPECT_NE(answer, QVariant(int(constants::NEW))) << c.name;
            EXPECT_FALSE(line.has_pk()) << c.name << ": nothing keeps a key of the rolled-back save";
            EXPECT_EQ(count("SELECT count(*) FROM item WHERE pn = '" + c.pn.toStdString() + "'"), 0)
                << c.name;
            EXPECT_EQ(count("SELECT count(*) FROM document"), 0) << c.name;
        }
    }
}

// Deleting a row of the documents table deletes the stored document; a new one only leaves.
TEST_F(ItemDbTest, RemovingADocumentRowDeletesItsStoredRow) {
    QTemporaryDir dir;
    InventoryItem line;
    line.save();
    ItemDocument stored;
    stored.set_value(QStringLiteral("_item"), line.pk());
    stored.setName(QStringLiteral("Stored"));
    stored.setData(write_file(dir, QStringLiteral("s.pdf"), sample_bytes(5)));
    ASSERT_EQ(stored.write(), QVariant(int(constants::NEW)));
    line.fetchDocuments();
    auto* table = line.documents_table();
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The new document becomes row 1 behind the stored one in row 0. Removing row 1 first keeps
    // the index of the stored row unchanged.
    table->append(std::make_unique<ItemDocument>());
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->getObjectByIntIndex(1), table->get(1));
    EXPECT_EQ(table->removeItemByIndex(1), QVariantList{true});
    EXPECT_EQ(count("SELECT count(*) FROM document"), 1) << "a new document only leaves the table";
    EXPECT_EQ(table->removeItemByIndex(0), QVariantList{true});
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(count("SELECT count(*) FROM document"), 0) << "the stored document is deleted";
    // value(0) gives an invalid QVariant for an empty list, and that converts to false too, so the
    // check holds for an empty answer as well as for one that starts with false.
    EXPECT_FALSE(table->removeItemByIndex(0).value(0).toBool()) << "no such row";
}

} // namespace
