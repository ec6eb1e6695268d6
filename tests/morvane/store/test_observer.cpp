// Insert observers: process-wide registries keyed by space, pairs called around each insert.
#include "StoreFixture.h"
#include "morvane/KeyError.h"
#include "support/TestSupport.h"

using namespace morvane;
using namespace storetest;

TEST(InsertObservers, RegistrationsAreSharedAndCalledInOrder) {
    struct Case {
        const char* name;
        std::function<void(std::vector<QString>& calls)> run;
        std::vector<QString> expected;
    };
    int n = 0;
    // Registrations last for the whole process, so each case takes new names (obs_space_1,
    // obs_space_2 and so on) to keep pairs of earlier cases from being called.
    auto fresh = [&n] { return QStringLiteral("obs_space_%1").arg(++n); };
    // The callbacks refer to the caller's vector, which lives for one round of the loop, while the
    // registration stays. A space used in one case must therefore not be notified again in a later
    // one.
    auto pair = [](std::vector<QString>& calls, const QString& tag) {
        return BeginEndSubscriber{
            [&calls, tag](int row) { calls.push_back(tag + " begin " + QString::number(row)); },
            [&calls, tag] { calls.push_back(tag + " end"); }};
    };
    // The case with x, y, x shows that a repeated registration is neither merged nor dropped: x is
    // called once for each time it was attached. The row number is passed through unchanged,
    // negative ones included.
    const std::vector<Case> cases = {
        {"nobody registered",
         [&](auto&) {
             const QString sp = fresh();
             Observer().notify_begin(sp, 3);
             Observer().notify_end(sp);
         },
         {}},
        {"registered through one instance, notified by another",
         [&](auto& calls) {
             const QString sp = fresh();
             Observer a, b;
             a.attach_begin_end(pair(calls, "p"), sp);
             b.notify_begin(sp, 5);
             b.notify_end(sp);
         },
         {"p begin 5", "p end"}},
        {"two pairs in registration order, one of them twice",
         [&](auto& calls) {
             const QString sp = fresh();
             Observer o;
             o.attach_begin_end(pair(calls, "x"), sp);
             o.attach_begin_end(pair(calls, "y"), sp);
             o.attach_begin_end(pair(calls, "x"), sp);
             o.notify_begin(sp, -1);
         },
         {"x begin -1", "y begin -1", "x begin -1"}},
        {"a pair of space a is not called for b",
         [&](auto& calls) {
             const QString a = fresh(), b = fresh();
             Observer().attach_begin_end(pair(calls, "a"), a);
             Observer().notify_begin(b, 0);
             Observer().notify_end(b);
         },
         {}},
        {"single-callback registry",
         [&](auto& calls) {
             const QString sp = fresh();
             Observer().attach(
                 [&calls](const QVariantList& args) { calls.push_back(args.value(0).toString()); }, sp);
             Observer().notify(sp, {QStringLiteral("hello")});
         },
         {"hello"}},
    };
    for (const Case& c : cases) {
        std::vector<QString> calls;
        c.run(calls);
        EXPECT_EQ(calls, c.expected) << c.name;
    }
}

TEST(InsertObservers, LinesMissingKeysAndErrors) {
    Logs logs({QStringLiteral("observer")});
    Observer o;
    EXPECT_NO_THROW(o.notify(QStringLiteral("space"))) << "the initial entry exists, empty";
    // The two kinds of registry treat an unknown space differently: notify throws, while
    // notify_begin and notify_end simply call nobody.
    EXPECT_THROW(o.notify(QStringLiteral("obs_unregistered")), KeyError);
    o.notify_begin(QStringLiteral("obs_unregistered"), 0);
    o.notify_end(QStringLiteral("obs_unregistered"));
    // "Observing changes" appears twice although the second notify threw, so the line is written
    // before the space is looked up.
    EXPECT_EQ(logs.messages(), (std::vector<QString>{"Observing changes", "Observing changes",
                                                     "Observing begin", "Observing end"}));
    for (const auto& r : logs.mem->records())
        EXPECT_EQ(r.level, vx::log::Level::WARNING);

    // A subscriber that throws stops the notification; the ones after it are not called.
    int after = 0;
    // The throwing subscriber has to be attached first, because subscribers are called in
    // registration order and the counter behind it proves the stop.
    o.attach_begin_end({[](int) { throw std::runtime_error("boom"); }, [] {}}, QStringLiteral("obs_throw"));
    o.attach_begin_end({[&](int) { ++after; }, [] {}}, QStringLiteral("obs_throw"));
    EXPECT_THROW(o.notify_begin(QStringLiteral("obs_throw"), 0), std::runtime_error);
    EXPECT_EQ(after, 0);

    // A subscriber may register another one while it is being called.
    int late = 0;
    o.attach_begin_end({[&](int) {
                            o.attach_begin_end({[&](int) { ++late; }, [] {}}, QStringLiteral("obs_reg"));
                        },
                        [] {}},
                       QStringLiteral("obs_reg"));
    // The first round registers the inner subscriber without calling it. The second round calls it
    // once and registers another that again has to wait, so late goes 0, then 1, not 2.
    o.notify_begin(QStringLiteral("obs_reg"), 0);
    EXPECT_EQ(late, 0);
    o.notify_begin(QStringLiteral("obs_reg"), 0);
    EXPECT_EQ(late, 1);

    vxtest::CaptureStdout out;
    o.test();
    EXPECT_EQ(out.text(), "Whayyy \n");
}

TEST(InsertObservers, StoreCallsThePairAroundEachAdd) {
    TempStore t;
    auto s = t.open();
    const QString sp = QStringLiteral("obs_store");
    std::vector<QString> calls;
    // The callbacks read the space while the store is adding, which shows the timing: at begin the
    // new record is not yet in the list, at end it is. The space must already exist at the first
    // begin, since its size is read there.
    s->attach_begin_end({[&](int row) {
                             calls.push_back("begin " + QString::number(row) + " size " +
                                             QString::number(s->get_space(sp)->size()));
                         },
                         [&] { calls.push_back("end size " + QString::number(s->get_space(sp)->size())); }},
                        sp);
    s->add_vector(sp, rec(sp, "a"));
    s->add_vector(sp, rec(sp, "b"));
    // The row passed to begin is the index of the last record already present, the size minus one:
    // -1 for the empty space and 0 once "a" is in.
    EXPECT_EQ(calls, (std::vector<QString>{"begin -1 size 0", "end size 1", "begin 0 size 1", "end size 2"}));
    // An observer error is logged; the committed record stays in memory, paired with its end.
    Logs logs;
    // Attached through a separate Observer, yet the store reaches it, because the registry is
    // shared. The first pair is still registered for this space, so calls and s must still be
    // alive here.
    Observer().attach_begin_end({[](int) { throw std::runtime_error("model gone"); }, [] {}}, sp);
    EXPECT_TRUE(s->add_vector(sp, rec(sp, "c")));
    EXPECT_EQ(logs.first("Unexpected error adding vector: "),
              QStringLiteral("Unexpected error adding vector: model gone"));
    // "c" is in the list although a subscriber threw at its begin, which fits the true returned by
    // add_vector.
    EXPECT_EQ(keys_of(*s, sp), (QStringList{"a", "b", "c"}));
}
