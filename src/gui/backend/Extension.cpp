/*
 * Runs the intake server for the browser extension and brings posted pages and price offers into
 * documents and the inventory. parseWorkFlow checks the document on the GUI thread, has a worker
 * read the page into an IntakeResult, and applies sender, reference and lines back on the GUI
 * thread. Offers come from a back end signal or from the bot engine, and both ways end in
 * new_ads_parsed_callback, which stores them on a worker. Workers get copies of values and never
 * the open document. Contacts set on unsaved documents are kept alive in m_held until release_held
 * finds them no longer needed.
 */
#include "gui/backend/Extension.h"

#include "gui/backend/Backend.h"
#include "gui/backend/BackendLog.h"
#include "gui/backend/DBObjectManager.h"
#include "gui/backend/Morvane.h"
#include "gui/backend/ParseManager.h"
#include "gui/backend/Status.h"
#include "gui/backend/TransManager.h"
#include "gui/backend/TransMaps.h"
#include "gui/backend/TransView.h"
#include "gui/backend/intake/IntakePlaces.h"
#include "gui/backend/intake/ItemExtraction.h"
#include "gui/backend/intake/MailReaders.h"
#include "gui/backend/intake/MarketplaceCustomer.h"
#include "gui/models/SortProxyModel.h"
#include "lib/orm/Query.h"
#include "lib/text/JsonVariant.h"
#include "lib/text/PyJson.h"
#include "lib/text/PyText.h"
#include "logger/Boundary.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/models/InventoryItem.h"
#include "object/models/UserConfig.h"
#include "object/view/QmlHandOver.h"
#include "object/view/av_trans/AVTransView.h"
#include "plugin/AiExtraction.h"
#include "plugin/MorvaneAPI.h"
#include "utils/BackendCommands.h"
#include "utils/Worker.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QVariantMap>

namespace gui::backend {

namespace {

// An unset or empty variable gives no value, so the port from the settings stands. Blanks around
// the number are allowed.
std::optional<quint16> port_from_environment() {
    const QByteArray env = qgetenv("VANDRELIX_PLUGIN_SERVER_PORT");
    if (env.isEmpty())
        return std::nullopt;
    bool ok = false;
    const uint p = env.trimmed().toUInt(&ok);
    // The range is tested before the cast, which would wrap silently: 70000 would become port
    // 4464.
    if (!ok || p > 65535)
        throw std::invalid_argument("VANDRELIX_PLUGIN_SERVER_PORT is not a port: " + env.toStdString());
    return quint16(p);
}

const QString kReadError =
    QStringLiteral("Cannot read email due to error in parsing email. Try browsing an email");
const QString kLineError = QStringLiteral("Error in reading html page due to below error.");

// What the GUI thread hands the worker.
struct IntakeJob {
    QString data;
    QString download_file;
    QString host;
    bool batch = false;
    // Points into the table behind av_item_map() and is not owned.
    const object::RecordKind* line_class = nullptr; // none: the kind has no line class
    QString kind;
    // Shared, so that replacing the extractor during a run leaves this job with the one it started
    // with.
    std::shared_ptr<const Extension::AiExtractor> ai;
};

// What the worker hands back.
struct IntakeResult {
    // `read` and `lines_ok` are separate because a page can be read while its lines cannot: then
    // the sender and the subject are still applied, and `error` tells what went wrong with the
    // lines.
    bool read = false;     // the page was read (else nothing is applied)
    bool lines_ok = false; // the line step gave the lines
    parse::Lines lines;
    QString subject;
    std::optional<QString> sender;
    QString error;
    bool marketplace = false; // a marketplace RFQ mail: `mail` or `market_error`
    intake::MarketplaceMail mail;
    QString market_error;
    bool no_market_sender = false; // the setting of the marketplace's sender is empty
};

const QString kMarketError = QStringLiteral("Cannot create the customer from the marketplace mail");

QString marketplace_sender() {
    const object::SettingsDocument cfg = object::get_cfg();
    return cfg ? cfg->value(QStringLiteral("email"))
                     .toMap()
                     .value(QStringLiteral("marketplace_rfq_sender"))
                     .toString()
                     .trimmed()
               : QString();
}

// The page texts of `data`: a JSON array of texts.
QStringList page_texts(const QString& data) {
    const nlohmann::ordered_json j = vx::text::json_loads(data.toStdString());
    if (!j.is_array())
        throw std::invalid_argument("The posted body is not a JSON array of pages");
    QStringList out;
    for (const auto& e : j) {
        // One entry that is not a text rejects the whole body; no shortened list of pages is
        // returned.
        if (!e.is_string())
            throw std::invalid_argument("The posted body holds a page that is not a text");
        out << QString::fromStdString(e.get<std::string>());
    }
    return out;
}

// The downloaded file inside ~/Downloads (links resolved), a regular file; else an error naming it.
QString download_path(const QString& download_file) {
    // No file name means that the page came without a download. That is no error: the empty path
    // is passed on as "no PDF".
    if (download_file.isEmpty())
        return {};
    const QVariant name = utils::sanitize_download_file(download_file);
    const QString downloads = QDir::home().filePath(QStringLiteral("Downloads"));
    // The folder is resolved as well, since Downloads may itself be a link; the comparison below
    // needs both paths in their resolved form. A path that does not exist resolves to an empty
    // text and is refused.
    const QString root = QFileInfo(downloads).canonicalFilePath();
    const QString real =
        name.isValid() ? QFileInfo(QDir(downloads).filePath(name.toString())).canonicalFilePath() : QString();
    // The added slash makes the prefix end at a folder boundary: without it, a file in a
    // neighbouring folder "Downloads2" would match too.
    if (real.isEmpty() || root.isEmpty() || !real.startsWith(root + QLatin1Char('/')) ||
        !QFileInfo(real).isFile())
        throw std::invalid_argument(
            QStringLiteral("The downloaded file \"%1\" is not a file in the Downloads folder")
                .arg(download_file)
                .toStdString());
    return real;
}

parse::Lines ai_lines(Backend& b, const IntakeJob& job, const intake::MailPage& mail, const QString& pdf) {
    // The pointer is null after set_ai_extractor was given an empty extractor.
    if (!job.ai || !*job.ai)
        throw std::runtime_error("No AI extraction is set up");
    // The message element's markup (Proton's "proton-root" too: its joined text glues cells).
    const QString text = mail.body.outer_html();
    // Passes on the progress of the transaction manager. An absent answer or one that is no array
    // counts as a failure of the line step; an empty array passes the check.
    const std::optional<nlohmann::ordered_json> answer = (*job.ai)(text, pdf, &b.trans_manager().progress());
    if (!answer || !answer->is_array())
        throw std::runtime_error("The AI service's answer is no list of offers");
    return intake::as_lines(object::InventoryItem::convert_json_arr_to_obj_arr(*answer));
}

// The worker's part: decode, parse and read the pages, then take the lines.
IntakeResult read_payload(Backend& b, const IntakeJob& job) {
    // Works in three stages: parse the pages, take body and sender, take the lines. A failure in
    // the first two returns with `read` false, so nothing is applied; a failure in the last keeps
    // what was read before it. The progress display opened here is ended by an abort or a
    // completion on the paths that return.
    IntakeResult r;
    intake::Pages pages;
    intake::MailPage mail;
    b.show_progress(100);
    try {
        for (const QString& text : page_texts(job.data))
            pages.push_back(vx::html::Document::parse(text));
        if (job.host == QLatin1String("google"))
            mail = intake::google_parser(pages);
        else if (job.host == QLatin1String("proton"))
            mail = intake::proton_parser(pages, intake::generic_emails());
        else if (job.host == QLatin1String("partsbaseBasket"))
            mail = intake::web_parser(pages);
        else
            throw intake::ReaderError(
                QStringLiteral("No page reader for the host \"%1\"").arg(job.host).toStdString());
        b.inc_progress();
    } catch (const std::exception& e) {
        LOG_EXCEPTION(plugin_log(),
                      QStringLiteral("The page cannot be read: ") + QString::fromUtf8(e.what()));
        r.error = QString::fromUtf8(e.what());
        b.abort_progress(kReadError, r.error);
        return r;
    }
    // A reader can return without throwing and still have found no message element.
    if (!mail.body) {
        r.error = QStringLiteral("Can't find email body");
        b.abort_progress(r.error);
        return r;
    }
    r.read = true;
    r.subject = mail.subject;
    // The address as it is shown, stored and looked up: without the blanks a page shows around it.
    r.sender = mail.sender;
    if (r.sender)
        *r.sender = r.sender->trimmed();
    const QString market = marketplace_sender();
    // Remembered for new_sender_note: without this setting a marketplace mail cannot be recognised
    // and looks like one from an unknown sender.
    r.no_market_sender = market.isEmpty();
    // Both sides are trimmed, and the comparison is exact, including upper and lower case. The
    // test for an empty setting keeps a mail with an empty sender from counting as a marketplace
    // mail.
    if (!market.isEmpty() && r.sender && *r.sender == market) {
        r.marketplace = true;
        LOG_INFO(plugin_log(), QStringLiteral("Reading company and contact"));
        // The failure is kept as text instead of ending the read, so the lines are still taken and
        // the reason reaches the user in the note.
        try {
            r.mail = intake::marketplace_details(pages);
        } catch (const std::exception& e) {
            r.market_error = QString::fromUtf8(e.what());
        }
    }
    try {
        // Resolved before the way of reading is chosen, so a bad download name fails the line step
        // even for a basket page, which does not use the PDF.
        const QString pdf = download_path(job.download_file);
        // The host is tested before the batch flag: a basket page posted into a batch is read by
        // basket_lines and not by the AI extractor.
        if (job.host == QLatin1String("partsbaseBasket"))
            r.lines = intake::basket_lines(pages.front());
        else if (job.batch)
            r.lines = ai_lines(b, job, mail, pdf);
        else if (!job.line_class)
            throw std::invalid_argument(QStringLiteral("Documents of the kind \"%1\" have no item lines")
                                            .arg(job.kind)
                                            .toStdString());
        else
            r.lines = intake::get_av_item_list(mail.body, pdf, *job.line_class);
        // Set last, so that an exception from any of the readers leaves it false.
        r.lines_ok = true;
    } catch (const std::exception& e) {
        LOG_EXCEPTION(plugin_log(),
                      QStringLiteral("The page's lines cannot be read: ") + QString::fromUtf8(e.what()));
        r.error = QString::fromUtf8(e.what());
        b.abort_progress(kLineError, r.error);
    }
    // After a failed line step abort_progress has already reported the end, so there is nothing to
    // complete.
    if (r.lines_ok)
        b.complete_progress(QString(), false);
    return r;
}

// One offer for the store loop: a mapping (JSON text) or the field values of a handed record.
struct OfferSource {
    // Either `mapping` or `fields` is filled. Empty `fields` mark a mapping, which make() relies
    // on.
    std::string mapping;
    std::vector<QVariant> fields;
    QVariantHash extras;

    // A new unsaved record of the offer, made on the calling thread.
    std::unique_ptr<object::InventoryItem> make() const {
        if (fields.empty()) {
            // Parsing without exceptions gives a discarded value for bad text. That is no object
            // either, so both cases end in the same message.
            nlohmann::ordered_json one = nlohmann::ordered_json::parse(mapping, nullptr, false);
            if (!one.is_object())
                throw std::invalid_argument("The offer is neither a mapping nor an inventory record");
            auto made = object::InventoryItem::convert_json_arr_to_obj_arr(
                nlohmann::ordered_json::array({std::move(one)}));
            return std::move(made.front());
        }
        auto offer = std::make_unique<object::InventoryItem>();
        // The positions are those at which new_ads_parsed_callback read the values from the handed
        // record.
        for (std::size_t i = 0; i < fields.size(); ++i)
            offer->set_at(int(i), fields[i]);
        offer->extras() = extras;
        return offer;
    }
};

// What the engine gave for an import: the offers (placeholders left out) and how many part
// numbers were asked and are still being searched.
struct EngineOffers {
    nlohmann::ordered_json offers = nlohmann::ordered_json::array();
    int asked = 0;
    int searching = 0;
    bool from_lists = false;
};

const char* const kEnginePlaceholder = "Not found (Vandrelix)";

// The part numbers of the bots' lists, each once, in the order the bots list them.
QStringList engine_list_pns(const plugin::MorvaneAPI& api) {
    // Sends one request for the bots and then one for each bot that has an id. Replies of another
    // shape are passed over without an error, so the result may be empty.
    QStringList out;
    const plugin::Json bots = api.get_all_bots();
    // end() stands both for "not an object" and for "no such key", so one test below covers the
    // two.
    const auto list = bots.is_object() ? bots.find("bots") : bots.end();
    if (list == bots.end() || !list->is_array())
        return out;
    for (const plugin::Json& bot : *list) {
        if (!bot.is_object() || !bot.contains("id"))
            continue;
        const plugin::Json jobs = api.get_bot_jobs(vx::text::py_str(bot["id"]));
        const auto items = jobs.is_object() ? jobs.find("jobs") : jobs.end();
        if (items == jobs.end() || !items->is_array())
            continue;
        for (const plugin::Json& job : *items)
            if (job.is_object() && job.contains("details") && job["details"].is_string()) {
                // Trimmed before the comparison, so the same number with blanks around it is
                // listed once.
                const QString pn = QString::fromStdString(job["details"].get<std::string>()).trimmed();
                if (!pn.isEmpty() && !out.contains(pn))
                    out << pn;
            }
    }
    return out;
}

// The engine's offers for `pns` (the bots' lists when empty). Worker thread.
EngineOffers engine_offers(const plugin::MorvaneAPI& api, QStringList pns) {
    EngineOffers out;
    if (pns.isEmpty()) {
        pns = engine_list_pns(api);
        // Set even when the bots' lists turn out empty; the caller tells that case by `asked`
        // being 0.
        out.from_lists = true;
    }
    out.asked = int(pns.size());
    // Without part numbers no price request is sent.
    if (pns.isEmpty())
        return out;
    plugin::Json list = plugin::Json::array();
    for (const QString& pn : pns)
        list.push_back(pn.toStdString());
    const plugin::Json reply = api.get_list_price(list);
    const auto results = reply.is_object() ? reply.find("results") : reply.end();
    // Unlike an odd bot list this is an error: otherwise a broken reply would look like "no
    // offers".
    if (results == reply.end() || !results->is_object())
        throw std::runtime_error("The engine's price reply has no results");
    // Goes by the numbers asked and not by the reply's keys, so the offers keep the order of the
    // request. A number without an entry still counts in `asked`.
    for (const QString& pn : pns) {
        const auto entry = results->find(pn.toStdString());
        if (entry == results->end() || !entry->is_object())
            continue;
        // A missing status reads as null and does not match. There is no `continue` here: a number
        // still being searched may already have offers, and those are taken too.
        if (entry->value("status", plugin::Json()) == "still_searching")
            ++out.searching;
        const auto items = entry->find("items");
        if (items == entry->end() || !items->is_array())
            continue;
        for (const plugin::Json& offer : *items) {
            if (!offer.is_object())
                continue;
            const auto location = offer.find("location");
            // Only the exact placeholder text is skipped; an offer without a location is kept.
            if (location != offer.end() && *location == kEnginePlaceholder)
                continue;
            out.offers.push_back(offer);
        }
    }
    return out;
}

} // namespace

// The order matters: m_places must exist before its gate goes into the server options, and the
// server's thread starts last, when the objects that requests rely on are in place. The back end
// is the context object of the connections.
Extension::Extension(Backend& backend, std::optional<quint16> port) : m_b(backend) {
    QObject::connect(&backend, &Backend::new_ads_parsed, &backend,
                     [this](const QVariantList& ads) { new_ads_parsed_callback(ads); });
    QObject::connect(&backend, &Backend::new_work_flow_page_pulled, &backend,
                     [this](QObject* page) { activate_auto_flow_choices(page); });
    set_ai_extractor([](const QString& text, const QString& pdf, utils::Progress* progress) {
        return plugin::process_quote_with_claude(text, pdf, progress);
    });
    m_commands = std::make_unique<utils::BackendCommands>();
    object::hand_to_qml(m_commands.get());
    m_places =
        std::make_unique<intake::IntakePlaces>(&backend, [&backend] { emit backend.intakeStatusChanged(); });
    QObject::connect(m_commands.get(), &utils::BackendCommands::desktopBusy, &backend,
                     [this](const QString& text) { m_places->refused(text); });
    utils::HttpServerOptions options = utils::HttpServerOptions::from_settings(*object::get_cfg());
    options.gate = m_places->gate();
    // A port given by the caller wins over the environment, and that over the settings. The
    // variable is not even read when a port was given, so a malformed value does not matter then.
    if (!port)
        port = port_from_environment();
    if (port)
        options.port = *port;
    try {
        // The error is thrown again with the host, the port and a way out added. The constructor
        // fails with it, so ~Extension does not run.
        m_server = utils::run_server_plugin_server(m_commands.get(), options);
    } catch (const utils::HttpServerError& e) {
        // Said in the start-up box: which port, and how to choose another one.
        throw utils::HttpServerError(
            QStringLiteral("The browser-extension intake server cannot listen on %1:%2 (%3). Another "
                           "program, or another copy of this one, may hold the port: end it, or start "
                           "this program with VANDRELIX_PLUGIN_SERVER_PORT set to a free port.")
                .arg(options.host)
                .arg(options.port)
                .arg(QString::fromUtf8(e.what()))
                .toStdString());
    }
    // Only the interval is set here; hold() starts the timer with the first contact it has to
    // keep.
    m_heldCheck.setInterval(2000);
    QObject::connect(&m_heldCheck, &QTimer::timeout, &backend, [this] { release_held(); });
    m_server.server_thread->start();
    LOG_INFO(plugin_log(), QStringLiteral("Intake server listening on %1:%2")
                               .arg(options.host)
                               .arg(m_server.httpd_server->port()));
}

Extension::~Extension() {
    shutdown();
}

void Extension::shutdown() {
    // The server is told to stop before its thread is waited for; the other way round the wait
    // would have nothing to end it.
    if (m_server.httpd_server)
        m_server.httpd_server->shutdown();
    if (m_server.server_thread)
        m_server.server_thread->wait();
}

void Extension::activate_auto_flow_choices(QObject*) {}

void Extension::intake_opened(QObject* host, QObject* record) {
    m_places->opened(host, record);
}

QString Extension::intake_status() const {
    return m_places->status();
}

QString Extension::new_sender_note(const QString& address, bool no_marketplace_sender) {
    QString steps = object::add_contact_steps(QStringLiteral("contact"), true);
    // The steps begin a sentence in this note, hence the capital. The text must not be empty, as
    // its first character is accessed directly.
    steps[0] = steps[0].toUpper();
    QString note =
        QStringLiteral("The sender %1 is not a stored contact, so this document cannot be saved yet. ")
            .arg(address) +
        steps + QStringLiteral(" The lines read from the mail stay in the document.");
    // Added only when the marketplace's address is not set, because then this unknown sender may
    // in fact be the marketplace.
    if (no_marketplace_sender)
        note += QStringLiteral(
            "\n\nIf this is a marketplace RFQ notification: the address it comes from is not set, so its "
            "buyer is not read. Enter the address in Tools \u25b8 Settings \u25b8 E-mail, \"Address from "
            "which the marketplace sends its RFQ notifications\", and read the mail again.");
    return note;
}

// Keeps the contact alive, since the document was handed only a plain pointer to it. There is one
// entry per document: reading a second page into the same document replaces the contact, and the
// early return avoids a second connection to `destroyed`.
void Extension::hold(QObject* document, std::shared_ptr<QObject> contact) {
    for (Held& h : m_held)
        if (h.document == document) {
            h.contact = std::move(contact);
            return;
        }
    m_held.push_back(Held{document, std::move(contact)});
    // Queued: the document is gone by the time the check runs.
    QObject::connect(
        document, &QObject::destroyed, &m_b, [this] { release_held(); }, Qt::QueuedConnection);
    // The timer covers what `destroyed` does not tell: that the document was saved or was given
    // another contact.
    if (!m_heldCheck.isActive())
        m_heldCheck.start();
}

// An entry stays as long as its document exists, is unsaved and still shows this very contact. If
// one of these no longer holds, our reference is given up.
void Extension::release_held() {
    std::vector<Held> kept;
    for (Held& h : m_held) {
        auto* view = dynamic_cast<object::AVTransView*>(h.document.data());
        if (!view || view->isModelSaved() || view->contact_object() != h.contact.get())
            continue;
        kept.push_back(std::move(h));
    }
    // The dropped entries go away with this assignment, and with them the contacts that nobody
    // else holds.
    m_held = std::move(kept);
    if (m_held.empty())
        m_heldCheck.stop();
}

void Extension::set_ai_extractor(AiExtractor extractor) {
    // Makes a new shared object instead of changing the old one, so a running job is not
    // disturbed.
    m_ai = extractor ? std::make_shared<const AiExtractor>(std::move(extractor)) : nullptr;
}

// Runs in three parts: checks here, reading on a worker, applying back on the GUI thread. Each
// path reports through `finish`, with the number of lines and an error text, so that whoever waits
// for the end of parseWorkFlow hears of failures too.
void Extension::parseWorkFlow(QObject* trans, const QString& data, const QString& download_file,
                              const QString& host, bool remove_items) {
    Backend& b = m_b;
    const auto finish = [&b](int lines, const QString& error) {
        b.finish_progress(QStringLiteral("parseWorkFlow"),
                          QVariantMap{{QStringLiteral("lines"), lines}, {QStringLiteral("error"), error}});
    };
    // The cast also gives null for a null `trans`, so this one test covers both.
    auto* doc = dynamic_cast<object::AVTransView*>(trans);
    if (!doc) {
        const QString why = QStringLiteral("A posted page is read into a document or a batch only");
        b.show_error(kReadError, why);
        return finish(0, why);
    }
    // The kind is read from the document here, as the worker must not touch it.
    IntakeJob job{data, download_file, host, false, nullptr, doc->table_name(), m_ai};
    job.batch = job.kind == QLatin1String("batch");
    // A kind without an entry keeps a null line class. read_payload then reports that it has no
    // item lines, unless the page is a basket or the document a batch.
    if (av_item_map().contains(job.kind))
        job.line_class = &av_item_map().at(job.kind);
    // Turns null by itself when the document is destroyed while the worker reads.
    QPointer<QObject> target(trans);
    utils::fire_and_forget([&b](const IntakeJob& j) { return read_payload(b, j); })(job).then(
        &b,
        [this, target, remove_items, finish](IntakeResult r) {
            // Shows no box of its own: read_payload has already reported the error through
            // abort_progress.
            if (!r.read)
                return finish(0, r.error);
            if (!target) {
                LOG_WARNING(plugin_log(), QStringLiteral("The document was closed while its page was read; "
                                                         "the page's %1 lines are dropped")
                                              .arg(r.lines.size()));
                return finish(0, QStringLiteral("The document was closed"));
            }
            // What the marketplace mail lacks; the lines and the reference go in all the same.
            QStringList gaps;
            const QString buyer = r.marketplace ? intake::buyer_address(r.mail) : QString();
            if (r.marketplace) {
                // Done before the contact lookup below, so that the lookup sees what was stored. A
                // failure here becomes one of the gaps in the note and does not hold back the
                // lines.
                try {
                    if (!r.market_error.isEmpty())
                        throw std::invalid_argument(r.market_error.toStdString());
                    gaps = intake::store_marketplace_customer(r.mail).gaps;
                } catch (const std::exception& e) {
                    LOG_EXCEPTION(plugin_log(),
                                  kMarketError + QStringLiteral(": ") + QString::fromUtf8(e.what()));
                    gaps << kMarketError + QStringLiteral(": ") + QString::fromUtf8(e.what());
                }
            }
            QString note;
            try {
                // The supplier must be set before r.sender is replaced by the buyer further down;
                // otherwise the lines of a marketplace mail would name the buyer as their
                // supplier. Lines whose class declares no such property are left alone.
                const bool has_sender = r.sender && !r.sender->isEmpty();
                if (has_sender)
                    for (const auto& line : r.lines)
                        if (line && line->metaObject()->indexOfProperty("supplier") >= 0)
                            line->setProperty("supplier", *r.sender);
                if (r.marketplace) {
                    r.sender = buyer;
                    r.subject = intake::marketplace_reference(r.mail);
                }
                auto* view = dynamic_cast<object::AVTransView*>(target.data());
                // A batch takes only the lines; contact and customer reference are for the other
                // documents.
                if (view && view->table_name() != QLatin1String("batch")) {
                    if (r.sender && !r.sender->isEmpty()) {
                        // One match is enough, even if several contacts share the address.
                        auto found =
                            orm::fetch<object::Contact>(orm::objects<object::Contact>()
                                                            .filter(QStringLiteral("_email"), *r.sender)
                                                            .limit(1));
                        std::shared_ptr<QObject> contact;
                        const bool known = !found.empty();
                        if (known)
                            contact = std::shared_ptr<QObject>(std::move(found.front()));
                        else {
                            // An unsaved contact that holds just the address, so the document can
                            // show the sender while the note explains how to store it.
                            auto fresh = std::make_shared<object::Contact>();
                            fresh->setEmail(*r.sender);
                            contact = fresh;
                        }
                        // The document is switched to the new contact before hold() gives up the
                        // previous one, so it never points to a contact that was just released.
                        view->setContact(object::hand_to_qml(contact.get()));
                        hold(view, std::move(contact));
                        if (!known)
                            note = new_sender_note(*r.sender, r.no_market_sender);
                    } else if (r.marketplace) {
                        // Reached for a marketplace mail without a buyer's address: no contact is
                        // set, and the note says why saving has to wait.
                        note = QStringLiteral("The document has no contact, so it cannot be saved yet: ") +
                               object::add_contact_steps(QStringLiteral("contact"), false) +
                               QStringLiteral(" The lines read from the mail stay in the document.");
                    }
                    view->setProperty("customer_ref", r.subject);
                }
                // The gaps come first, one per line, then a blank line and the note on the contact
                // if there is one.
                if (!gaps.isEmpty())
                    note = gaps.join(QLatin1Char('\n')) +
                           (note.isEmpty() ? QString() : QStringLiteral("\n\n") + note);
                // Left out when the lines could not be read, so the document keeps its present
                // lines even if remove_items is set.
                if (r.lines_ok)
                    m_b.parse_manager().set_trans_items(r.lines, target.data(), remove_items);
                // After a failed line step this reports 0 lines together with the worker's error,
                // although the reference was applied.
                finish(int(r.lines_ok ? r.lines.size() : 0), r.error);
                // After the lines: the box waits for the user over a filled document.
                if (!note.isEmpty())
                    m_b.show_notification(note);
            } catch (const std::exception& e) {
                LOG_EXCEPTION(plugin_log(), QStringLiteral("The page's result cannot be applied: ") +
                                                QString::fromUtf8(e.what()));
                m_b.show_error(kReadError, QString::fromUtf8(e.what()));
                finish(0, QString::fromUtf8(e.what()));
            }
        },
        [this, finish](std::exception_ptr error) {
            // Takes what read_payload let through, such as an error thrown outside its own
            // handlers.
            const QString why = vx::log::exception_message(error);
            LOG_ERROR(plugin_log(), QStringLiteral("Reading a posted page failed: ") + why);
            m_b.show_error(kReadError, why);
            finish(0, why);
        });
}

void Extension::import_morvane_ads(std::shared_ptr<plugin::MorvaneAPI> api) {
    // With price search off the engine is asked nothing, whoever asks.
    if (!m_b.morvane().search_enabled()) {
        const QString why = QString::fromUtf8(kSearchOffMessage);
        m_b.show_error(why);
        m_b.finish_progress(QStringLiteral("importMorvaneAds"), QVariantMap{{QStringLiteral("asked"), 0},
                                                                            {QStringLiteral("offers"), 0},
                                                                            {QStringLiteral("error"), why}});
        return;
    }
    // A client passed by the caller is used as it is; otherwise the back end's own is taken.
    if (!api)
        api = m_b.morvane().api();
    if (!api) {
        m_b.show_error(QStringLiteral("Cannot import offers from the bot engine"),
                       QStringLiteral("No bot engine is set up (Settings: the engine's address)"));
        return;
    }
    // Gathered here because the open documents belong to the GUI thread. Each number is trimmed
    // and taken once; an empty list makes engine_offers turn to the bots' lists.
    QStringList pns;
    for (const auto& view : m_b.trans_manager().trans_arr())
        for (const QString& pn : Morvane::part_numbers(view.get())) {
            const QString p = pn.trimmed();
            if (!p.isEmpty() && !pns.contains(p))
                pns << p;
        }
    Backend& b = m_b;
    const auto finish = [&b](int asked, int offers, const QString& error) {
        b.finish_progress(QStringLiteral("importMorvaneAds"), QVariantMap{{QStringLiteral("asked"), asked},
                                                                          {QStringLiteral("offers"), offers},
                                                                          {QStringLiteral("error"), error}});
    };
    b.show_indeterminate_progress(QStringLiteral("Reading the bot engine's offers"));
    // The task holds its own reference to the client and its own copy of the numbers, so changed
    // settings or closed documents do not affect it.
    utils::fire_and_forget([api, pns] { return engine_offers(*api, pns); })().then(
        &b,
        [this, &b, finish](EngineOffers found) {
            // Ended before the cases are told apart, because new_ads_parsed_callback opens a
            // progress display of its own.
            b.complete_progress(QString(), false);
            const QString where =
                found.from_lists ? QStringLiteral("the bots' lists") : QStringLiteral("the open documents");
            // Nothing to ask for is an error, while asking without finding offers is reported as a
            // success below.
            if (found.asked == 0) {
                const QString why = QStringLiteral("No offers to import: no open document has part numbers, "
                                                   "and the bots' lists are empty");
                b.show_error(why);
                return finish(0, 0, why);
            }
            if (found.offers.empty()) {
                QString msg = QStringLiteral("The bot engine has no offers for the %1 part numbers of %2")
                                  .arg(found.asked)
                                  .arg(where);
                // With 5 numbers asked and 2 unfinished, the message ends in "(2 still being
                // searched)".
                if (found.searching > 0)
                    msg += QStringLiteral(" (%1 still being searched)").arg(found.searching);
                b.show_success(msg);
                return finish(found.asked, 0, QString());
            }
            const int offers = int(found.offers.size());
            new_ads_parsed_callback(vx::text::json_to_variant(found.offers).toList(), engine_remarks());
            // Gives the number of offers found, not stored: storing has only been started at this
            // point.
            finish(found.asked, offers, QString());
        },
        [&b, finish, base = api->base_url()](std::exception_ptr error) {
            QString why = vx::log::exception_message(error);
            LOG_WARNING(plugin_log(), QStringLiteral("Importing the engine's offers failed: ") + why);
            try {
                // Thrown again to get at the exception object, from which engine_error_text makes
                // its text. Anything that is no std::exception keeps the message taken above.
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                why = engine_error_text(e, base);
            } catch (...) {
            }
            b.abort_progress(QStringLiteral("Cannot import offers from the bot engine"), why);
            finish(0, 0, why);
        });
}

void Extension::new_ads_parsed_callback(const QVariantList& data, const QString& remarks) {
    if (data.isEmpty())
        return;
    // What the worker stores, as plain values: it makes its own records from them, so that no
    // record of this thread is changed or deleted on the worker. A handed record gets its remarks
    // here.
    auto offers = std::make_shared<std::vector<OfferSource>>();
    for (const QVariant& v : data) {
        OfferSource source;
        if (auto* item = qobject_cast<object::InventoryItem*>(v.value<QObject*>())) {
            item->setProperty("remarks", remarks);
            // All field values are copied by position, and OfferSource::make puts them back at the
            // same positions.
            for (int i = 0; i < int(item->meta().fields().size()); ++i)
                source.fields.push_back(item->at(i));
            source.extras = item->extras();
        } else {
            // Anything that is not an inventory record is taken as a mapping. Whether it really is
            // one shows in make(), so a bad entry fails alone and not the whole import.
            source.mapping = QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact).toStdString();
        }
        offers->push_back(std::move(source));
    }
    Backend& b = m_b;
    const int total = int(data.size());
    b.show_progress(total);
    utils::fire_and_forget([&b, offers, remarks, total]() {
        int created = 0, failed = 0;
        QString first_error;
        for (int i = 0; i < int(offers->size()); ++i) {
            // Stands outside the inner try, so a cancel leaves the loop instead of counting as a
            // failed offer. Offers handled before it are not taken back.
            b.set_progress(i); // throws when cancelled
            try {
                std::unique_ptr<object::InventoryItem> offer = (*offers)[std::size_t(i)].make();
                // Needed for mappings, which have had no remarks set so far.
                offer->setProperty("remarks", remarks);
                auto [record, is_new] = object::InventoryItem::update_or_create(*offer);
                // Only new records are counted and shown. An offer that updates a stored record
                // counts neither as created nor as failed.
                if (is_new) {
                    ++created;
                    std::shared_ptr<object::Viewtify> shown(std::move(record));
                    object::hand_to_qml(shown.get());
                    // The GUI thread holds the only reference from here on.
                    utils::post_to(&b, [&b, shown = std::move(shown)] {
                        // The table is looked up when the posted call runs; without one the record
                        // is not shown, though it was stored.
                        if (SortProxyModel* table = b.db_object_manager().temp_inventory_table())
                            table->userAppendNewRow(shown.get());
                    });
                }
            } catch (const std::exception& e) {
                // One bad offer does not stop the others. The box gets the first error, the log
                // all of them.
                ++failed;
                if (first_error.isEmpty())
                    first_error = QString::fromUtf8(e.what());
                LOG_EXCEPTION(plugin_log(),
                              QStringLiteral("An offer cannot be stored: ") + QString::fromUtf8(e.what()));
            }
        }
        // With 5 offers, of which 3 are new, 1 updates a record and 1 fails, this gives "3 out of
        // 5 items created; 1 could not be stored".
        QString msg = QStringLiteral("%1 out of %2 items created").arg(created).arg(total);
        if (failed > 0) {
            msg += QStringLiteral("; %1 could not be stored").arg(failed);
            b.abort_progress(msg, first_error);
        } else {
            // The second argument is false just for a single offer that created nothing: created
            // 0, total 1.
            b.complete_progress(msg, created > 0 || total > 1);
        }
    })()
        .then(
            &b, [] {},
            [&b](std::exception_ptr error) {
                const QString why = vx::log::exception_message(error);
                LOG_WARNING(plugin_log(), QStringLiteral("Storing offers ended: ") + why);
                // Thrown again to tell a cancel from a real failure: both are logged, but a cancel
                // shows no box.
                try {
                    std::rethrow_exception(error);
                } catch (const UserAborted&) {
                } catch (...) {
                    b.show_error(QStringLiteral("Cannot store the offers"), why);
                }
            });
}

} // namespace gui::backend
