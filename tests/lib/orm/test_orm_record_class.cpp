// The one shape of a record class: declared explicitly, once, on the declaring thread; used before
// that it fails with an error naming the class; afterwards queries build records of the class.
#include "OrmTestModels.h"
#include "lib/orm/RecordClass.h"

#include <thread>

using namespace orm;

namespace {

// Two small record classes over the logo table carry a check of the declaration rule. Probe is
// first used undeclared, where its uses have to throw, and is then declared, saved and fetched;
// LateProbe is declared from a second thread and has to stay undeclared. The first test relies on
// running before the second, which declares Probe and never undoes it.
class Probe : public RecordClass<Probe> {
public:
    static ModelBuilder describe() {
        ModelBuilder b("Probe", "logo");
        b.auto_pk("id", "id").text("name", "name").binary("image", "image");
        return b;
    }
    QString repr() const override { return "probe " + value("name").toString(); }
};

class LateProbe : public RecordClass<LateProbe> {
public:
    static ModelBuilder describe() {
        ModelBuilder b("LateProbe", "logo");
        b.auto_pk("id", "id");
        return b;
    }
};

class RecordClassShape : public ormtest::OrmDbTest {};

TEST_F(RecordClassShape, AClassUsedBeforeItIsDeclaredIsAClearError) {
    ASSERT_FALSE(Probe::declared());
    const std::vector<std::pair<const char*, std::function<void()>>> uses = {
        {"its descriptor table", [] { Probe::staticMeta(); }},
        {"a new record", [] { Probe p; }},
        {"a query", [] { Probe::objects(); }},
    };
    // ADD_FAILURE does not end the test, so a use that wrongly succeeds is reported and the
    // remaining uses still run.
    for (const auto& [what, use] : uses) {
        try {
            use();
            ADD_FAILURE() << what << " of an undeclared class must fail";
        } catch (const FieldError& e) {
            EXPECT_NE(std::string(e.what()).find("Probe"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("before it was declared"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(Registry::instance().find("Probe"), nullptr) << "nothing declares it behind the caller's back";
}

TEST_F(RecordClassShape, DeclaredOnceOnTheDeclaringThreadThenQueriesBuildItsRecords) {
    // The test models were declared on this thread; a declaration from another one is refused.
    std::string refused;
    // The error is caught inside the thread, because an exception leaving a thread function ends
    // the process. Its text is read after join(), so the shared string needs no lock.
    std::thread other([&] {
        try {
            LateProbe::declare();
        } catch (const FieldError& e) {
            refused = e.what();
        }
    });
    other.join();
    EXPECT_NE(refused.find("declared on another thread"), std::string::npos) << refused;
    EXPECT_FALSE(LateProbe::declared());

    const ModelMeta& meta = Probe::declare();
    // Addresses are compared, so an equal copy of the descriptor would not pass.
    EXPECT_EQ(&Probe::declare(), &meta) << "a second declaration answers the first";
    EXPECT_EQ(&Probe::staticMeta(), &meta);
    Probe p;
    p.set_value("name", "seal");
    p.set_value("image", QByteArray("x"));
    p.save();
    const auto rows = fetch<Probe>(Probe::objects().filter("name", "seal"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->repr(), QStringLiteral("probe seal")) << "the factory builds the class itself";
    // The fetched object is itself the Record: record() answers the same address.
    EXPECT_EQ(&rows[0]->record(), static_cast<Record*>(rows[0].get()));
}

} // namespace
