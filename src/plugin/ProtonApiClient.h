#pragma once
// The Proton Mail web-account client: log-in kept alive in a session file per user name
// ("./proton_session_" + the user name with "." and "@" as "_"), the account's addresses, reply
// messages with one attachment stored as drafts, sending of drafts and replies, and message search.
//
// Log-in and session load answer a MailResult (failed with the reason, and a line on the logger
// "proton"); the session probe and save, private, answer false the same way. The address, draft
// and send operations throw, and without a log-in they throw
// std::runtime_error("Not logged in. Please call login() first."). The password is handed to the
// package's log-in only: never kept, logged or written.
//
// Storing and sending narrow the package's key pairs to the sender's while their calls run (under
// the client's own lock) and always put them back.
#include "plugin/MailResult.h"
#include "plugin/ProtonPackage.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace plugin::proton {

// Finds messages of the signed-in account through the package; keeps nothing.
class ProtonMailSearcher {
public:
    explicit ProtonMailSearcher(std::shared_ptr<ProtonPackage> client) : proton(std::move(client)) {}
    QList<ProtonMessage> get_all_messages();
    // Nothing when the message cannot be read (never throws).
    std::optional<ProtonMessage> find_by_id(const QString& message_id);
    QList<ProtonMessage> find_by_sender(const QString& sender_email);
    std::optional<ProtonMessage> find_by_subject(const QString& subject_search);

    std::shared_ptr<ProtonPackage> proton;
};

// A sender: nothing (the primary address), an address as text, or an account address.
using SenderValue = std::variant<std::monostate, QString, AccountAddress>;

class ProtonApiClient {
public:
    using PackageFactory = std::function<std::shared_ptr<ProtonPackage>()>;
    // `newPackage` makes the package client of each log-in or session load.
    explicit ProtonApiClient(PackageFactory newPackage);

    MailResult login(const QString& username, const QString& password, bool save_session = true);
    MailResult load_from_session();
    MailResult ensure_logged_in(const std::optional<QString>& username = std::nullopt,
                                const std::optional<QString>& password = std::nullopt);
    void logout();

    // Addresses.
    QList<AccountAddress> get_all_addresses();
    std::optional<AccountAddress> get_primary_address();
    std::optional<AccountAddress> get_address_by_email(const QString& email);
    void _log_account_addresses();

    // Replies and drafts.
    ProtonMessage save_reply_draft(const std::optional<ProtonMessage>& original_message,
                                   const QString& reply_body, const QString& attachment_directory = {},
                                   const SenderValue& sender_address = {});
    std::optional<ProtonMessage> _create_reply(const std::optional<ProtonMessage>& original_message,
                                               const QString& reply_body,
                                               const QString& attachment_directory = {},
                                               const SenderValue& sender_address = {});
    ProtonMessage create_reply_message(const std::optional<ProtonMessage>& original_message,
                                       const QString& reply_body, bool include_quoted = true,
                                       const QString& attachment_directory = {},
                                       const SenderValue& sender_address = {});
    ProtonMessage save_as_draft(std::optional<ProtonMessage> message, const SenderValue& sender_address = {});

    // Sending (no caller in the application; the service package may refuse it).
    QVariant send_draft(const ProtonMessage& draft, const SenderValue& sender_address = {});
    QVariant send_reply(const std::optional<ProtonMessage>& original_message, const QString& reply_body,
                        const QString& attachment_directory = {}, const SenderValue& sender_address = {});

    // "./proton_session_" + user name with "." and "@" replaced by "_".
    static QString session_file_for(const QString& username);
    // The quote block that follows the reply text (the time in the machine's zone).
    static QString quote_block(const ProtonMessage& original);

    std::shared_ptr<ProtonPackage> proton;
    std::shared_ptr<ProtonMailSearcher> searcher;
    bool logged_in = false;
    std::optional<QString> session_file;
    std::optional<QString> username;

private:
    // Throws "Not logged in. Please call login() first." without a log-in.
    void _ensure_logged_in() const;
    // The probe (a message list request) and the save of the session file; false on failure.
    bool _test_session();
    bool _save_session();
    int _attach_files_from_directory(ProtonMessage& message, const QString& directory_path);
    // Steps 1-3 of the sender choice; `lookUp` logs and resolves a text.
    std::optional<AccountAddress> choose_sender(const SenderValue& v);
    // All steps: an address with an id, or an error.
    AccountAddress sender_for_sending(const SenderValue& v);
    // Runs fn with the package's key pairs narrowed to `sender`'s, putting them back afterwards.
    template <typename Fn> auto with_sender_keys(const AccountAddress& sender, Fn fn) -> decltype(fn());

    PackageFactory m_newPackage;
    std::mutex m_keysMx;
};

} // namespace plugin::proton
