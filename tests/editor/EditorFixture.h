#pragma once
// Set-up of the document editor's tests: a fresh database of the test cluster per test, the data
// model loaded once with the shipped settings (put back before every test), a back end whose
// document manager reads the record tables of support/EditorTables, every box answered by the
// dialog script (its transcript says what was shown), the log lines of the process, and helpers
// that store contacts and documents through the record classes.
#include "gui/BackendFixture.h"
#include "gui/DialogScript.h"
#include "gui/backend/Backend.h"
#include "gui/backend/Status.h"
#include "gui/backend/TransManager.h"
#include "gui/backend/TransView.h"
#include "gui/models/BasicList.h"
#include "gui/models/BasicTable.h"
#include "gui/models/SortProxyModel.h"
#include "lib/orm/Connection.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/view/av_item/AVItemView.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/ModelList.h"
#include "support/EditorTables.h"
#include "support/TestSupport.h"

#include <QMessageBox>
#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace editortest {

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Tests that need no record tables answer false: the manager then has none, and nothing reads
    // the database in the background.
    virtual bool wants_tables() const { return true; }
    // Runs after the shipped settings are put back, before the back end is made (settings the
    // back end reads at construction).
    virtual void before_backend() {}

    gui::backend::Backend& backend() { return *m_backend->backend; }
    gui::backend::TransManager& manager() { return backend().trans_manager(); }
    EditorTables& tables() { return *m_tables; }

    // Processes events until `done` holds (5 s at most); answers done().
    bool wait_for(const std::function<bool()>& done, int timeoutMs = 5000);
    // Waits until no record list of the tables and open views is reading.
    void settle();

    // Puts the shipped settings back.
    void restore_settings();
    // Replaces one setting of the settings document (path of keys) and stores it.
    void set_setting(const QStringList& path, const QVariant& value);
    // The same for a value that the settings store refuses (of another type than the schema's):
    // written into the stored row by SQL and read back, as an older or hand-edited database may
    // hold it.
    void store_setting_as_is(const QStringList& path, const QVariant& value);
    // The boxes shown so far ("title | text") and the detail of the last error box.
    QStringList boxes() const;
    QString error_detail();
    // Log messages (no format) of a logger ("" for any) at a level (NOTSET for any).
    QStringList messages(const QString& logger = {}, vx::log::Level level = vx::log::Level::NOTSET) const;

    // Stored records, made through the record classes.
    std::shared_ptr<object::Contact> stored_contact(const QString& name, const QString& company = {});
    template <class Doc> std::shared_ptr<Doc> new_document(const std::shared_ptr<object::Contact>& contact) {
        auto doc = std::make_shared<Doc>();
        if (contact)
            doc->setContact(contact.get());
        return doc;
    }
    template <class Line>
    Line* add_line(object::AVTransView& doc, const QString& pn, const QString& qty = {}) {
        auto line = std::make_shared<Line>();
        line->setPn(pn);
        if (!qty.isEmpty())
            line->setQty(qty);
        doc.items()->append(line);
        return line.get();
    }
    // write() of a document, failing the test unless it is saved.
    void save(object::AVTransView& doc);
    long long count(const std::string& sql);
    std::string text(const std::string& sql);

    std::unique_ptr<vxtest::TestDatabase> m_db;
    std::unique_ptr<guitest::BackendFixture> m_backend;
    EditorTables* m_tables = nullptr;
    std::shared_ptr<vx::log::MemoryHandler> m_log;
    vx::log::Level m_rootLevel = vx::log::Level::WARNING;
};

} // namespace editortest
