// The record views as QML sees them, over every record class the application declares: each
// property notifies or is constant; no exception leaves a property write, whatever is written
// and even when an observer fails; reading a property sends no query and changes nothing; and
// objects handed to QML live on the GUI thread in C++ ownership.
#include "ItemTestFixture.h"
#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/models/InventoryItem.h"
#include "object/models/ItemDocument.h"
#include "object/models/Models.h"
#include "object/models/RFQItem.h"
#include "object/view/QmlHandOver.h"
#include "object/view/Viewtify.h"

#include <QCoreApplication>
#include <QMetaProperty>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThread>

using namespace object;

namespace {

// One new record of every declared class that has a Qt side.
std::vector<std::unique_ptr<orm::Record>> one_of_each_view() {
    // The models are loaded before the registry is walked, because the sweep covers just the
    // classes the registry lists at that moment.
    itemtest::load_models_once();
    std::vector<std::unique_ptr<orm::Record>> out;
    for (const orm::ModelMeta* m : orm::Registry::instance().models()) {
        if (m->abstract())
            continue;
        auto r = m->create();
        // A record without a QObject side stays in r and is destroyed at the end of the turn, so
        // callers may take the QObject of what they get without a null check.
        if (dynamic_cast<QObject*>(r.get()))
            out.push_back(std::move(r));
    }
    return out;
}

QObject* qobject(const std::unique_ptr<orm::Record>& r) {
    return dynamic_cast<QObject*>(r.get());
}

TEST(ViewsForQml, EveryPropertyHasANotifySignalOrIsConstant) {
    const auto records = one_of_each_view();
    // A lower bound, so that an empty or shortened registry fails here instead of letting the loop
    // pass with nothing checked.
    ASSERT_GE(records.size(), 11u) << "companies, contacts, nine line kinds and attached documents";
    for (const auto& r : records) {
        const QMetaObject* mo = qobject(r)->metaObject();
        // Counting from 0 takes in the inherited properties too, objectName of QObject among them.
        // A QML binding is evaluated again when the notify signal fires, so a property with
        // neither a signal nor the constant mark could leave a stale value on screen.
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            EXPECT_TRUE(p.hasNotifySignal() || p.isConstant())
                << mo->className() << "." << p.name() << " neither notifies nor is constant";
        }
    }
}

TEST(ViewsForQml, NoExceptionLeavesAPropertyWriteWhateverIsWritten) {
    auto sink = std::make_shared<vx::log::MemoryHandler>();
    vx::log::root_logger().addHandler(sink);
    QObject stranger;
    // Several values fit no ordinary field: 1 << 40 is 1099511627776 and overflows a 32-bit int,
    // 1e300 overflows any built-in integer, and 30 February makes an invalid QDate. stranger is a
    // plain QObject of no record class, declared before the records so that it outlives them.
    const std::vector<QVariant> values = {QVariant(),
                                          QString(),
                                          QStringLiteral("two\nlines"),
                                          QString(QChar(0)),
                                          QStringLiteral("not a number"),
                                          1e300,
                                          -1,
                                          QVariant(qlonglong(1) << 40),
                                          true,
                                          QDate(2024, 2, 30),
                                          QVariantList{1, "x"},
                                          QVariantMap{{"a", 1}},
                                          QVariant::fromValue<QObject*>(&stranger)};
    const auto records = one_of_each_view();
    for (const auto& r : records) {
        QObject* o = qobject(r);
        auto* view = dynamic_cast<Viewtify*>(o);
        ASSERT_NE(view, nullptr) << o->metaObject()->className();
        // With this observer in place a write that reaches the observers throws inside the setter,
        // so the loop covers both ways to fail: the value being refused and the observer giving
        // up.
        view->register_changed_callback([] { throw std::runtime_error("observer failed"); });
        const QMetaObject* mo = o->metaObject();
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (!p.isWritable())
                continue;
            for (const QVariant& v : values)
                EXPECT_NO_THROW(o->setProperty(p.name(), v))
                    << mo->className() << "." << p.name() << " = " << v.toString().toStdString();
        }
    }
    bool refusalLogged = false;
    for (const QString& line : sink->lines())
        refusalLogged = refusalLogged || line.contains(QStringLiteral("observer failed (property"));
    EXPECT_TRUE(refusalLogged) << "a failing observer is reported as the write's refusal";
    // The root logger is shared by the whole process, so the handler must come off or later tests
    // would keep feeding it.
    vx::log::root_logger().removeHandler(sink);
}

// A refused write is announced to the field that made it (refused, with the property and the
// reason); an accepted one is not.
TEST(ViewsForQml, ARefusedWriteEmitsRefusedWithThePropertyAndTheReason) {
    itemtest::load_models_once();
    struct Case {
        const char* name;
        const char* property;
        QVariant value;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"order not a whole number", "order", QStringLiteral("abc"), true},
        {"order a whole number", "order", 3, false},
        {"a plain text", "desc", QStringLiteral("Valve"), false},
    };
    for (const Case& c : cases) {
        RFQItem line;
        QSignalSpy spy(&line, &Viewtify::refused);
        line.setProperty(c.property, c.value);
        ASSERT_EQ(spy.count(), c.refused ? 1 : 0) << c.name;
        EXPECT_EQ(line.write_refused(), c.refused) << c.name;
        if (c.refused) {
            // The signal carries the property name first and the reason second. Only the presence
            // of the reason is checked, so its wording may change without touching this test.
            EXPECT_EQ(spy.at(0).at(0).toString(), QString::fromLatin1(c.property)) << c.name;
            EXPECT_FALSE(spy.at(0).at(1).toString().isEmpty()) << c.name << ": the reason";
        }
    }
}

// googletest does not allow TEST and TEST_F in one suite, so the test that needs the database
// fixture gets a suite of its own.
class StoredRecordsForQml : public itemtest::ItemDbTest {};

TEST_F(StoredRecordsForQml, ReadingAPropertySendsNoQueryAndChangesNothing) {
    const int rfqKey = rfq();
    RFQItem line;
    line.setPn(QStringLiteral("READ-1"));
    line.set_value(QStringLiteral("_trans"), rfqKey);
    line.save();
    InventoryItem stock;
    stock.setPn(QStringLiteral("READ-1"));
    stock.save();
    ItemDocument doc;
    doc.set_value(QStringLiteral("_item"), stock.pk());
    doc.set_value(QStringLiteral("_data"), QByteArray("bytes"));
    doc.save();

    std::vector<std::unique_ptr<orm::Record>> loaded;
    for (const orm::ModelMeta* m : {&Contact::staticMeta(), &Company::staticMeta(), &RFQItem::staticMeta(),
                                    &InventoryItem::staticMeta(), &ItemDocument::staticMeta()})
        for (auto& r : orm::QuerySet(*m).fetch())
            loaded.push_back(std::move(r));
    auto listed = ItemDocument::list_for_item(stock.pk());
    ASSERT_EQ(listed.size(), 1u);
    loaded.push_back(std::move(listed.front()));
    ASSERT_GE(loaded.size(), 6u);

    for (const auto& r : loaded) {
        QObject* o = qobject(r);
        auto* view = dynamic_cast<Viewtify*>(o);
        ASSERT_NE(view, nullptr);
        QSignalSpy changed(view, &Viewtify::has_changed_signal);
        const QMetaObject* mo = o->metaObject();
        // The baseline is read after the loading above and anew for each record, so only
        // statements sent by the property reads can raise the count.
        const long long before = orm::statement_count();
        QVariantList first, second;
        // All properties are read once before any is read again, so a getter that alters another
        // property shows up as a difference between the passes; reading each twice in a row would
        // miss it.
        for (int i = 0; i < mo->propertyCount(); ++i)
            first << mo->property(i).read(o);
        for (int i = 0; i < mo->propertyCount(); ++i)
            second << mo->property(i).read(o);
        EXPECT_EQ(orm::statement_count(), before) << mo->className() << ": reading sent a query";
        EXPECT_EQ(changed.count(), 0) << mo->className();
        EXPECT_FALSE(view->has_changed()) << mo->className();
        for (int i = 0; i < first.size(); ++i)
            EXPECT_EQ(first[i], second[i]) << mo->className() << "." << mo->property(i).name();
    }
}

TEST(ViewsForQml, HandedOverObjectsLiveOnTheGuiThreadInCppOwnership) {
    itemtest::load_models_once();
    std::unique_ptr<Contact> contact;
    QObject* attachedCompany = nullptr;
    QThread* worker = QThread::create([&] {
        contact = std::make_unique<Contact>();
        auto company = std::make_shared<Company>();
        company->set_pk(7);
        attachedCompany = company.get();
        contact->set_value(QStringLiteral("_company"), 7);
        contact->attach(QStringLiteral("_company"), company);
        // The call is made on the worker because Qt lets only the thread an object lives in push
        // it to another; once the worker has ended it would be too late.
        hand_to_qml(contact.get());
    });
    worker->start();
    // Waiting first makes it sound to read contact and attachedCompany here, and keeps the locals
    // the lambda refers to alive while it runs.
    worker->wait();
    delete worker;
    QThread* gui = QCoreApplication::instance()->thread();
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->thread(), gui) << "a record built on a worker thread does not stay there";
    EXPECT_EQ(attachedCompany->thread(), gui) << "its attached records go with it";
    EXPECT_EQ(QQmlEngine::objectOwnership(contact.get()), QQmlEngine::CppOwnership);
    EXPECT_EQ(QQmlEngine::objectOwnership(attachedCompany), QQmlEngine::CppOwnership);
    // Company 7 was never saved, so the answer can only come from the attached record; after the
    // key becomes 8 the attached pk 7 no longer matches and the result is null.
    EXPECT_EQ(contact->company_object(), attachedCompany) << "the company loaded with the contact is read";
    contact->set_value(QStringLiteral("_company"), 8);
    EXPECT_EQ(contact->company_object(), nullptr) << "an attached record of another key is not the company";
}

} // namespace
