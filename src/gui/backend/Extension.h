#pragma once
// The browser-extension intake: the BackendCommands object QML listens to and the intake server
// on its own thread. A port that cannot be opened fails the construction (and with it the GUI
// start). The server is stopped and its thread joined before this part goes.
//
// parseWorkFlow reads a posted page into an open document or batch. It returns at once: the
// pages are decoded, parsed and read on a worker (utils::fire_and_forget) under the progress
// dialog; back on the GUI thread the sender (blanks around it removed) becomes each line's
// supplier (when one was read), the document's contact (looked up by address) and reference are
// set, and the lines go in through ParseManager::set_trans_items. A sender that is no stored
// contact gets an unsaved contact with only the address (the document cannot be saved with it)
// and, once the lines are in, the box new_sender_note, which names the address and says how to
// add the contact. A marketplace RFQ mail (intake/MarketplaceCustomer.h) makes its buyer the
// contact and its RFQ number the reference; what it lacks is named in the box, before the
// new-sender words when its buyer could not be stored, and never keeps its lines out. Each contact
// set is held here for its document until the document is saved, takes another contact or is
// closed. A failed read shows its box and changes nothing; a failed line
// step shows its box and leaves the lines as they were. At the end, read or not, the back end
// emits finished("parseWorkFlow", {"lines": n, "error": text}). A document closed meanwhile gets
// nothing (the result is logged and dropped).
//
// new_ads_parsed_callback stores offers (mappings or unsaved InventoryItems) on a worker under a
// cancellable progress dialog. The worker makes records of its own from the offers' values (a
// handed record gets its remarks on the GUI thread and is not touched after); new records are
// appended to the temporary inventory table on the GUI thread when it exists.
#include "utils/HttpServer.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

class QObject;

namespace plugin {
class MorvaneAPI;
}

namespace utils {
class BackendCommands;
class Progress;
} // namespace utils

namespace gui::backend {

class Backend;
namespace intake {
class IntakePlaces;
}

class Extension {
public:
    // The AI service's offers for a quote's text and PDF (no value: the reply was not JSON).
    using AiExtractor = std::function<std::optional<nlohmann::ordered_json>(
        const QString& text, const QString& pdf_path, utils::Progress* progress)>;

    // `port`: no value for VANDRELIX_PLUGIN_SERVER_PORT (0 = any free port) or the standard port.
    Extension(Backend& backend, std::optional<quint16> port);
    ~Extension();

    utils::BackendCommands* backend_commands() const { return m_commands.get(); }
    utils::HttpServer* httpd_server() const { return m_server.httpd_server.get(); }
    utils::HttpServerThread* server_thread() const { return m_server.server_thread.get(); }
    void shutdown();

    void parseWorkFlow(QObject* trans, const QString& data, const QString& download_file, const QString& host,
                       bool remove_items);
    void new_ads_parsed_callback(const QVariantList& data,
                                 const QString& remarks = QStringLiteral("Inserted by AI"));
    // The offers the bot engine holds for the part numbers of the open documents (when none has
    // any: of the bots' lists) become inventory offers through new_ads_parsed_callback, with the
    // remarks of the engine's own stores. The engine is asked on a worker under a progress
    // display; no part number, no offer or an engine that cannot be asked each end in a box.
    // With price search off (advanced_settings.enable_search) nothing is asked: the box says so.
    // `api` null: the back end's engine client.
    void import_morvane_ads(std::shared_ptr<plugin::MorvaneAPI> api = {});
    static QString engine_remarks() { return QStringLiteral("Inserted with Vandrelix Engine"); }
    // Pages pulled by the bot engine's work flow: nothing is done with them.
    void activate_auto_flow_choices(QObject* page);

    // The batch line step's extractor; an empty one makes that step fail.
    void set_ai_extractor(AiExtractor extractor);

    // The box of an RFQ whose sender is no stored contact ("%1": the address). With no
    // marketplace sender set, it also points to that setting (the mail may be one of its RFQs).
    static QString new_sender_note(const QString& address, bool no_marketplace_sender);
    // The tabs and batches opened from posted pages, and the gate through which the intake server
    // admits posts (at most utils::INTAKE_OPEN_LIMIT unsaved at once; a refused post is answered
    // that the desktop is busy and the status bar says so: intake_status()).
    intake::IntakePlaces& intake_places() const { return *m_places; }
    // A receiver of the intake opened `host` (an editor tab, a batch pop-up) showing `record`.
    void intake_opened(QObject* host, QObject* record);
    // The status bar's text about the intake: empty, or why posted pages are refused.
    QString intake_status() const;

    // The contacts held for open documents.
    int held_count() const { return int(m_held.size()); }
    // Lets go of the contacts whose document is gone, saved or shows another contact.
    void release_held();

private:
    struct Held {
        QPointer<QObject> document;
        std::shared_ptr<QObject> contact;
    };
    void hold(QObject* document, std::shared_ptr<QObject> contact);

    Backend& m_b;
    std::unique_ptr<utils::BackendCommands> m_commands;
    std::unique_ptr<intake::IntakePlaces> m_places;
    utils::PluginServer m_server;
    std::shared_ptr<const AiExtractor> m_ai;
    // Contacts set on open documents, each with its document; checked by m_heldCheck while any
    // is held (a save sends no signal), and when a document goes.
    std::vector<Held> m_held;
    QTimer m_heldCheck;
};

} // namespace gui::backend
