/*
 * Checks how makecls chooses the metatype of a new class from the metatypes of its bases. The
 * ordered list of special metatypes forms a MetaKey: an empty key gives the root metatype, a
 * single entry is used as it is, and longer keys get a combined metatype that metadic() keeps for
 * reuse. The registry and the build counter outlive a single test, so each test puts its own tag
 * or names into what it declares and compares counts with a value taken beforehand.
 */
#include "utils/MetclassGen.h"

#include <gtest/gtest.h>

using namespace utils::metaclass;

namespace {

// Two class families with metatypes of their own, as the persistent models and the Qt objects have.
struct Families {
    const TypeInfo* modelMeta;
    const TypeInfo* viewMeta;
    const TypeInfo* model;
    const TypeInfo* view;
    QStringList* built;
};

// Builds two unrelated metatypes and one base class for each. The tag goes into each name, so
// combined names can be predicted: tag "MV" leads to "_ModelBaseMVWrapperMV".
Families families(const QString& tag) {
    // Static because the build steps below keep a pointer into it and can run long after this
    // function returns. std::map never moves its elements, so that pointer stays valid when later
    // tags are added.
    static std::map<QString, QStringList> logs;
    QStringList* log = &logs[tag];
    const TypeInfo* modelMeta = declare("ModelBase" + tag, {root_metatype()}, {}, nullptr,
                                        [log](const TypeInfo& cls) { log->append("model:" + cls.name()); });
    const TypeInfo* viewMeta = declare("Wrapper" + tag, {root_metatype()}, {}, nullptr,
                                       [log](const TypeInfo& cls) { log->append("view:" + cls.name()); });
    const TypeInfo* model = declare("Model" + tag, {}, {}, modelMeta);
    const TypeInfo* view = declare("QObject" + tag, {}, {}, viewMeta);
    // Drops anything logged while the two bases were declared, so a test's expected list holds
    // just the classes it creates itself.
    log->clear();
    return {modelMeta, viewMeta, model, view, log};
}

bool registered(const MetaKey& key) {
    return metadic().count(key) == 1;
}

TEST(ClassCombiner, PlainBasesUseTheRootMetatype) {
    const TypeInfo* plain = declare("Plain", {});
    const TypeInfo* a = makecls()("A", {});
    // Plain bases contribute nothing to the key, so this class ends up under the same empty key as
    // one without bases.
    const TypeInfo* b = makecls()("B", {plain, object_type()});
    EXPECT_EQ(a->metatype(), root_metatype());
    EXPECT_EQ(b->metatype(), root_metatype());
    EXPECT_EQ(metadic().at(MetaKey{}), root_metatype());
}

TEST(ClassCombiner, OneSpecialMetatypeIsUsedItself) {
    const Families f = families("One");
    // The counter covers the whole process, so only the difference from this starting value says
    // anything about this test.
    const int before = built_metatype_count();
    const TypeInfo* plain = declare("PlainOne", {});
    const TypeInfo* item = makecls()("ItemOne", {plain, f.model});
    EXPECT_EQ(item->metatype(), f.modelMeta);
    EXPECT_EQ(metadic().at(MetaKey{f.modelMeta}), f.modelMeta);
    EXPECT_EQ(built_metatype_count(), before);
    EXPECT_EQ(*f.built, QStringList{"model:ItemOne"});
}

TEST(ClassCombiner, ModelThenViewSharesOneCombinedMetatypeBuiltOnce) {
    const Families f = families("MV");
    const int before = built_metatype_count();
    const TypeInfo* item = makecls()("AVItem", {f.model, f.view});
    const TypeInfo* meta = item->metatype();
    EXPECT_EQ(meta->name(), "_ModelBaseMVWrapperMV");
    // Asserted rather than expected, because the next two lines index into the list.
    ASSERT_EQ(meta->bases().size(), 2u);
    EXPECT_EQ(meta->bases()[0], f.modelMeta);
    EXPECT_EQ(meta->bases()[1], f.viewMeta);
    EXPECT_TRUE(meta->derives_from(f.modelMeta));
    EXPECT_TRUE(meta->derives_from(f.viewMeta));
    EXPECT_TRUE(meta->is_metatype());
    EXPECT_EQ(meta->metatype(), root_metatype());
    // Both families' build steps ran, the model's first.
    EXPECT_EQ(*f.built, (QStringList{"model:AVItem", "view:AVItem"}));
    // The record class derives from both bases, model first.
    ASSERT_GE(item->mro().size(), 3u);
    EXPECT_EQ(item->mro()[1], f.model);
    EXPECT_EQ(item->mro()[2], f.view);

    // Same bases in the same order give the same key, so the stored metatype comes back and the
    // counter stays at before + 1. The extra namespace entry plays no part in the key.
    const TypeInfo* contact = makecls()("Contact", {f.model, f.view}, {{"table", "contact"}});
    EXPECT_EQ(contact->metatype(), meta);
    EXPECT_EQ(contact->namespace_().value("table"), "contact");
    EXPECT_EQ(built_metatype_count(), before + 1);
    EXPECT_EQ(metadic().at(MetaKey{f.modelMeta, f.viewMeta}), meta);

    // The other order is another combination.
    const TypeInfo* reversed = makecls()("Reversed", {f.view, f.model});
    EXPECT_NE(reversed->metatype(), meta);
    EXPECT_EQ(reversed->metatype()->name(), "_WrapperMVModelBaseMV");
    EXPECT_EQ(built_metatype_count(), before + 2);
}

TEST(ClassCombiner, CombinedMetatypesNest) {
    const Families f = families("Nest");
    const TypeInfo* record = makecls()("Record", {f.model, f.view});
    const TypeInfo* combined = record->metatype();
    const TypeInfo* extra = declare("Extra", {root_metatype()});
    const TypeInfo* extraBase = declare("ExtraBase", {}, {}, extra);
    const TypeInfo* nested = makecls()("Nested", {record, extraBase});
    // The name is an underscore plus the names of the key's entries. The first entry is already
    // called "_ModelBaseNestWrapperNest", hence the two underscores. The combined metatype enters
    // the key as one unit and is not split into its parts.
    EXPECT_EQ(nested->metatype()->name(), "__ModelBaseNestWrapperNestExtra");
    EXPECT_TRUE(nested->metatype()->derives_from(combined));
    EXPECT_TRUE(registered(MetaKey{combined, extra}));
}

TEST(ClassCombiner, ExplicitMetatypesAndPriority) {
    const Families f = families("Ex");
    const TypeInfo* special = declare("Special", {f.modelMeta});
    // A base whose metatype the explicit one derives from adds nothing.
    const TypeInfo* a = makecls({special})("ExA", {f.model});
    EXPECT_EQ(a->metatype(), special);
    // Special covers the model's metatype but not the view's, leaving the key {viewMeta, special}:
    // explicit metatypes come after those of the bases by default.
    const TypeInfo* b = makecls({special})("ExB", {f.model, f.view});
    EXPECT_EQ(b->metatype()->name(), "_WrapperExSpecial");
    // With the second argument true the explicit metatype goes first, which makes a different key
    // and so a different metatype.
    const TypeInfo* c = makecls({special}, true)("ExC", {f.model, f.view});
    EXPECT_EQ(c->metatype()->name(), "_SpecialWrapperEx");
    EXPECT_TRUE(registered(MetaKey{special, f.viewMeta}));
    EXPECT_TRUE(registered(MetaKey{f.viewMeta, special}));
}

TEST(ClassCombiner, KeysTheClassSystemRejectsFailAndAreNotStored) {
    const Families f = families("Bad");
    const TypeInfo* model2 = declare("Model2Bad", {}, {}, f.modelMeta);
    // Both bases bring the same metatype and the key keeps the duplicate, so the combined metatype
    // would list one base twice.
    EXPECT_THROW(makecls()("Twice", {f.model, model2}), TypeError);
    EXPECT_FALSE(registered(MetaKey{f.modelMeta, f.modelMeta}));

    const TypeInfo* derivedMeta = declare("DerivedMetaBad", {f.modelMeta});
    const TypeInfo* derivedModel = declare("DerivedModelBad", {}, {}, derivedMeta);
    // Here a metatype stands ahead of one derived from it, an order for which no consistent method
    // resolution order exists. The failed key must stay out of the registry, or a later lookup
    // would find an entry for it.
    EXPECT_THROW(makecls()("Inconsistent", {f.model, derivedModel}), TypeError);
    EXPECT_FALSE(registered(MetaKey{f.modelMeta, derivedMeta}));

    // A metatype that does not cover a base's metatype is a conflict.
    EXPECT_THROW(declare("Conflict", {f.model}, {}, f.viewMeta), TypeError);
    EXPECT_THROW(declare("NotAMeta", {}, {}, f.model), TypeError);
}

TEST(ClassCombiner, FailuresOfTheBuildPassThrough) {
    const TypeInfo* strict = declare("StrictMeta", {root_metatype()}, {}, nullptr, [](const TypeInfo& cls) {
        if (cls.namespace_().value("table").toString().isEmpty())
            throw std::runtime_error("model without table");
    });
    const TypeInfo* base = declare("StrictBase", {}, {{"table", "base"}}, strict);
    // StrictBase has a table, yet this fails: the build step sees the new class's own namespace,
    // not entries of its bases. The error arrives as the std::runtime_error the step threw.
    EXPECT_THROW(makecls()("NoTable", {base}), std::runtime_error);
    EXPECT_NO_THROW(makecls()("WithTable", {base}, {{"table", "t"}}));
}

} // namespace
