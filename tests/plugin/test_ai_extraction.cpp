// AI item extraction against a fake of the streamed Messages interface (and of the
// chat-completions one) on 127.0.0.1 that records each request.
#include "CountingProgress.h"
#include "lib/pdf/PdfText.h"
#include "lib/text/PyJson.h"
#include "logger/Logger.h"
#include "object/ItemTestFixture.h"
#include "plugin/AiExtraction.h"
#include "utils/Progress.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using plugin::AiError;
using plugin::AiLimits;
using Json = nlohmann::ordered_json;
using plugintest::CountingProgress;

namespace {

// Configured as the key of both services. It has to be a text that turns up nowhere else, because
// expect_key_nowhere() searches error messages and log records for it.
const char* kKey = "sk-test-SECRET-4711";
constexpr int kStepMs = 5; // how long a busy progress object takes over a step

// Frames one server-sent event: a name line, a data line and the blank line that ends it. dump()
// without an indent escapes line breaks, so the JSON stays on its one data line.
std::string sse(const std::string& type, const Json& data) {
    return "event: " + type + "\ndata: " + data.dump() + "\n\n";
}

// A reply stream with these text deltas.
std::string stream_of(const std::vector<std::string>& deltas, bool stop = true) {
    std::string s = sse("message_start", {{"type", "message_start"}, {"message", {{"id", "m1"}}}});
    s += sse(
        "content_block_start",
        {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
    // A line that starts with a colon is a comment in an event stream; having one in every reply
    // checks that the reader skips it.
    s += ": keep-alive\n\n";
    for (const auto& d : deltas)
        s += sse("content_block_delta", {{"type", "content_block_delta"},
                                         {"index", 0},
                                         {"delta", {{"type", "text_delta"}, {"text", d}}}});
    s += sse("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}});
    // Without the stop events the stream breaks off after its content block, so a test can append
    // an event of its own or let the reply end too early.
    if (stop) {
        s += sse("message_delta", {{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}}}});
        s += sse("message_stop", {{"type", "message_stop"}});
    }
    return s;
}

// The test sets the next answers through answer_with() and reads what came through keys() and
// last_request(): the server's threads take both under the fake's lock.
class FakeAi {
public:
    // A status other than 200 sends errorBody at once. For a stream, silentMs passes before the
    // response starts, delayMs after each chunk, and stallMs after the last chunk while the
    // connection stays open. The chat endpoint uses only the status and the two bodies, without
    // any delay.
    struct Answer {
        int status = 200;
        std::string errorBody;
        // The array is cut between a name and its value, so neither delta is valid JSON and the
        // client has to join them before parsing.
        std::string reply = stream_of({"[{\"pn\": ", "\"PN-1\"}]"});
        std::string chatReply;
        // 1 MiB, so a shorter stream goes out in a single write.
        size_t chunk = 1 << 20;
        int delayMs = 0, silentMs = 0, stallMs = 0;
    };

    FakeAi() {
        m_svr.Post("/v1/messages", [this](const httplib::Request& req, httplib::Response& res) {
            // A copy, so a later answer_with() cannot change a stream that is already being sent.
            const Answer a = take(req.body, req.get_header_value("x-api-key"));
            if (a.status != 200) {
                res.status = a.status;
                res.set_content(a.errorBody, "application/json");
                return;
            }
            if (a.silentMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(a.silentMs));
            res.set_chunked_content_provider(
                "text/event-stream",
                [this, a](size_t, httplib::DataSink& sink) {
                    const std::string& s = a.reply;
                    for (size_t at = 0; at < s.size(); at += a.chunk) {
                        // A client that has hung up shows here as an unwritable sink or a failed
                        // write. Returning false ends the stream, and the release callback below
                        // then gets success as false.
                        if (!sink.is_writable() ||
                            !sink.write(s.data() + at, std::min(a.chunk, s.size() - at)))
                            return false;
                        if (a.delayMs)
                            std::this_thread::sleep_for(std::chrono::milliseconds(a.delayMs));
                    }
                    if (a.stallMs)
                        std::this_thread::sleep_for(std::chrono::milliseconds(a.stallMs));
                    sink.done();
                    return true;
                },
                [this](bool success) { ended = true, endedOk = success; });
        });
        m_svr.Post("/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
            const Answer a = take(req.body, req.get_header_value("Authorization"));
            res.status = a.status;
            res.set_content(a.status == 200 ? a.chatReply : a.errorBody, "application/json");
        });
        // Binding before the thread starts means the port is known when the constructor returns,
        // so url() can go straight into the settings.
        port = m_svr.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_svr.listen_after_bind(); });
        // Waits until the server runs, so that a very short test cannot reach stop() in the
        // destructor before listening has begun.
        while (!m_svr.is_running())
            std::this_thread::yield();
    }
    ~FakeAi() {
        // stop() makes the listening call return; without it the join would wait forever.
        m_svr.stop();
        m_thread.join();
    }
    // Changes the answers of the requests that come from now on.
    void answer_with(const std::function<void(Answer&)>& change) {
        // The change runs under the lock, so it must not call back into last_request() or keys().
        // Fields it leaves alone keep their values from earlier calls, which lets a test set the
        // reply once and then vary the chunk size.
        std::lock_guard<std::mutex> g(m_mx);
        change(m_answer);
    }
    Json last_request() {
        std::lock_guard<std::mutex> g(m_mx);
        // A null value when no request has come yet, otherwise the newest body parsed.
        return m_bodies.empty() ? Json() : vx::text::json_loads(m_bodies.back());
    }
    std::vector<std::string> keys() {
        std::lock_guard<std::mutex> g(m_mx);
        return m_keys;
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    // Atomic because tests read it without the lock while server threads count.
    std::atomic<int> requests{0};
    // Set when a reply stream is released and not reset afterwards, so they suit tests that start
    // a single stream. endedOk tells a finished stream from one the client broke off.
    std::atomic<bool> ended{false}, endedOk{false};
    int port = 0;

private:
    // Records one request and answers how to answer it.
    Answer take(const std::string& body, const std::string& key) {
        std::lock_guard<std::mutex> g(m_mx);
        // Recorded before the answer is chosen, so refused requests count and can be inspected as
        // well.
        m_bodies.push_back(body);
        m_keys.push_back(key);
        ++requests;
        return m_answer;
    }

    std::mutex m_mx;
    Answer m_answer;
    std::vector<std::string> m_bodies, m_keys;
    httplib::Server m_svr;
    std::thread m_thread;
};

// Points both services at a fake of its own for each test and collects the log, so the tests can
// check what was sent and what was written about it.
class AiExtraction : public itemtest::ItemDbTest {
protected:
    void SetUp() override {
        ItemDbTest::SetUp();
        // The base class may have skipped or failed the test, leaving no usable configuration. The
        // log handler then stays null, which TearDown() checks before removing it.
        if (IsSkipped() || HasFatalFailure())
            return;
        log = std::make_shared<vx::log::MemoryHandler>();
        vx::log::root_logger().addHandler(log);
        set({{"ai", "anthropic_api_key", kKey},
             {"ai", "anthropic_url", ai.url()},
             {"ai", "deepseek_api_key", kKey},
             {"ai", "deepseek_url", ai.url()}});
        QVariantMap cfg = *object::get_cfg();
        QVariantMap email = cfg.value("email").toMap();
        // Written apart from the other settings because set() takes only strings. The request's
        // note names the first address; the second is there to show that it is left out.
        email["generic_emails"] = QVariantList{"quotes@quoting-app.example", "other@x.example"};
        cfg["email"] = email;
        ASSERT_EQ(object::write_cfg(cfg), "");
    }
    void TearDown() override {
        if (log)
            vx::log::root_logger().removeHandler(log);
        ItemDbTest::TearDown();
    }
    void set(const std::vector<std::array<QString, 3>>& values) {
        QVariantMap cfg = *object::get_cfg();
        for (const auto& v : values) {
            // toMap() gives a copy, so the changed group has to be put back into the configuration
            // before the whole is written.
            QVariantMap g = cfg.value(v[0]).toMap();
            g[v[1]] = v[2];
            cfg[v[0]] = g;
        }
        ASSERT_EQ(object::write_cfg(cfg), "");
    }
    std::vector<std::string> texts(const Json& request) {
        std::vector<std::string> out;
        // Fits the Claude request, whose content is a list of text blocks. In the DeepSeek request
        // content is one string, which those tests read directly.
        for (const auto& b : request["messages"][0]["content"])
            out.push_back(b["text"]);
        return out;
    }
    QString pdf(const QStringList& pages, bool imageOnly = false) {
        // The counter gives each document its own file name, so a test can build several without
        // overwriting one.
        const QString path = dir.filePath(QStringLiteral("f%1.pdf").arg(++pdfs));
        QPdfWriter w(path);
        QPainter p(&w);
        for (int i = 0; i < pages.size(); ++i) {
            // The writer starts with a page already open; a new page before the first text would
            // leave an empty one and upset the page counts.
            if (i)
                w.newPage();
            if (imageOnly) {
                // The picture takes the place of the text, so the page has nothing for text
                // extraction to find and its string in the list is ignored.
                QImage img(200, 100, QImage::Format_RGB32);
                img.fill(Qt::red);
                p.drawImage(QPoint(100, 100), img);
            } else {
                QFont f = p.font();
                f.setPointSize(14);
                p.setFont(f);
                p.drawText(QPoint(300, 600), pages[i]);
            }
        }
        // Ending the painter completes the file, which has to happen before the path is handed to
        // a reader.
        p.end();
        return path;
    }
    void expect_key_nowhere(const std::string& message) {
        EXPECT_EQ(message.find(kKey), std::string::npos) << message;
        // Goes through everything logged since SetUp(), not just the records of the last call.
        for (const auto& r : log->records())
            EXPECT_FALSE(r.message.contains(kKey)) << r.message.toStdString();
    }

    FakeAi ai;
    QTemporaryDir dir;
    int pdfs = 0;
    std::shared_ptr<vx::log::MemoryHandler> log;
};

} // namespace

TEST_F(AiExtraction, TheRequestHoldsTheBlocksInOrderAndTheTwelveNames) {
    EXPECT_EQ(plugin::ai_attribute_names(),
              (QStringList{"pn", "desc", "mfg", "ac", "vc", "delivery", "price", "qty", "cond", "supplier",
                           "location", "cert_source"}));
    const QString threePages = pdf({"Page one PN-1", "Page two PN-2", "Page three PN-3"});
    struct Case {
        const char* name;
        QString text, pdf;
        // Four blocks are fixed; a text and a PDF add one each, so a request with both has 4 + 1 +
        // 1 = 6.
        int blocks;
        // P is the number of PDF pages and D the number of text deltas. Three pages and the
        // default reply's two deltas give 3 + 2 + 2 = 7; without a PDF it is 0 + 2 + 2 = 4.
        int steps; // P + D + 2
    };
    const std::vector<Case> cases{
        {"empty text, no PDF", "", "", 4, 0 + 2 + 2},
        {"text only, non-ASCII kept", QString::fromUtf8("Preis 12,50 \xe2\x82\xac f\xc3\xbcr PN-1"), "", 5,
         4},
        {"text and PDF", "Body", threePages, 6, 3 + 2 + 2},
        {"PDF only", "", threePages, 5, 7},
    };
    for (const Case& c : cases) {
        CountingProgress progress;
        // The limits are in seconds: 5 to wait for data and 20 for the whole call.
        const auto result = plugin::process_quote_with_claude(c.text, c.pdf, &progress, {5, 20});
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(*result, Json::parse(R"([{"pn": "PN-1"}])")) << c.name;
        EXPECT_EQ(progress.steps, c.steps) << c.name;
        const Json req = ai.last_request();
        EXPECT_EQ(req["model"], "claude-3-7-sonnet-20250219");
        EXPECT_EQ(req["max_tokens"], 4096);
        EXPECT_EQ(req["stream"], true);
        ASSERT_EQ(req["messages"].size(), 1u);
        EXPECT_EQ(req["messages"][0]["role"], "user");
        const auto t = texts(req);
        ASSERT_EQ(static_cast<int>(t.size()), c.blocks) << c.name;
        EXPECT_EQ(t[0].rfind("Return array of json objects, only array and nothing else", 0), 0u);
        EXPECT_TRUE(QString::fromStdString(t[0]).endsWith(
            ", attributes are below. The text to extract attribute comes afterwards"));
        EXPECT_EQ(t[1],
                  "Please note quotes@quoting-app.example isn't a supplier's email, its the app used by the "
                  "suppliers.");
        EXPECT_EQ(t[2],
                  "Please note partsbase, ilsmart, ririrore are only marketplaces and not suppliers, the "
                  "supplier is actually using them");
        EXPECT_EQ(
            t[3],
            "Extract the following attributes:\n- pn\n- desc\n- mfg\n- ac\n- vc\n- delivery\n- price\n- "
            "qty\n- cond\n- supplier\n- location\n- cert_source");
        if (!c.text.isEmpty()) {
            EXPECT_EQ(t[4], ("The text : " + c.text).toStdString()) << "UTF-8, unchanged";
        }
        if (!c.pdf.isEmpty()) {
            // The PDF comes last whether or not a text block precedes it, hence back() and not a
            // fixed index.
            const QString block = QString::fromStdString(t.back());
            EXPECT_TRUE(block.startsWith("PDF Content: ")) << c.name;
            EXPECT_TRUE(block.contains("Page one PN-1") && block.contains("Page three PN-3"))
                << block.toStdString();
        }
        EXPECT_EQ(ai.keys().back(), kKey);
    }
}

TEST_F(AiExtraction, PdfsThatHoldNoTextOrAreNoPdf) {
    CountingProgress progress;
    const auto imageOnly = pdf({"", ""}, true);
    ASSERT_TRUE(plugin::process_quote_with_claude("", imageOnly, &progress, {5, 20}).has_value());
    // A PDF without text is no error: its block is still sent, with the bare prefix.
    EXPECT_EQ(texts(ai.last_request()).back(), "PDF Content: ") << "both texts empty";
    EXPECT_EQ(progress.steps, 2 + 2 + 2);
    // The count is compared after the bad files to show that the PDF is read before the service is
    // contacted. A file that is no PDF and one that does not exist end in the same exception type.
    const int before = ai.requests;
    for (const QString& bad :
         {vxtest::source_dir() + "/tests/fixtures/editor/not a pdf.pdf", dir.filePath("none.pdf")}) {
        CountingProgress p;
        EXPECT_THROW(plugin::process_quote_with_claude("x", bad, &p, {5, 20}), vx::pdf::PdfError);
    }
    EXPECT_EQ(ai.requests, before) << "nothing sent";
    EXPECT_THROW(plugin::process_quote_with_claude("x", "", nullptr), AiError) << "no progress object";
}

TEST_F(AiExtraction, EventsSplitAtAnyByteGiveTheSameReply) {
    ai.answer_with([&](FakeAi::Answer& a) {
        // The accented letter is two bytes in UTF-8, so one-byte chunks cut through it as well as
        // through field names and the blank lines between events. The code fence is also spread
        // over both deltas.
        a.reply = stream_of({"```json\n[{\"pn\": \"A\xc3\xa9\", ", "\"qty\": \"2\"}]\n```"});
    });
    for (size_t chunk : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64)}) {
        ai.answer_with([&](FakeAi::Answer& a) { a.chunk = chunk; });
        CountingProgress progress;
        const auto r = plugin::process_quote_with_claude("t", "", &progress, {5, 30});
        ASSERT_TRUE(r.has_value()) << chunk;
        EXPECT_EQ(*r, Json::parse("[{\"pn\": \"A\xc3\xa9\", \"qty\": \"2\"}]")) << chunk;
        // Steps follow the deltas and not the pieces read: two deltas plus 2 make 4 at any chunk
        // size.
        EXPECT_EQ(progress.steps, 4) << chunk;
    }
}

TEST_F(AiExtraction, ACancelAtADeltaClosesTheConnection) {
    std::vector<std::string> many(200, "x");
    // At 116 bytes an event, the 200 deltas make some 23,200 bytes, or over 360 chunks 10 ms
    // apart. The stream thus lasts more than three seconds and is still running when the cancel
    // comes.
    ai.answer_with([&](FakeAi::Answer& a) {
        a.reply = stream_of(many);
        a.chunk = 64;
        a.delayMs = 10;
    });
    CountingProgress progress;
    // There is no PDF, so two steps come before the first delta.
    progress.cancelAt = 2 + 5; // the fifth delta
    try {
        plugin::process_quote_with_claude("t", "", &progress, {5, 30});
        FAIL() << "the cancel ends the call";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Operation aborted by user");
    }
    EXPECT_EQ(progress.steps, 7) << "no step after the cancel";
    // The fake notices the closed connection only when it next tries to write, on its own thread,
    // so the test polls for up to two seconds.
    for (int i = 0; i < 200 && !ai.ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ai.ended) << "the service saw the connection end";
    EXPECT_FALSE(ai.endedOk) << "before the stream was done";
}

TEST_F(AiExtraction, RefusalsBrokenStreamsAndSilenceAreErrorsWithinTheLimit) {
    struct Case {
        const char* name;
        int status;
        std::string errorBody;
        std::string reply;
        int silentMs, stallMs;
        std::string expected;
    };
    // The service's own message repeats the key. The expected text has *** in its place, so the
    // client must mask the key before it builds the error.
    const std::string echoKey =
        std::string(
            R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key )") +
        kKey + "\"}}";
    // The expected texts are compared as prefixes, because some errors end in details from a
    // library. 1e400 is beyond the largest double, about 1.8e308, so the whole event is refused
    // even though the number sits in a field of no interest. The last two cases tell silence
    // before the response from silence within the stream.
    const std::vector<Case> cases{
        {"401", 401, echoKey, "", 0, 0,
         "The AI service refused the request (HTTP 401): invalid x-api-key ***"},
        {"429", 429,
         R"({"type":"error","error":{"type":"rate_limit_error","message":"Number of requests exceeded"}})",
         "", 0, 0, "The AI service refused the request (HTTP 429): Number of requests exceeded"},
        {"overload", 529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
         "", 0, 0, "The AI service refused the request (HTTP 529): Overloaded"},
        {"error event", 200, "",
         stream_of({"[1"}, false) +
             sse("error",
                 {{"type", "error"}, {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}}),
         0, 0, "The AI service reported an error: overloaded_error: Overloaded"},
        {"event with a number past a double", 200, "",
         stream_of({"[1"}, false) + "event: content_block_delta\ndata: {\"type\":\"ping\",\"n\":1e400}\n\n",
         0, 0, "The AI service sent an unreadable event: "},
        {"end before message_stop", 200, "", stream_of({"[1]"}, false), 0, 0,
         "The AI service's reply ended before the message was complete"},
        {"silent service", 200, "", stream_of({"[]"}), 4000, 0, "The AI service cannot be reached: "},
        {"stalled stream", 200, "", stream_of({"[]"}, false), 0, 4000, "The AI service cannot be reached: "},
    };
    for (const Case& c : cases) {
        ai.answer_with([&](FakeAi::Answer& a) {
            a.status = c.status;
            a.errorBody = c.errorBody;
            a.reply = c.reply;
            a.silentMs = c.silentMs;
            a.stallMs = c.stallMs;
        });
        CountingProgress progress;
        const auto start = std::chrono::steady_clock::now();
        try {
            // One second to wait for data and three for the whole call. The 4000 ms pauses outlast
            // both, so the call can only finish in time by giving up by itself.
            plugin::process_quote_with_claude("t", "", &progress, {1, 3});
            ADD_FAILURE() << c.name << ": no error";
        } catch (const AiError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.expected, 0), 0u) << c.name << ": " << e.what();
            expect_key_nowhere(e.what());
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << c.name;
    }
}

TEST_F(AiExtraction, MissingSettingsAreNamedBeforeAnythingIsSent) {
    struct Case {
        const char* group;
        const char* key;
        QString value;
        const char* named;
    };
    // A value of one space counts as missing just like an empty one.
    for (const Case& c : std::vector<Case>{{"ai", "anthropic_api_key", "", "ai.anthropic_api_key"},
                                           {"ai", "anthropic_url", " ", "ai.anthropic_url"}}) {
        QVariantMap cfg = *object::get_cfg();
        // Restored after each case, so the second one fails for its own setting and not for the
        // first.
        const QVariantMap saved = cfg;
        QVariantMap g = cfg.value(c.group).toMap();
        g[c.key] = c.value;
        cfg[c.group] = g;
        ASSERT_EQ(object::write_cfg(cfg), "");
        CountingProgress progress;
        try {
            plugin::process_quote_with_claude("t", "", &progress);
            ADD_FAILURE() << c.named;
        } catch (const AiError& e) {
            EXPECT_TRUE(std::string(e.what()).find(c.named) != std::string::npos) << e.what();
        }
        // No step was taken either, so the settings are checked before any work is reported.
        EXPECT_EQ(progress.steps, 0);
        ASSERT_EQ(object::write_cfg(saved), "");
    }
    EXPECT_EQ(ai.requests, 0);
}

TEST_F(AiExtraction, AnEmptyQuotingAddressListLeavesItsNoteOut) {
    QVariantMap cfg = *object::get_cfg();
    QVariantMap email = cfg.value("email").toMap();
    email["generic_emails"] = QVariantList{}; // as shipped
    cfg["email"] = email;
    ASSERT_EQ(object::write_cfg(cfg), "");

    CountingProgress progress;
    const auto r = plugin::process_quote_with_claude("Body", "", &progress, {5, 20});
    ASSERT_TRUE(r.has_value()) << "the request was sent and answered";
    const auto t = texts(ai.last_request());
    // Three fixed blocks and the text make 4, so the empty list drops the whole block and does not
    // send a note without an address.
    ASSERT_EQ(t.size(), 4u) << "blocks 1, 3, 4 and the text";
    EXPECT_EQ(t[1].rfind("Please note partsbase, ilsmart, ririrore", 0), 0u);
    EXPECT_EQ(t[2].rfind("Extract the following attributes:\n", 0), 0u);
    EXPECT_EQ(t[3], "The text : Body");

    ai.answer_with([&](FakeAi::Answer& a) { a.chatReply = R"({"choices":[{"message":{"content":"[]"}}]})"; });
    ASSERT_TRUE(plugin::process_quote_with_deepseek("Body", "", {5, 20}).has_value());
    const std::string user = ai.last_request()["messages"][1]["content"];
    // The marketplace note directly follows the attribute list, with no gap where the address note
    // would have stood.
    EXPECT_NE(user.find("- cert_source\n\nPlease note partsbase"), std::string::npos) << user;
    EXPECT_EQ(user.find("isn't a supplier's email"), std::string::npos) << user;
    // One request to each service.
    EXPECT_EQ(ai.requests, 2);
}

TEST_F(AiExtraction, AnswersPastTheirCapsAndUnreadableEventsEndAsErrors) {
    struct Case {
        const char* name;
        bool deepseek;
        int status;
        // Placed in all three answer fields; status and deepseek decide which of them the client
        // gets to see.
        std::string body; // the stream, the chat answer or the error reply
        std::string expected;
    };
    // Ends in a closing brace, which a case below cuts off to add a number field before closing
    // the object again.
    const std::string delta =
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"})";
    // Sizes against the limits of this test: one event of 300 KiB is over the 128 KiB event cap,
    // and is refused as a stream error before its text is measured against the reply cap. 400 data
    // lines of 1000 bytes pass the same cap without completing an event. Forty deltas of 1024
    // bytes are small events, but the seventeenth takes the text to 17408 bytes, over 16384. The 1
    // MiB bodies exceed the answer cap.
    const std::vector<Case> cases{
        {"one event's data past the event cap", false, 200, stream_of({std::string(300 << 10, 'a')}),
         "The AI service sent an unreadable stream: "},
        {"data lines that never reach a blank line", false, 200,
         std::string("event: content_block_delta\n") +
             [] {
                 std::string s;
                 // No blank line follows, so the event stays open and its data keeps growing; a
                 // cap checked only on complete events would not stop it.
                 for (int i = 0; i < 400; ++i)
                     s += "data: " + std::string(1000, 'b') + "\n";
                 return s;
             }(),
         "The AI service sent an unreadable stream: event stream data longer than "},
        {"the reply text past its cap in small deltas", false, 200,
         stream_of(std::vector<std::string>(40, std::string(1024, 'c'))),
         "The AI service's reply is longer than 16384 bytes"},
        {"a number out of range in an event", false, 200,
         stream_of({"["}, false) + "event: content_block_delta\ndata: " + delta.substr(0, delta.size() - 1) +
             R"(,"n":1e400})" + "\n\n",
         "The AI service sent an unreadable event: "},
        {"an index out of range in an event", false, 200,
         stream_of({"["}, false) + "event: content_block_delta\ndata: " +
             R"({"type":"content_block_delta","index":-1e400,"delta":{"type":"text_delta","text":"x"}})" +
             "\n\n",
         "The AI service sent an unreadable event: "},
        {"an error reply past the answer cap", false, 500, std::string(1 << 20, 'e'),
         "The AI service's answer is too long: "},
        {"a chat answer past the answer cap", true, 200,
         R"({"choices":[{"message":{"content":")" + std::string(1 << 20, 'f') + R"("}}]})",
         "The AI service's answer is too long: "},
        {"a chat answer with a number out of range", true, 200,
         R"({"choices":[{"message":{"content":"[]"}}],"usage":{"total_tokens":1e400}})",
         "The AI service's answer holds no reply text: "},
        {"a chat answer whose content is no text", true, 200, R"({"choices":[{"message":{"content":7}}]})",
         "The AI service's answer holds no reply text: "},
    };
    const AiLimits small{5, 30, 16 << 10}; // answers and events may hold 128 KiB
    for (const Case& c : cases) {
        ai.answer_with([&](FakeAi::Answer& a) {
            a.status = c.status;
            a.errorBody = c.body;
            a.reply = c.body;
            a.chatReply = c.body;
        });
        CountingProgress progress;
        try {
            if (c.deepseek)
                plugin::process_quote_with_deepseek("t", "", small);
            else
                plugin::process_quote_with_claude("t", "", &progress, small);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const AiError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.expected, 0), 0u) << c.name << ": " << e.what();
        }
    }
}

TEST_F(AiExtraction, AStreamTricklingUnderEachWaitEndsAtTheWholeCallLimit) {
    ai.answer_with([&](FakeAi::Answer& a) {
        // About 11,600 bytes at ten a second would take some twenty minutes, and no single wait is
        // long enough to fail.
        a.reply = stream_of(std::vector<std::string>(100, "x"));
        a.chunk = 1;
        a.delayMs = 100; // a byte every 0.1 s: a 1 s wait for data never passes
    });
    CountingProgress progress;
    try {
        plugin::process_quote_with_claude("t", "", &progress, {1, 2});
        FAIL() << "the whole-call limit ends the call";
    } catch (const AiError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("The AI service cannot be reached: ", 0), 0u) << e.what();
    }
    // Up to ten seconds for the fake's next write to find the connection closed.
    for (int i = 0; i < 500 && !ai.ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(ai.ended) << "the service saw the connection end";
    EXPECT_FALSE(ai.endedOk) << "before its stream was done";
}

// A progress object that takes its time over each step (a busy GUI hand-over, say) while the service
// streams deltas that are no text without pause: the call still ends at its whole-call limit, later
// by one piece of the stream at most (curl hands over a piece, 16 KiB, at a time).
TEST_F(AiExtraction, ABusyProgressCannotCarryTheStreamPastItsWholeCallLimit) {
    // These deltas add nothing to the reply text, so the cap on that text cannot end the call in
    // place of the time limit.
    const std::string delta =
        sse("content_block_delta", {{"type", "content_block_delta"},
                                    {"index", 0},
                                    {"delta", {{"type", "input_json_delta"}, {"partial_json", "x"}}}});
    std::string reply = sse("message_start", {{"type", "message_start"}, {"message", {{"id", "m1"}}}});
    // With a 5 ms step for each, reading all 20000 events would take 100 seconds, far beyond the
    // one-second limit.
    for (int i = 0; i < 20000; ++i)
        reply += delta;
    ai.answer_with([&](FakeAi::Answer& a) { a.reply = reply; });
    // The using declaration keeps the base class's other show_progress() overloads visible, which
    // the override would otherwise hide.
    class SlowProgress final : public utils::Progress {
    public:
        using Progress::show_progress;
        void show_progress(int, const QString&, bool) override {}
        void inc_progress() override {
            ++steps;
            std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
        }
        void finish_progress(const QString&, const QVariant&) override {}
        void complete_progress_save_msg(const QString&) override {}
        void complete_progress_error_save_pdf_msg(const QString&, const QString&) override {}
        void complete_progress_no_excel_in_system(const QString&) override {}
        int steps = 0;
    } progress;
    constexpr int kLimitMs = 1000;
    try {
        plugin::process_quote_with_claude("t", "", &progress, {5, kLimitMs / 1000.0});
        FAIL() << "the whole-call limit ends the call";
    } catch (const AiError& e) {
        // The words "whole call" are part of the check: a time-out while waiting for data would
        // not satisfy it.
        EXPECT_EQ(std::string(e.what()).rfind(
                      "The AI service cannot be reached: Request timed out (whole call)", 0),
                  0u)
            << e.what();
    }
    // Each step takes kStepMs: the steps that fit in the limit, and one piece's events after it.
    const int onePiece = int(16384 / delta.size()) + 1;
    // 1000 / 5 + 127 + 2 = 329 steps at most, where a reader that ignored the limit within a piece
    // or between pieces would go on towards 20000.
    EXPECT_LE(progress.steps, kLimitMs / kStepMs + onePiece + 2) << "events were read after the limit";
}

TEST(AiExtractionReply, FencesAreRemovedAnywhere) {
    struct Case {
        const char* reply;
        // No value means that the reply is not valid JSON once the fences are gone.
        std::optional<Json> expected;
    };
    // The fence with json goes as a whole, since the word left in front of the array would not
    // parse; the match is case-sensitive, so JSON in capitals fails. Backticks inside a string go
    // too: three vanish, and of four one stays. Any JSON value is accepted, such as an object or
    // the number 3, but prose before the array is not.
    const std::vector<Case> cases{
        {"```json\n[{\"pn\": \"A\"}]\n```", Json::parse(R"([{"pn": "A"}])")},
        {"[]", Json::array()},
        {"Here is the array: []", std::nullopt},
        {"[{\"d\": \"a```b\"}]", Json::parse(R"([{"d": "ab"}])")},
        {"[{\"d\": \"a````b\"}]", Json::parse(R"([{"d": "a`b"}])")},
        {"```JSON\n[]\n```", std::nullopt},
        {"", std::nullopt},
        {"[{\"pn\": \"A\"", std::nullopt},
        {"{\"a\": 1}", Json::parse(R"({"a": 1})")},
        {"3", Json(3)},
        {"[{\"pn\":\"AB-1\",\"qty\":1e400}]", std::nullopt}, // a number out of range: no value
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugin::parse_json_reply(c.reply), c.expected) << c.reply;
}

TEST_F(AiExtraction, DeepSeekSendsSystemAndUserMessages) {
    ai.answer_with([&](FakeAi::Answer& a) {
        // The chat reply arrives in one piece, but its text is fenced like a streamed one and goes
        // through the same clean-up.
        a.chatReply =
            R"({"choices":[{"message":{"role":"assistant","content":"```json\n[{\"pn\": \"D-1\"}]\n```"}}]})";
    });
    const auto r = plugin::process_quote_with_deepseek(QString::fromUtf8("Text \xc3\xa9"), "", {5, 20});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, Json::parse(R"([{"pn": "D-1"}])"));
    const Json req = ai.last_request();
    EXPECT_EQ(req["model"], "deepseek-chat");
    EXPECT_EQ(req["max_tokens"], 4096);
    ASSERT_EQ(req["messages"].size(), 2u);
    EXPECT_EQ(req["messages"][0]["role"], "system");
    EXPECT_TRUE(QString::fromStdString(req["messages"][0]["content"]).endsWith("parser."));
    const std::string user = req["messages"][1]["content"];
    EXPECT_EQ(user.rfind("Extract the following attributes:\n- pn\n", 0), 0u);
    // The parts that Claude gets as separate blocks are one string here, parted by blank lines:
    // attributes, address note, marketplace note, then the text.
    EXPECT_NE(user.find("- cert_source\n\nPlease note quotes@quoting-app.example isn't"), std::string::npos);
    EXPECT_NE(user.find("actually using them.\n\nThe text : Text \xc3\xa9"), std::string::npos);
    // The key travels in the Authorization header with a Bearer prefix, while the Claude request
    // sends it bare in x-api-key.
    EXPECT_EQ(ai.keys().back(), std::string("Bearer ") + kKey);
    ai.answer_with([&](FakeAi::Answer& a) {
        // The chat reply set earlier is still in place, but any status other than 200 makes the
        // fake send errorBody.
        a.status = 401;
        a.errorBody = R"({"error":{"message":"Authentication Fails","type":"authentication_error"}})";
    });
    try {
        plugin::process_quote_with_deepseek("t", "");
        FAIL();
    } catch (const AiError& e) {
        EXPECT_STREQ(e.what(), "The AI service refused the request (HTTP 401): Authentication Fails");
    }
}
