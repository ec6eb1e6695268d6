/*
 * Builds a prompt from a mail text and a PDF's text, posts it to one of two AI services and parses
 * the answer as JSON. Both paths share the prompt pieces, the settings lookup, the request set-up
 * and the error texts, and both read settings and PDF before anything is sent. The Claude path
 * feeds the reply to a stream reader as it arrives and reports progress; the DeepSeek path waits
 * for one whole answer and takes no progress object. Transfer failures and refusals become AiError
 * with the key masked, while a reply that is not JSON gives no value.
 */
#include "plugin/AiExtraction.h"

#include "plugin/AiExtractionReaders.h"

#include "lib/http/HttpClient.h"
#include "lib/pdf/PdfText.h"
#include "lib/text/PyJson.h"
#include "object/models/InventoryItem.h"
#include "object/models/UserConfig.h"
#include "utils/Progress.h"

#include <curl/curl.h>

#include <algorithm>
#include <iostream>

namespace plugin {

namespace {

// Names the services are not asked for. The match is exact and case-sensitive, so "order" does not
// drop a longer name that contains it.
const QStringList& excluded_names() {
    static const QStringList names{"id",         "offer",   "order", "item_ptr",
                                   "av_item_id", "remarks", "date",  "alt"};
    return names;
}

QString instruction_start() {
    return QStringLiteral(
        "Return array of json objects, only array and nothing else, don't add any text besides "
        "the array, your response will be parsed as it is as json");
}

QString parser_clause() {
    return QStringLiteral(
        "the array is converted directly into a list of objects with a standard JSON parser");
}

QString note_marketplaces() {
    return QStringLiteral(
        "Please note partsbase, ilsmart, ririrore are only marketplaces and not suppliers, the "
        "supplier is actually using them");
}

// One "- name" line per attribute. The names double as the keys expected in the answer, so they go
// out unchanged.
QString attribute_lines() {
    QStringList lines;
    for (const QString& name : ai_attribute_names())
        lines << QStringLiteral("- ") + name;
    return QStringLiteral("Extract the following attributes:\n") + lines.join(QLatin1Char('\n'));
}

// A missing document, group or key all end in an invalid variant, which the callers see as an
// empty text or an empty list. The document is fetched anew at each call, so a changed setting
// takes effect with the next request.
QVariant ai_setting(const QString& group, const QString& key) {
    const object::SettingsDocument cfg = object::get_cfg();
    return cfg ? cfg->value(group).toMap().value(key) : QVariant();
}

// Trimming makes a value of mere white space count as missing. The error names the setting, for
// example "ai.deepseek_url", and not its content.
QString required_text(const QString& group, const QString& key) {
    const QString v = ai_setting(group, key).toString().trimmed();
    if (v.isEmpty())
        throw AiError(QStringLiteral("The setting %1.%2 is empty: nothing was sent to the AI service")
                          .arg(group, key)
                          .toStdString());
    return v;
}

// The quoting service's address: the first of email.generic_emails; empty when the list is (the
// note about it is then left out).
QString quoting_app_sender() {
    const QVariantList list = ai_setting(QStringLiteral("email"), QStringLiteral("generic_emails")).toList();
    return list.isEmpty() ? QString() : list.first().toString().trimmed();
}

QString note_quoting_app(const QString& sender) {
    return QStringLiteral("Please note ") + sender +
           QStringLiteral(" isn't a supplier's email, its the app used by the suppliers.");
}

bool has_non_space(const QString& s) {
    for (const QChar c : s)
        if (!c.isSpace())
            return true;
    return false;
}

// The page-by-page text (a progress step per page), then the whole-layout text; the second
// wins when it holds anything but white space.
QString read_pdf_text(const QString& path, utils::Progress* progress) {
    // Collected even without a progress object, because this text is the fallback when the
    // whole-layout text is blank. An error thrown by the progress step leaves the function before
    // the second reading.
    QString pages;
    vx::pdf::page_texts(path, [&](const QString& page) {
        pages += page;
        if (progress)
            progress->inc_progress();
    });
    const QString whole = vx::pdf::text(path);
    return has_non_space(whole) ? whole : pages;
}

// A service text with the key taken out, should the service ever echo it.
QString masked(QString text, const QString& key) {
    // Replacing an empty text would insert the stars between all the characters, and
    // stream_messages may be called without a key.
    if (!key.isEmpty())
        text.replace(key, QStringLiteral("***"));
    return text;
}

QString endpoint(const QString& base, const char* path) {
    // All trailing slashes go, since the path brings its own: "base//" with "/v1/messages" gives
    // "base/v1/messages".
    QString b = base;
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    return b + QLatin1String(path);
}

// "HTTP 401: invalid x-api-key" from an error reply of either service.
QString refusal_text(const vx::http::Response& r, const QString& key) {
    // Accepts "error" as an object with a text "message" or as a plain text. For another shape, or
    // a body that is not JSON, the message stays empty and the start of the raw body is used
    // instead.
    QString message;
    try {
        const auto j = vx::text::json_loads(r.body.toStdString(), 16);
        if (j.is_object() && j.contains("error")) {
            const auto& e = j["error"];
            if (e.is_object() && e.contains("message") && e["message"].is_string())
                message = QString::fromStdString(e["message"].get<std::string>());
            else if (e.is_string())
                message = QString::fromStdString(e.get<std::string>());
        }
    } catch (const std::exception&) {
    }
    if (message.isEmpty())
        message = QString::fromUtf8(r.body.left(500)).trimmed();
    // The message is filled in last, so a "%1" inside it is not taken for a placeholder. Masking
    // the finished text covers both sources of the message; an empty body leaves just the status.
    return masked(QStringLiteral("The AI service refused the request (HTTP %1)%2")
                      .arg(r.status)
                      .arg(message.isEmpty() ? QString() : QStringLiteral(": ") + message),
                  key);
}

// Sets what both services share; the caller adds its own authentication headers afterwards.
vx::http::Request post(const QString& url, const AiLimits& limits, const std::string& body) {
    vx::http::Request req;
    req.maxReplyBytes = ai_answer_cap(limits);
    req.method = "POST";
    req.url = url;
    req.timeoutSec = limits.waitSec;
    req.totalTimeoutSec = limits.totalSec;
    req.body = QByteArray::fromStdString(body);
    req.headers.append({QByteArray("content-type"), QByteArray("application/json")});
    return req;
}

// The size limit is tested first so that an overlong answer gets its own wording; what is neither
// too long nor broken off is reported as unreachable. Curl's own text is masked as well.
AiError transfer_error(const vx::http::Error& e, const QString& key) {
    const QString lead =
        e.curlCode() == CURLE_FILESIZE_EXCEEDED ? QStringLiteral("The AI service's answer is too long: ")
        : vx::http::is_broken_answer(e)         ? QStringLiteral("The AI service's answer came incomplete: ")
                                                : QStringLiteral("The AI service cannot be reached: ");
    return AiError(masked(lead + QString::fromUtf8(e.what()), key).toStdString());
}

nlohmann::ordered_json text_block(const QString& text) {
    return {{"type", "text"}, {"text", text.toStdString()}};
}

} // namespace

// Read from a freshly built item, so an attribute added to InventoryItem enters the prompt by
// itself unless it is listed in excluded_names.
QStringList ai_attribute_names() {
    const object::InventoryItem item;
    QStringList out;
    for (const QString& name : item.get_attributes())
        if (!excluded_names().contains(name))
            out << name;
    return out;
}

std::optional<nlohmann::ordered_json> parse_json_reply(const QString& reply) {
    QString text = reply;
    // The longer mark must go first: removing the bare fence from "```json[1]```" would leave
    // "json[1]", which does not parse, while this order leaves "[1]". Fences inside string values
    // are removed too.
    text.remove(QStringLiteral("```json"));
    text.remove(QStringLiteral("```"));
    try {
        return vx::text::json_loads(text.toStdString());
    } catch (const vx::text::JsonError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) { // a number out of range: not readable JSON either
        return std::nullopt;
    }
}

std::optional<nlohmann::ordered_json> process_quote_with_claude(const QString& text, const QString& pdf_path,
                                                                utils::Progress* progress,
                                                                const AiLimits& limits) {
    // Checked before all else, as the pointer is dereferenced without a further test below.
    if (!progress)
        throw AiError("No progress object was given: nothing was sent to the AI service");
    const QString key = required_text(QStringLiteral("ai"), QStringLiteral("anthropic_api_key"));
    const QString url = required_text(QStringLiteral("ai"), QStringLiteral("anthropic_url"));
    const QString sender = quoting_app_sender();
    // 1.
    progress->inc_progress();
    // 2.-4.
    nlohmann::ordered_json content = nlohmann::ordered_json::array();
    // The instructions and notes come as separate blocks ahead of the mail and PDF text, as the
    // first block announces. An empty text or path adds no block.
    content.push_back(
        text_block(instruction_start() + QStringLiteral(", ") + parser_clause() +
                   QStringLiteral(", attributes are below. The text to extract attribute comes afterwards")));
    if (!sender.isEmpty())
        content.push_back(text_block(note_quoting_app(sender)));
    content.push_back(text_block(note_marketplaces()));
    content.push_back(text_block(attribute_lines()));
    if (!text.isEmpty())
        content.push_back(text_block(QStringLiteral("The text : ") + text));
    if (!pdf_path.isEmpty())
        content.push_back(text_block(QStringLiteral("PDF Content: ") + read_pdf_text(pdf_path, progress)));
    // 5.
    progress->inc_progress();
    // 6.
    nlohmann::ordered_json body{
        {"model", "claude-3-7-sonnet-20250219"},
        {"max_tokens", 4096},
        {"messages", nlohmann::ordered_json::array({{{"role", "user"}, {"content", content}}})},
        {"stream", true}};
    // With the default handler dump() throws on bytes that are not valid UTF-8; `replace` puts the
    // replacement character there and the request still goes out.
    vx::http::Request req = post(endpoint(url, "/v1/messages"), limits,
                                 body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    req.headers.append({QByteArray("x-api-key"), key.toUtf8()});
    req.headers.append({QByteArray("anthropic-version"), QByteArray("2023-06-01")});
    req.headers.append({QByteArray("accept"), QByteArray("text/event-stream")});
    // 7.-8.
    return parse_json_reply(QString::fromStdString(stream_messages(req, *progress, limits, key)));
}

// The reader decides when the message is complete; the transfer's own result matters only as long
// as it has not.
std::string stream_messages(vx::http::Request req, utils::Progress& progress, const AiLimits& limits,
                            const QString& key) {
    MessageStreamReader stream(progress, limits);
    // Returning false once the reader has stopped ends the transfer without waiting for the
    // service to close the connection. perform() may report that as an error, which the catch
    // below then ignores.
    req.onData = [&](const char* data, std::size_t size) {
        stream.feed(data, size);
        return !stream.stopped();
    };
    vx::http::Response resp;
    try {
        resp = vx::http::perform(req);
    } catch (const vx::http::Error& e) {
        if (!stream.stopped()) // a stop after message_stop is the end of a complete reply
            throw transfer_error(e, key);
    }
    // After a deliberate stop `resp` may never have been assigned, so its status is read only for
    // an unfinished stream. A refusal is tested before the early end, otherwise it would be
    // reported as a cut-off message.
    if (!stream.stopped() && (resp.status < 200 || resp.status >= 300))
        throw AiError(refusal_text(resp, key).toStdString());
    if (!stream.stopped())
        throw AiError("The AI service's reply ended before the message was complete");
    return stream.text();
}

std::optional<nlohmann::ordered_json>
process_quote_with_deepseek(const QString& text, const QString& pdf_path, const AiLimits& limits) {
    const QString key = required_text(QStringLiteral("ai"), QStringLiteral("deepseek_api_key"));
    const QString url = required_text(QStringLiteral("ai"), QStringLiteral("deepseek_url"));
    const QString sender = quoting_app_sender();
    // The prompt pieces are joined into one user text with blank lines between them; the rules for
    // the answer's form go into the system message instead.
    QString user = attribute_lines();
    if (!sender.isEmpty())
        user += QStringLiteral("\n\n") + note_quoting_app(sender);
    user += QStringLiteral("\n\n") + note_marketplaces() + QStringLiteral(".");
    if (!text.isEmpty())
        user += QStringLiteral("\n\nThe text : ") + text;
    // Without a progress object the pages are read silently, and there is no cancelling in
    // between.
    if (!pdf_path.isEmpty())
        user += QStringLiteral("\n\nPDF Content: ") + read_pdf_text(pdf_path, nullptr);
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    messages.push_back({{"role", "system"},
                        {"content", (instruction_start() + ", " + parser_clause() + ".").toStdString()}});
    messages.push_back({{"role", "user"}, {"content", user.toStdString()}});
    // With `stream` false the service answers with one JSON document, so no data callback is set
    // and the body is read after the transfer.
    const nlohmann::ordered_json body{
        {"model", "deepseek-chat"}, {"max_tokens", 4096}, {"messages", messages}, {"stream", false}};
    vx::http::Request req = post(endpoint(url, "/chat/completions"), limits,
                                 body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    req.headers.append({QByteArray("authorization"), "Bearer " + key.toUtf8()});
    vx::http::Response resp;
    try {
        resp = vx::http::perform(req);
    } catch (const vx::http::Error& e) {
        throw transfer_error(e, key);
    }
    // Tested before the body is read as an answer, so that a refusal is reported with its status
    // and message.
    if (resp.status < 200 || resp.status >= 300)
        throw AiError(refusal_text(resp, key).toStdString());
    const std::string reply = read_chat_answer(resp.body);
    std::cout << reply << std::endl;
    return parse_json_reply(QString::fromStdString(reply));
}

} // namespace plugin
