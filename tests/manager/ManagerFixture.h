#pragma once
// Set-up of the database object manager's tests: a fresh database of the test cluster per test
// (the record-list fixture, with its document inserts), the program's install files, a back end
// whose context properties are recorded, every message box answered by the dialog script (its
// transcript is what the user saw), the "gui" log kept in memory, and inserts of offers and lines.
#include "gui/DialogScript.h"
#include "gui/GuiTestSupport.h"
#include "gui/backend/Backend.h"
#include "gui/backend/DBObjectManager.h"
#include "gui/backend/Status.h"
#include "logger/Logger.h"
#include "object/ListTestFixture.h"
#include "object/models/Customer.h"
#include "object/view/Viewtify.h"
#include "object/view/av_trans/AVTransView.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace managertest {

using listtest::q;

inline std::string sql_text(const QVariant& v) {
    return v.isValid() ? q(v.toString()) : std::string("NULL");
}

struct Offer {
    QString pn;
    double price = 10;
    QVariant cond = QStringLiteral("NE");
    QVariant supplier = QStringLiteral("ACME");
    QString location = QStringLiteral("Partners");
    QString qty = QStringLiteral("5");
    QString delivery = QStringLiteral("14 days");
    QVariant remarks{};
    QVariant cert{};
    QString date = QStringLiteral("2024-03-01");
    QVariant desc = QStringLiteral("Valve");
};

class ManagerTest : public listtest::ListDbTest {
protected:
    void SetUp() override {
        ListDbTest::SetUp();
        if (IsSkipped())
            return;
        m_install = std::make_unique<guitest::InstallFolder>();
        m_log = std::make_shared<vx::log::MemoryHandler>();
        vx::log::Logger& log = vx::log::get_logger(QStringLiteral("gui"));
        m_logLevel = log.level();
        log.addHandler(m_log);
        log.setLevel(vx::log::Level::DEBUG);
        gui::DialogScript::install({});
        gui::backend::BackendOptions options;
        options.pluginServerPort = 0;
        options.exitFunction = [](int) {};
        m_backend = std::make_unique<gui::backend::Backend>(
            [this](const QString& name, const QVariant& value) { m_published.emplace_back(name, value); },
            nullptr, options);
        // The list of all companies starts reading at construction: let it end first.
        settle();
    }
    void TearDown() override {
        if (m_backend) {
            settle();
            m_backend.reset();
        }
        if (m_log) {
            vx::log::get_logger(QStringLiteral("gui")).removeHandler(m_log);
            vx::log::get_logger(QStringLiteral("gui")).setLevel(m_logLevel);
        }
        gui::DialogScript::uninstall();
        ListDbTest::TearDown();
    }

    gui::backend::Backend& b() { return *m_backend; }
    gui::backend::DBObjectManager& m() { return m_backend->db_object_manager(); }

    // Processes events until the background reads of every table have ended.
    void settle(int ms = 200) { QTest::qWait(ms); }

    // Waits until the proxy's record list has finished its newest read.
    static bool loaded(gui::SortProxyModel* proxy, int timeoutMs = 10000) {
        return proxy &&
               QTest::qWaitFor([&] { return proxy->_data()->generation() > 0 && !proxy->_data()->reading(); },
                               timeoutMs);
    }

    // What the message boxes showed ("title | text"), in order.
    static QStringList shown() { return gui::DialogScript::active()->transcript(); }
    QString last_error_detail() { return b().status().error_message().box()->detailedText(); }

    // The messages of the "gui" logger, in order.
    QStringList log_messages() const {
        QStringList out;
        for (const vx::log::Record& r : m_log->records())
            out << r.message;
        return out;
    }
    QString log_text() const {
        QStringList out;
        for (const vx::log::Record& r : m_log->records())
            out << r.message + QLatin1Char('\n') + r.trace;
        return out.join(QLatin1Char('\n'));
    }

    // ---- inserts ----
    int new_item(const QString& pn, const QVariant& desc = {}) {
        return itemtest::insert_id("INSERT INTO item (pn, \"desc\") VALUES (" + q(pn) + ", " +
                                   sql_text(desc) + ") RETURNING id");
    }
    // A stock line; its key.
    int new_offer(const Offer& o) {
        const int item = new_item(o.pn, o.desc);
        return itemtest::insert_id("INSERT INTO inventory_item_rel (item_ptr_id, delivery, price, qty, date, "
                                   "cond, supplier, location, "
                                   "remarks, cert_source) VALUES (" +
                                   std::to_string(item) + ", " + q(o.delivery) + ", " +
                                   std::to_string(o.price) + ", " + q(o.qty) + ", " + q(o.date) + ", " +
                                   sql_text(o.cond) + ", " + sql_text(o.supplier) + ", " + q(o.location) +
                                   ", " + sql_text(o.remarks) + ", " + sql_text(o.cert) + ") RETURNING id");
    }
    int new_rfq_line(const QVariant& rfq, const QString& pn, const QVariant& desc = {},
                     const QString& qty = QStringLiteral("1")) {
        const int item = new_item(pn, desc);
        return itemtest::insert_id(
            "INSERT INTO rfq_item_rel (item_ptr_id, rfq_id, qty, cond, target_price) VALUES (" +
            std::to_string(item) + ", " +
            (rfq.isValid() ? rfq.toString().toStdString() : std::string("NULL")) + ", " + q(qty) +
            ", 'NE', 0) RETURNING id");
    }
    // A line of a commercial document of `kind` ("quote", "po", "invoice"...); document 0: none.
    int new_commit_line(const std::string& kind, int document, const QString& pn,
                        const QString& qty = QStringLiteral("1"), const QString& cond = QStringLiteral("NE"),
                        const QVariant& desc = QStringLiteral("Valve"), double price = 10) {
        const int item = new_item(pn, desc);
        return itemtest::insert_id(
            "INSERT INTO commit_item_rel (item_ptr_id, delivery, cond, qty, cert_source, " + kind + "_id, " +
            kind + "_price) VALUES (" + std::to_string(item) + ", 'Stock', " + q(cond) + ", " + q(qty) +
            ", 'FAA', " + (document ? std::to_string(document) : std::string("NULL")) + ", " +
            std::to_string(price) + ") RETURNING id");
    }

    std::unique_ptr<guitest::InstallFolder> m_install;
    std::shared_ptr<vx::log::MemoryHandler> m_log;
    vx::log::Level m_logLevel = vx::log::Level::NOTSET;
    std::vector<std::pair<QString, QVariant>> m_published;
    std::unique_ptr<gui::backend::Backend> m_backend;
};

} // namespace managertest
