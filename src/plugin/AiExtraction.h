#pragma once
// AI item extraction: the free text of a supplier's quote mail and the text of its PDF go to an AI
// service, which answers a JSON array of offers keyed by the inventory offer's attribute names.
//
// process_quote_with_claude streams one Messages request (server-sent events): each text delta
// is one progress step, the first content block's text deltas are the reply (capped at 1 MiB),
// and an `error` event or an end before `message_stop` is an error. process_quote_with_deepseek
// sends one chat-completions request. The settings are read at each call (group `ai`, and the
// first of `email.generic_emails`); a missing key or address of the service is an error naming
// the setting, before anything is read or sent. The quoting service's address only feeds the note
// about it, which an empty `email.generic_emails` (as shipped) leaves out. Every wait has a limit
// (connect and each wait for data, and the whole call), and so has every answer: the reply text,
// each event's data and any collected answer (AiLimits). An unreadable event, a number out of
// range in one included, is an AiError. A refusal reports its HTTP status and the service's
// message; the service key appears in no message, and nothing of the request is logged. Texts are
// sent as UTF-8.
#include "lib/http/HttpClient.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace utils {
class Progress;
}

namespace plugin {

class AiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AiLimits {
    double waitSec = 60;         // to connect, and the longest wait for the next bytes
    double totalSec = 600;       // the whole request
    int maxReplyBytes = 1 << 20; // the reply text; one event's data or a collected answer: 4x + 64 KiB
};

// The attribute names of a new InventoryItem without the excluded ones, in declaration order.
QStringList ai_attribute_names();

// The parsed reply (returned as it is, whatever its shape), or no value when it is not JSON.
// Throws AiError without a progress object, for a missing setting, a refusal or a broken stream;
// vx::pdf::PdfError for an unreadable PDF (nothing is sent then); the progress object's cancel
// error ends the transfer at once and passes through.
std::optional<nlohmann::ordered_json> process_quote_with_claude(const QString& text, const QString& pdf_path,
                                                                utils::Progress* progress,
                                                                const AiLimits& limits = {});
std::optional<nlohmann::ordered_json>
process_quote_with_deepseek(const QString& text, const QString& pdf_path, const AiLimits& limits = {});

// The streamed part of process_quote_with_claude: sends the request (its body already set) and
// reads its event stream into the reply text, a progress step per content_block_delta. Throws
// AiError for a refusal, a transfer failure or an answer cut short (texts without `key`), an
// unreadable stream and a stream that ends before message_stop; the progress object's errors pass.
std::string stream_messages(vx::http::Request request, utils::Progress& progress, const AiLimits& limits,
                            const QString& key = {});

// Removes every "```json", then every "```", and parses the rest; no value on a syntax error.
std::optional<nlohmann::ordered_json> parse_json_reply(const QString& reply);

} // namespace plugin
