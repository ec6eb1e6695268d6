// A bot's state machine, job lists, control operations and Qt properties.
#include "BotFixture.h"

using namespace bottest;

namespace {
// Records that differ only in their part number. The tests keep the returned pointers, because
// they check for the identical record and not for an equal one.
std::shared_ptr<data::AvItem> offer(const char* pn) {
    return data::AvItem::create(Json{{"host", "zerar"}, {"pn", pn}, {"supplier", "S"}, {"price", 1}});
}
} // namespace

TEST(BotState, ANewBot) {
    BotEnv e;
    Bot& b = *e.bot;
    EXPECT_EQ(b.state(), BOT_STATE_STOP);
    EXPECT_EQ(b.property("action").toInt(), BOT_ACTION_READ);
    EXPECT_EQ(b.property("human_intervene").toInt(), HUMAN_INTERVENE_NONE);
    EXPECT_EQ(b.property("message").toString(), QStringLiteral("None"));
    EXPECT_EQ(b.property("current_screenshot").toString(), QStringLiteral("1"));
    EXPECT_TRUE(b.property("current_reading_view").toString().isEmpty());
    EXPECT_EQ(b.property("name").toString(), QStringLiteral("zerar"));
    EXPECT_TRUE(b.is_stopped());
    EXPECT_FALSE(b.is_running());
    EXPECT_FALSE(b.is_finished());
    EXPECT_EQ(b.current_target().kind, CurrentTarget::Kind::None);
    const QVariantMap na = b.property("current_target_view").toMap();
    // QVariantMap keeps its keys sorted, whereas the JSON form below keeps its own order and
    // begins with "title".
    EXPECT_EQ(na.keys(), (QStringList{"date", "location", "price", "size", "title"}));
    for (const QVariant& v : na)
        EXPECT_EQ(v.toString(), QStringLiteral("NA"));
    EXPECT_EQ(b.current_target_json().dump(),
              R"({"title":"NA","price":"NA","size":"NA","location":"NA","date":"NA"})");
    EXPECT_TRUE(b.property("queue_message_arr").toList().isEmpty());
    // The count is shown as text. It follows the provider's part numbers, as the bot given five of
    // them shows further down.
    EXPECT_EQ(b.property("total_target_view").toString(), QStringLiteral("1"));
    EXPECT_EQ(e.provider->browser_profile_dir, QStringLiteral("/tmp/scripted-profile"))
        << "the external driver's profile folder";
}

// One bot goes through all the steps, so each row starts from the state the row before it left.
// Adding or moving a row can change the signal counts of those after it.
TEST(BotState, TransitionsAndTheirSignals) {
    BotEnv e;
    Bot& b = *e.bot;
    // "emitted" is the number of stateChanged signals during the step; the other numbers are the
    // values once it has run.
    struct Step {
        const char* name;
        std::function<void()> run;
        int state, action, human, emitted;
    };
    // Reading does not wake a paused or stopped bot, but it does bring one back to RUN from the
    // ERROR of a log-in wait. The second set_reading(3) is silent, as neither the state nor the
    // number changes. The kind of human help is not cleared on recovery: LOG_IN stays until the
    // captcha replaces it, and CAPTCHA is still there at the end.
    const std::vector<Step> steps = {
        {"start", [&] { b.set_running(); }, BOT_STATE_RUN, 0, 0, 1},
        {"start again", [&] { b.set_running(); }, BOT_STATE_RUN, 0, 0, 0},
        {"pause", [&] { b.set_pausing(); }, BOT_STATE_PAUSE, 0, 0, 1},
        {"reading while paused", [&] { b.set_reading(3); }, BOT_STATE_PAUSE, 0, 0, 1},
        {"stop", [&] { b.set_stop(); }, BOT_STATE_STOP, 0, 0, 1},
        {"reading while stopped", [&] { b.set_reading(3); }, BOT_STATE_STOP, 0, 0, 0},
        {"log-in wait", [&] { b.set_log_in_required(); }, BOT_STATE_ERROR, 0, HUMAN_INTERVENE_LOG_IN, 2},
        {"reading after the wait", [&] { b.set_reading(4); }, BOT_STATE_RUN, 0, HUMAN_INTERVENE_LOG_IN, 2},
        {"captcha", [&] { b.set_solve_captcha_required(); }, BOT_STATE_ERROR, 0, HUMAN_INTERVENE_CAPTCHA, 2},
        {"captcha gone", [&] { b.resume_running(); }, BOT_STATE_RUN, 0, HUMAN_INTERVENE_CAPTCHA, 1},
        {"visiting", [&] { b.set_current_target(offer("A")); }, BOT_STATE_RUN, BOT_ACTION_WRITE,
         HUMAN_INTERVENE_CAPTCHA, 2},
        {"finished", [&] { b.set_finished(); }, BOT_STATE_FINISHED, BOT_ACTION_WRITE, HUMAN_INTERVENE_CAPTCHA,
         1},
    };
    for (const Step& s : steps) {
        // The step runs inside emits(), so the checks after this line see its result.
        EXPECT_EQ(emits(&b, s.run), s.emitted) << s.name;
        EXPECT_EQ(b.state(), s.state) << s.name;
        EXPECT_EQ(b.action(), s.action) << s.name;
        EXPECT_EQ(b.human_intervene(), s.human) << s.name;
    }
    // Left by set_reading(4); the captcha, the visit and the finish do not reset it.
    EXPECT_EQ(b.current_reading_view(), QStringLiteral("4"));
    EXPECT_TRUE(b.is_finished());
    EXPECT_EQ(e.sounds->count(utils::Sound::Warning), 1) << "only the captcha wait chimes";
}

TEST(BotState, CurrentTargetAndTheViewOfIt) {
    BotEnv e;
    Bot& b = *e.bot;
    auto a = offer("A");
    EXPECT_EQ(emits(&b, [&] { b.set_current_target(a); }), 2) << "action and the dictionary form";
    EXPECT_EQ(b.current_target().record, a);
    // The property hands out the record itself as a QObject, so the pointers are equal; the JSON
    // form is the record's own dictionary.
    EXPECT_EQ(qobject_cast<data::AvItem*>(b.property("current_target_view").value<QObject*>()), a.get());
    EXPECT_EQ(b.current_target_json(), a->convert_to_dict());
    // A record of the other type is refused before anything is stored, so the earlier target
    // stays.
    EXPECT_THROW(b.set_current_target(data::Object::create_for(QStringLiteral("zerar"))),
                 std::invalid_argument);
    EXPECT_EQ(b.current_target().record, a) << "unchanged";
    // The view can also be written with a plain map, which then replaces the record in the JSON
    // form. Writing an equal map again emits nothing, unlike the job lists, where an equal list
    // still emits.
    b.setProperty("current_target_view", QVariantMap{{"title", "x"}});
    EXPECT_EQ(b.current_target_json(), (Json{{"title", "x"}}));
    EXPECT_EQ(emits(&b, [&] { b.setProperty("current_target_view", QVariantMap{{"title", "x"}}); }), 0);
    // Each read of the empty target is a new map.
    BotEnv f;
    QVariantMap first = f.bot->property("current_target_view").toMap();
    first[QStringLiteral("title")] = QStringLiteral("changed");
    EXPECT_EQ(f.bot->property("current_target_view").toMap().value(QStringLiteral("title")).toString(),
              QStringLiteral("NA"));
}

TEST(BotState, JobListsAreReplacedNeverChanged) {
    BotEnv e;
    Bot& b = *e.bot;
    auto a = offer("A"), c = offer("C"), d = offer("D");
    for (const auto& r : {a, c, d})
        b.add_queue_list(r);
    // Keeps hold of the list as it is now. A pop puts a shorter list in its place instead of
    // editing this one, so it still has three entries afterwards.
    const RecordList held = b.queue_message_arr();
    // Jobs leave from the front, in the order they were added, and without a signal. Popping an
    // empty queue throws instead of returning null.
    EXPECT_EQ(emits(&b, [&] { EXPECT_EQ(b.pop_queue_message(), a); }), 0);
    EXPECT_EQ(held->size(), 3u) << "a reader's copy does not change";
    EXPECT_EQ(b.pop_queue_message(), c);
    EXPECT_EQ(b.pop_queue_message(), d);
    EXPECT_THROW(b.pop_queue_message(), std::out_of_range);
    // Unlike a pop, each addition to the sent list emits, even for a record that is already in it.
    EXPECT_EQ(emits(&b, [&] { b.add_sent(a); }), 1);
    EXPECT_EQ(emits(&b, [&] { b.add_sent(a); }), 1);
    EXPECT_EQ(b.sent_message_arr()->size(), 2u) << "the same record twice";
    b.add_error(c);
    EXPECT_EQ(b.property("sent_message_arr").toList().size(), 2);
    EXPECT_EQ(b.property("error_message_arr").toList().size(), 1);
    EXPECT_EQ(emits(&b, [&] { b.setProperty("error_message_arr", b.property("error_message_arr")); }), 1)
        << "writing an equal list emits too";

    // The pops above emptied the queue, so it holds exactly A, C and D again.
    for (const auto& r : {a, c, d})
        b.add_queue_list(r);
    // Negative indexes count from the end, so -1 is D.
    EXPECT_EQ(b.get_job_by_index(-1).toMap().value(QStringLiteral("pn")).toString(), QStringLiteral("D"));
    EXPECT_EQ(b.job_at(0)["pn"], "A");
    // Removing -1 takes D and leaves two jobs. The valid indexes are then -2 to 1, so 5 and -3
    // both throw.
    EXPECT_EQ(emits(&b, [&] { b.remove_job_by_index(-1); }), 1);
    EXPECT_EQ(b.queue_message_arr()->size(), 2u);
    EXPECT_THROW(b.job_at(5), std::out_of_range);
    EXPECT_THROW(b.remove_job_at(-3), std::out_of_range);

    // From QML an index outside the queue logs and changes nothing.
    e.logs->clear();
    // Starts at -1, a count that emits() cannot return.
    int n = -1;
    // Called by name, as QML would. Where job_at() and remove_job_at() throw, these slots log the
    // failed index and return normally.
    n = emits(&b, [&] { QMetaObject::invokeMethod(&b, "remove_job_by_index", Q_ARG(int, 7)); });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(b.queue_message_arr()->size(), 2u);
    QVariant got;
    QMetaObject::invokeMethod(&b, "get_job_by_index", Q_RETURN_ARG(QVariant, got), Q_ARG(int, -9));
    // An index outside the queue gives an invalid QVariant, which a caller can tell from a job.
    EXPECT_FALSE(got.isValid());
    EXPECT_EQ(e.logs->count("remove_job_by_index failed: list index out of range: 7"), 1);
    EXPECT_EQ(e.logs->count("get_job_by_index failed: list index out of range: -9"), 1);
}

TEST(BotState, ViewPropertiesThatOnlyEmit) {
    BotEnv e;
    Bot& b = *e.bot;
    // The write is announced but not stored, so the next read still gives the old text.
    EXPECT_EQ(emits(&b, [&] { b.setProperty("total_target_view", QStringLiteral("99")); }), 1);
    EXPECT_EQ(b.property("total_target_view").toString(), QStringLiteral("1"));
    EXPECT_EQ(emits(&b, [&] { b.setProperty("current_screenshot", QStringLiteral("233")); }), 1);
    EXPECT_EQ(b.property("current_screenshot").toString(), QStringLiteral("1"));
    // For message and state a signal means a change: writing the value already held is silent, and
    // moving from STOP to RUN emits once.
    EXPECT_EQ(emits(&b, [&] { b.setProperty("message", QStringLiteral("None")); }), 0);
    EXPECT_EQ(emits(&b, [&] { b.setProperty("state", BOT_STATE_STOP); }), 0);
    EXPECT_EQ(emits(&b, [&] { b.setProperty("state", BOT_STATE_RUN); }), 1);
    vxtest::ScriptedProviderOptions o;
    o.pn_list = QStringList{"A", "B", "C", "D", "E"};
    BotEnv five(o);
    EXPECT_EQ(five.bot->property("total_target_view").toString(), QStringLiteral("5"));
}

// Checks that each slot moves the bot's state and the scraper's flags together, since the scraper
// acts on its own flags.
TEST(BotState, SlotsPairTheStateWithTheScraper) {
    BotEnv e;
    Bot& b = *e.bot;
    b.start();
    EXPECT_EQ(b.state(), BOT_STATE_RUN);
    // The event is the scraper's pause mark: clear after start, set once the bot pauses.
    EXPECT_FALSE(b.scraper()._event_set());
    b.continue_l();
    EXPECT_EQ(b.state(), BOT_STATE_PAUSE) << "continue_l pauses as pause does";
    EXPECT_TRUE(b.scraper()._event_set());
    b.start();
    // Started again first, so that RUN afterwards shows abort_job() leaving the state alone. The
    // scraper is marked aborted, and its next check throws UserAbortError.
    b.abort_job();
    EXPECT_EQ(b.state(), BOT_STATE_RUN) << "abort_job leaves the state";
    EXPECT_TRUE(b.scraper()._is_aborted());
    EXPECT_THROW(b.scraper()._check_user_event(), UserAbortError);
    b.abort();
    EXPECT_EQ(b.state(), BOT_STATE_STOP);
    // One line from abort_job() and one from abort().
    EXPECT_EQ(e.logs->count("Aborting task"), 2);

    // Restart goes through the pusher's scraper to the driver; kill ends the browser.
    e.driver->clear_calls();
    b.restart_driver();
    EXPECT_EQ(e.driver->count("restart_driver"), 1);
    // Fetched after the restart, because the scraper now holds a new driver and the quit must
    // reach that one. The cast works because BotEnv's proxy factory returns the driver unwrapped.
    auto fresh = std::dynamic_pointer_cast<vxtest::ScriptedDriver>(b.scraper().driver());
    ASSERT_TRUE(fresh);
    b.kill();
    EXPECT_EQ(fresh->count("quit"), 1);
    EXPECT_EQ(e.logs->count("Terminating scarpers"), 1);

    // Without init_all() the bot has no parts to act on. restart_driver_op() and kill() throw,
    // while the slot restart_driver() turns the same failure into a log line.
    BotEnv bare({}, false, /*assemble*/ false);
    EXPECT_THROW(bare.bot->restart_driver_op(), std::logic_error);
    EXPECT_THROW(bare.bot->kill(), std::logic_error);
    bare.bot->restart_driver();
    EXPECT_EQ(bare.logs->count("restart_driver failed: the bot is not assembled"), 1) << "the slot logs";
}

TEST(BotState, WithoutAnExternalDriverTheScraperStartsOneAndTheProfileFolderIsTaken) {
    // Declared first, so the record store is destroyed last and outlives both bots. BotEnv is not
    // used, as it passes a driver to every bot.
    rectest::InstalledStore store;
    auto p = std::make_shared<vxtest::ScriptedProvider>();
    QStringList launched;
    BotOptions o;
    // Each launch appends two entries, so the two expected below mean a single launch, made while
    // the bot was being constructed.
    o.launcher = [&](const QString& profile, const QString& start) -> DriverPtr {
        launched << profile << start;
        return std::make_shared<vxtest::ScriptedDriver>();
    };
    Bot b(p, nullptr, false, o);
    EXPECT_EQ(launched, (QStringList{"1", ""}));
    EXPECT_EQ(p->browser_profile_dir, QStringLiteral("/tmp/scripted-profile"));
    // A driver without a profile folder (the fake driver) leaves it unset.
    auto q = std::make_shared<vxtest::ScriptedProvider>();
    Bot fake(q, std::make_shared<FakeDriver>(), false);
    // The folder is an optional value, and it must stay without one, not hold an empty path.
    EXPECT_FALSE(q->browser_profile_dir);
}
