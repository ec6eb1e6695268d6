/*
 * Logs in to a mail account through a replaceable package object, searches its messages, and
 * builds, drafts and sends replies. login or ensure_logged_in sets up the shared package, the
 * searcher and the logged_in flag, from a saved session file or with the password; the address and
 * reply methods throw until that is done. A reply is built by create_reply_message, then stored by
 * save_as_draft or sent by send_reply. Both work inside with_sender_keys, which narrows the
 * package's keys to the sender for that one call. Failed log-ins come back as a MailResult, failed
 * replies as exceptions.
 */
#include "plugin/ProtonApiClient.h"

#include "logger/Logger.h"
#include "plugin/ProtonLog.h"

#include <QFile>
#include <QFileInfo>

#include <clocale>
#include <ctime>
#include <locale.h>
#include <stdexcept>

namespace plugin::proton {

namespace {

QString what_of(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

const char* const kNotLoggedIn = "Not logged in. Please call login() first.";

} // namespace

// --- Searcher --------------------------------------------------------------------------------

QList<ProtonMessage> ProtonMailSearcher::get_all_messages() {
    return proton->get_messages();
}

// A failed read ends as nothing, with its cause only in the log, so the caller cannot tell an
// unknown id from a broken connection.
std::optional<ProtonMessage> ProtonMailSearcher::find_by_id(const QString& message_id) {
    try {
        ProtonMessage m = proton->read_message(message_id);
        LOG_INFO(proton_log(), QStringLiteral("Found message: ") + m.subject);
        return m;
    } catch (const std::exception& e) {
        LOG_INFO(proton_log(), QStringLiteral("Error finding message with ID ") + message_id +
                                   QStringLiteral(": ") + what_of(e));
        return std::nullopt;
    }
}

// Reads each listed message in full before comparing, so the cost grows with the mailbox. The
// match is a substring without regard to case: part of an address is enough, and an empty text
// matches every message. Unlike in find_by_id, a failed read is thrown to the caller.
QList<ProtonMessage> ProtonMailSearcher::find_by_sender(const QString& sender_email) {
    LOG_INFO(proton_log(), QStringLiteral("Searching for messages from: ") + sender_email);
    const QString needle = sender_email.toLower();
    QList<ProtonMessage> out;
    for (const ProtonMessage& entry : proton->get_messages()) {
        ProtonMessage m = proton->read_message(entry);
        if (m.sender.address.toLower().contains(needle))
            out.append(std::move(m));
    }
    LOG_INFO(proton_log(), QStringLiteral("Found %1 message(s) from ").arg(out.size()) + sender_email);
    return out;
}

std::optional<ProtonMessage> ProtonMailSearcher::find_by_subject(const QString& subject_search) {
    LOG_INFO(proton_log(), QStringLiteral("Searching for message with subject containing: '") +
                               subject_search + QStringLiteral("'"));
    const QString needle = subject_search.toLower();
    // The first hit in the package's order wins, and the messages after it are not read.
    for (const ProtonMessage& entry : proton->get_messages()) {
        ProtonMessage m = proton->read_message(entry);
        if (m.subject.toLower().contains(needle)) {
            LOG_INFO(proton_log(), QStringLiteral("Found message: ") + m.subject);
            LOG_INFO(proton_log(), QStringLiteral("From: ") + m.sender.address);
            return m;
        }
    }
    LOG_INFO(proton_log(), QStringLiteral("No message found with subject containing: '") + subject_search +
                               QStringLiteral("'"));
    return std::nullopt;
}

// --- Session ---------------------------------------------------------------------------------

ProtonApiClient::ProtonApiClient(PackageFactory newPackage) : m_newPackage(std::move(newPackage)) {}

QString ProtonApiClient::session_file_for(const QString& user) {
    QString name = user;
    name.replace(QLatin1Char('.'), QLatin1Char('_')).replace(QLatin1Char('@'), QLatin1Char('_'));
    return QStringLiteral("./proton_session_") + name;
}

// Tries the saved session first, in which case the password is not used, and logs in afresh only
// when that fails. Success takes a working message listing, not just a log-in call that returned.
MailResult ProtonApiClient::login(const QString& user, const QString& password, bool save_session) {
    username = user;
    // Must be set before load_from_session, which throws when there is no file name.
    session_file = session_file_for(user);
    if (load_from_session()) {
        LOG_INFO(proton_log(), QStringLiteral("Using existing valid session"));
        return MailResult::done();
    }
    try {
        LOG_INFO(proton_log(), QStringLiteral("Performing fresh login for ") + user);
        // A new package, so that nothing of a failed session attempt is carried over.
        proton = m_newPackage();
        proton->login(user, password);
        if (!_test_session()) {
            const QString why = QStringLiteral("Login appeared successful but session test failed");
            LOG_ERROR(proton_log(), why);
            logged_in = false;
            // Without the package, _ensure_logged_in refuses later calls instead of letting them
            // run on a session that failed its test.
            proton.reset();
            return MailResult::failed(why);
        }
        // The searcher shares ownership of the package it was made with, so it is replaced along
        // with the package; otherwise it would go on asking the old one.
        searcher = std::make_shared<ProtonMailSearcher>(proton);
        logged_in = true;
        _log_account_addresses();
        LOG_INFO(proton_log(), QStringLiteral("Successfully logged in as ") + user);
        // A session that cannot be saved does not undo the log-in: _save_session logs the failure,
        // and its result is not used here.
        if (save_session)
            _save_session();
        return MailResult::done();
    } catch (const std::exception& e) {
        LOG_ERROR(proton_log(), QStringLiteral("Login failed: ") + what_of(e));
        LOG_EXCEPTION(proton_log(), what_of(e));
        logged_in = false;
        proton.reset();
        return MailResult::failed(what_of(e));
    }
}

// Replaces the package with one restored from the file. On failure it drops that package but
// leaves logged_in as it was, so callers go by the result.
MailResult ProtonApiClient::load_from_session() {
    if (!session_file)
        throw std::logic_error("No session file is set: call login() first");
    const QString path = *session_file;
    // Expected at a user's first log-in, so it is logged as information and login goes on with the
    // password.
    if (!QFileInfo::exists(path)) {
        const QString why = QStringLiteral("No session file found at ") + path;
        LOG_INFO(proton_log(), why);
        return MailResult::failed(why);
    }
    try {
        LOG_INFO(proton_log(), QStringLiteral("Attempting to load session from ") + path);
        proton = m_newPackage();
        proton->load_session(path, true);
        // A file that loads can still hold an expired session, so it is accepted only once a
        // listing works.
        if (_test_session()) {
            searcher = std::make_shared<ProtonMailSearcher>(proton);
            logged_in = true;
            _log_account_addresses();
            LOG_INFO(proton_log(), QStringLiteral("Successfully loaded and validated session"));
            return MailResult::done();
        }
        const QString why = QStringLiteral("Loaded session is invalid");
        LOG_WARNING(proton_log(), why);
        proton.reset();
        return MailResult::failed(why);
    } catch (const std::exception& e) {
        LOG_ERROR(proton_log(), QStringLiteral("Failed to load session: ") + what_of(e));
        proton.reset();
        return MailResult::failed(QStringLiteral("Failed to load session: ") + what_of(e));
    }
}

// Lists the messages and discards the list: the call either works or throws. Each test therefore
// costs one full listing.
bool ProtonApiClient::_test_session() {
    try {
        if (!proton)
            throw std::runtime_error("no client");
        (void)proton->get_messages();
        LOG_INFO(proton_log(), QStringLiteral("Session is valid"));
        return true;
    } catch (const std::exception& e) {
        LOG_WARNING(proton_log(), QStringLiteral("Session test failed: ") + what_of(e));
        return false;
    }
}

// Failures show in the return value and the log and are not thrown, so a log-in that already
// worked stays valid.
bool ProtonApiClient::_save_session() {
    try {
        if (!proton || !session_file)
            throw std::runtime_error("not logged in");
        proton->save_session(*session_file);
        LOG_INFO(proton_log(), QStringLiteral("Session saved to ") + *session_file);
        return true;
    } catch (const std::exception& e) {
        LOG_ERROR(proton_log(), QStringLiteral("Failed to save session: ") + what_of(e));
        return false;
    }
}

// Tries the session in memory, then the session file, then the credentials, and stops at the first
// that works. Missing or empty credentials end in a failed result, not an exception.
MailResult ProtonApiClient::ensure_logged_in(const std::optional<QString>& user,
                                             const std::optional<QString>& password) {
    if (logged_in && proton) {
        if (_test_session())
            return MailResult::done();
        LOG_WARNING(proton_log(), QStringLiteral("Session became invalid, need to re-login"));
        // Cleared before the file is tried, so that the flag does not claim a session if that
        // fails too.
        logged_in = false;
    }
    if (session_file && !session_file->isEmpty() && load_from_session())
        return MailResult::done();
    if (user && !user->isEmpty() && password && !password->isEmpty())
        return login(*user, *password, true);
    const QString why = QStringLiteral("Not logged in and no credentials provided");
    LOG_ERROR(proton_log(), why);
    return MailResult::failed(why);
}

// Both are checked, because a failed load_from_session drops the package without clearing
// logged_in. This looks at the state only and makes no request, so a session that expired in the
// meantime still passes.
void ProtonApiClient::_ensure_logged_in() const {
    if (!logged_in || !proton)
        throw std::runtime_error(kNotLoggedIn);
}

// Forgets the session in memory. The session file stays, so the next login of the same user can
// pick it up again. The searcher goes too, as it holds a share of the package.
void ProtonApiClient::logout() {
    if (proton) {
        try {
            LOG_INFO(proton_log(), QStringLiteral("Clearing session"));
        } catch (const std::exception& e) {
            LOG_WARNING(proton_log(), QStringLiteral("Error during logout: ") + what_of(e));
        }
    }
    proton.reset();
    searcher.reset();
    logged_in = false;
}

// --- Addresses -------------------------------------------------------------------------------

QList<AccountAddress> ProtonApiClient::get_all_addresses() {
    _ensure_logged_in();
    return proton->account_addresses();
}

// The primary address is the first in the account's list; an account without addresses gives
// nothing.
std::optional<AccountAddress> ProtonApiClient::get_primary_address() {
    _ensure_logged_in();
    const QList<AccountAddress> all = proton->account_addresses();
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

// Returns the account's own spelling of the address. That matters later, as with_sender_keys
// compares emails exactly.
std::optional<AccountAddress> ProtonApiClient::get_address_by_email(const QString& email) {
    _ensure_logged_in();
    const QString wanted = email.toLower();
    for (const AccountAddress& a : proton->account_addresses())
        if (a.email.toLower() == wanted)
            return a;
    return std::nullopt;
}

// Keeps its failures to the log, because login and load_from_session call it inside their try
// blocks: an exception from here would turn a working session into a failed log-in.
void ProtonApiClient::_log_account_addresses() {
    try {
        if (!proton)
            return;
        const QList<AccountAddress> all = proton->account_addresses();
        if (all.isEmpty())
            return;
        LOG_INFO(proton_log(), QStringLiteral("Account has %1 address(es):").arg(all.size()));
        for (const AccountAddress& a : all) {
            LOG_INFO(proton_log(),
                     QStringLiteral("  - ") + a.email + QStringLiteral(" (") + a.name + QStringLiteral(")"));
            if (a == all.first())
                LOG_INFO(proton_log(), QStringLiteral("    ^ Primary address (used for sending by default)"));
        }
    } catch (const std::exception& e) {
        LOG_WARNING(proton_log(), QStringLiteral("Could not log account addresses: ") + what_of(e));
    }
}

// --- Replies and drafts ----------------------------------------------------------------------

std::optional<AccountAddress> ProtonApiClient::choose_sender(const SenderValue& v) {
    std::optional<AccountAddress> chosen;
    // A text must be one of the account's addresses and is refused otherwise, not replaced by the
    // primary one. An address object is taken as it is, without a look-up. With neither, the
    // primary address is used, so the result is empty only for an account without addresses.
    if (const QString* text = std::get_if<QString>(&v)) {
        LOG_INFO(proton_log(), QStringLiteral("Looking up address for: ") + *text);
        chosen = get_address_by_email(*text);
        if (!chosen)
            throw std::invalid_argument((QStringLiteral("Address not found: ") + *text).toStdString());
    } else if (const AccountAddress* a = std::get_if<AccountAddress>(&v)) {
        chosen = *a;
    }
    if (!chosen)
        chosen = get_primary_address();
    return chosen;
}

// The stricter form of choose_sender for calls that save or send: no address at all and an address
// without an id both throw.
AccountAddress ProtonApiClient::sender_for_sending(const SenderValue& v) {
    const std::optional<AccountAddress> chosen = choose_sender(v);
    if (!chosen)
        throw std::runtime_error("No account address available");
    if (chosen->id.isEmpty())
        throw std::invalid_argument(
            "sender_address must be an AccountAddress object, got an AccountAddress without id");
    return *chosen;
}

template <typename Fn>
auto ProtonApiClient::with_sender_keys(const AccountAddress& sender, Fn fn) -> decltype(fn()) {
    // The key list belongs to the package and is shared by its users, so narrowing and restoring
    // happen under one lock. The mutex is not recursive: fn must not reach with_sender_keys again,
    // or it would deadlock.
    std::lock_guard<std::mutex> one(m_keysMx);
    const QList<KeyPair> kept = proton->pairs_keys();
    QList<KeyPair> narrowed;
    // Compared exactly, letter case included. Without a match fn runs with an empty key list.
    for (const KeyPair& k : kept)
        if (k.email == sender.email)
            narrowed.append(k);
    proton->set_pairs_keys(narrowed);
    // Puts the full key list back when the scope ends, also when fn throws. Being declared after
    // the lock and the list, it is destroyed before them: the mutex is still held and the
    // referenced list still exists.
    struct Restore {
        ProtonPackage& p;
        const QList<KeyPair>& keys;
        ~Restore() { p.set_pairs_keys(keys); }
    } restore{*proton, kept};
    return fn();
}

// For time 0 in a process running in UTC, the quote opens with "On Thursday, January 1, 1970 at
// 12:00 AM", followed by the sender's name and address. A sender without a name is shown by the
// address in both places.
QString ProtonApiClient::quote_block(const ProtonMessage& o) {
    const std::time_t t = static_cast<std::time_t>(o.time);
    std::tm local{};
    // localtime_r fills the caller's own struct, so threads do not share a result. The time is
    // given in the process's time zone, not the sender's.
    localtime_r(&t, &local);
    char buf[128] = {0};
    // The C locale's names, whatever the process's locale.
    const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    // The "-" in %-d and %-I drops the leading zero, so five past nine in the morning reads 9:05
    // AM and not 09:05 AM.
    strftime_l(buf, sizeof buf, "%A, %B %-d, %Y at %-I:%M %p", &local, c);
    freelocale(c);
    // The sender's name and address are the sender's own text: escaped, so that markup in them
    // stays text in the company's reply. The original body is HTML and goes in as it is.
    const QString name = (o.sender.name.isEmpty() ? o.sender.address : o.sender.name).toHtmlEscaped();
    return QStringLiteral("<div><br><blockquote class='protonmail_quote' type='cite'>On ") +
           QString::fromUtf8(buf) + QStringLiteral(", ") + name + QStringLiteral(" &lt;") +
           o.sender.address.toHtmlEscaped() + QStringLiteral("&gt; wrote:<br>") + o.body +
           QStringLiteral("</blockquote></div>");
}

// Builds the reply that save_as_draft or send_reply then passes on. attachment_directory is the
// path of one file; empty means no attachment.
ProtonMessage ProtonApiClient::create_reply_message(const std::optional<ProtonMessage>& original,
                                                    const QString& reply_body, bool include_quoted,
                                                    const QString& attachment_directory,
                                                    const SenderValue& sender_address) {
    _ensure_logged_in();
    if (!original)
        throw std::invalid_argument("Original message cannot be None");
    // Resolved for the check and the log only. create_message is not told the sender, so callers
    // give the same sender_address again when they save or send.
    const std::optional<AccountAddress> from = choose_sender(sender_address);
    if (!from)
        throw std::runtime_error("No account address available to reply from");
    LOG_INFO(proton_log(), QStringLiteral("Creating reply from: ") + from->email);
    const QString body = reply_body + (include_quoted ? quote_block(*original) : QString());
    ProtonMessage reply = proton->create_message(
        {original->sender.address}, QStringLiteral("Re: ") + original->subject, body, original->id);
    if (!attachment_directory.isEmpty()) {
        // 0 means that the file could not be attached; the reply is returned all the same.
        const int n = _attach_files_from_directory(reply, attachment_directory);
        LOG_INFO(proton_log(), QStringLiteral("Attached %1 file(s) from ").arg(n) + attachment_directory);
    }
    LOG_INFO(proton_log(), QStringLiteral("Created reply message to: ") + original->sender.address);
    return reply;
}

// path names a single file, so the count is 0 or 1. Problems are logged and not thrown: a caller
// that must have the attachment checks the file beforehand, as ProtonReplyClient::reply_with_pdf
// does.
int ProtonApiClient::_attach_files_from_directory(ProtonMessage& message, const QString& path) {
    if (!QFileInfo(path).isFile()) {
        LOG_WARNING(proton_log(),
                    QStringLiteral("Warning: ") + path + QStringLiteral(" is not a valid file"));
        return 0;
    }
    try {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(f.errorString().toStdString());
        const QByteArray bytes = f.readAll();
        // readAll returns what it got up to an error, so the error state is checked to keep a
        // cut-off file from being attached.
        if (f.error() != QFileDevice::NoError)
            throw std::runtime_error(f.errorString().toStdString());
        f.close();
        const QString name = QFileInfo(path).fileName();
        message.attachments.append(proton->create_attachment(bytes, name));
        LOG_INFO(proton_log(), QStringLiteral("Attached: ") + name);
        return 1;
    } catch (const std::exception& e) {
        LOG_ERROR(proton_log(),
                  QStringLiteral("Error attaching ") + path + QStringLiteral(": ") + what_of(e));
        LOG_EXCEPTION(proton_log(), what_of(e));
        return 0;
    }
}

// Passes a missing original on as an empty result instead of throwing; save_as_draft and
// send_reply then throw for it. The original is quoted in each reply built here.
std::optional<ProtonMessage> ProtonApiClient::_create_reply(const std::optional<ProtonMessage>& original,
                                                            const QString& reply_body,
                                                            const QString& attachment_directory,
                                                            const SenderValue& sender_address) {
    _ensure_logged_in();
    if (!original) {
        LOG_INFO(proton_log(), QStringLiteral("Original message is None"));
        return std::nullopt;
    }
    return create_reply_message(original, reply_body, true, attachment_directory, sender_address);
}

// The reply is built before save_as_draft starts, so an unknown sender stops the work before a
// draft exists. sender_address goes to both steps and is resolved in each.
ProtonMessage ProtonApiClient::save_reply_draft(const std::optional<ProtonMessage>& original,
                                                const QString& reply_body,
                                                const QString& attachment_directory,
                                                const SenderValue& sender_address) {
    return save_as_draft(_create_reply(original, reply_body, attachment_directory, sender_address),
                         sender_address);
}

// Takes the message by value because it empties the attachment list of its copy. The sender is
// checked first, so its error comes before that of a missing message.
ProtonMessage ProtonApiClient::save_as_draft(std::optional<ProtonMessage> message,
                                             const SenderValue& sender_address) {
    _ensure_logged_in();
    const AccountAddress from = sender_for_sending(sender_address);
    if (!message)
        throw std::invalid_argument("There is no message to save as a draft");
    LOG_INFO(proton_log(), QStringLiteral("Creating draft from: ") + from.email + QStringLiteral(" (ID: ") +
                               from.id + QStringLiteral(")"));
    return with_sender_keys(from, [&] {
        // The draft is created without its attachments, since the upload needs the draft's id,
        // which exists only after the creation.
        const QList<ProtonAttachment> kept = message->attachments;
        message->attachments.clear();
        ProtonMessage draft = proton->create_draft(*message, from);
        LOG_INFO(proton_log(), QStringLiteral("Draft saved with ID: ") + draft.id);
        if (!kept.isEmpty()) {
            QList<ProtonAttachment> uploaded;
            // By now the draft exists on the service. The error names its id, because repeating
            // the whole call would create a second draft.
            try {
                uploaded = proton->upload_attachments(kept, draft.id);
            } catch (const std::exception& e) {
                throw std::runtime_error(
                    (QStringLiteral("The draft %1 was saved without its attachment, whose upload failed: ")
                         .arg(draft.id) +
                     what_of(e))
                        .toStdString());
            }
            LOG_INFO(proton_log(), QStringLiteral("Uploaded %1 attachment(s) to draft").arg(uploaded.size()));
            // The draft was created with an empty attachment list, so the uploaded ones are
            // entered here for the caller.
            draft.attachments = uploaded;
        }
        return draft;
    });
}

// --- Sending ---------------------------------------------------------------------------------

QVariant ProtonApiClient::send_draft(const ProtonMessage& draft, const SenderValue& sender_address) {
    _ensure_logged_in();
    const AccountAddress from = sender_for_sending(sender_address);
    LOG_INFO(proton_log(), QStringLiteral("Sending draft from: ") + from.email + QStringLiteral(" (ID: ") +
                               from.id + QStringLiteral(")"));
    return with_sender_keys(from, [&] {
        QVariant r = proton->send_message(draft, from);
        LOG_INFO(proton_log(), QStringLiteral("Draft ") + draft.id + QStringLiteral(" sent successfully"));
        return r;
    });
}

// Sends the built message directly, with the attachments still in it, and does not go through
// save_as_draft.
QVariant ProtonApiClient::send_reply(const std::optional<ProtonMessage>& original, const QString& reply_body,
                                     const QString& attachment_directory, const SenderValue& sender_address) {
    _ensure_logged_in();
    // Checked before the reply is built, so an unusable sender is refused before the attachment is
    // read.
    const AccountAddress from = sender_for_sending(sender_address);
    LOG_INFO(proton_log(), QStringLiteral("Sending reply from: ") + from.email + QStringLiteral(" (ID: ") +
                               from.id + QStringLiteral(")"));
    // Built outside with_sender_keys, so the key lock is held just for the sending.
    const std::optional<ProtonMessage> reply =
        _create_reply(original, reply_body, attachment_directory, sender_address);
    return with_sender_keys(from, [&] {
        // A missing original arrives here as an empty reply.
        if (!reply)
            throw std::invalid_argument("There is no message to send");
        return proton->send_message(*reply, from);
    });
}

} // namespace plugin::proton
