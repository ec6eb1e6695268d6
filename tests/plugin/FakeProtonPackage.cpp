/*
 * Plays the mail service's client in memory, with state split in two: the shared account holds
 * messages, drafts, accepted tokens and the journal behind its mutex, while a package object holds
 * its own token and key pairs. Most methods first pass through call(), which journals them and
 * throws a scripted error, and then lock the account again for their own work. A log-in or a
 * loaded session has to come before the message listing, the one operation that checks the token.
 * Drafts go from creation through upload to sending, linked by the draft id.
 */
#include "FakeProtonPackage.h"

#include "plugin/PrivateFile.h"

#include <QFile>

using namespace plugin::proton;

namespace plugintest {

std::shared_ptr<ProtonPackage> FakeProtonAccount::make_package() {
    return std::make_shared<FakeProtonPackage>(*this);
}

// The function holds a bare pointer to the account and its packages hold a reference, so the
// account must outlive both.
std::function<std::shared_ptr<ProtonPackage>()> FakeProtonAccount::factory() {
    return [this] { return make_package(); };
}

// Takes the account's mutex itself, so a caller must not hold it. The entry is written before the
// failure check, so a call that throws is journaled too: login for bob gives "login|bob", and an
// empty detail gives the name alone.
void FakeProtonPackage::call(const QString& name, const QString& detail) {
    std::lock_guard<std::mutex> g(m_a.mx);
    m_a.journal.append(detail.isEmpty() ? name : name + QLatin1Char('|') + detail);
    if (m_a.failures.contains(name))
        throw ProtonPackageError(m_a.failures.value(name).toStdString());
}

void FakeProtonPackage::login(const QString& username, const QString& password) {
    call(QStringLiteral("login"), username);
    std::lock_guard<std::mutex> g(m_a.mx);
    if (username != m_a.username || password != m_a.password)
        throw ProtonPackageError("Incorrect login credentials. Please try again.");
    // The counter is shared with drafts and attachments, so a first log-in, draft and attachment
    // get token-1, draft-2 and att-3.
    m_token = QStringLiteral("token-%1").arg(m_a.nextId++);
    m_a.validTokens.append(m_token);
    m_keys = m_a.keys;
}

// The token is not compared with the accepted ones here: a session file with a revoked token
// loads, and the next get_messages() throws the 401.
void FakeProtonPackage::load_session(const QString& path, bool autoSave) {
    call(QStringLiteral("load_session"), path + (autoSave ? QStringLiteral("|auto") : QString()));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ProtonPackageError("cannot read the session file");
    const QByteArray bytes = f.readAll();
    if (!bytes.startsWith("fake-session "))
        throw ProtonPackageError("not a session file");
    // 13 is the length of the "fake-session " prefix; trimming drops the newline that
    // save_session() writes.
    m_token = QString::fromUtf8(bytes.mid(13)).trimmed();
    std::lock_guard<std::mutex> g(m_a.mx);
    m_keys = m_a.keys;
}

void FakeProtonPackage::save_session(const QString& path) {
    call(QStringLiteral("save_session"), path);
    plugin::write_private_file(path, "fake-session " + m_token.toUtf8() + "\n");
}

QList<ProtonMessage> FakeProtonPackage::get_messages() {
    call(QStringLiteral("get_messages"));
    std::lock_guard<std::mutex> g(m_a.mx);
    if (!m_a.validTokens.contains(m_token))
        throw ProtonPackageError("401 Unauthorized: invalid access token");
    QList<ProtonMessage> listing;
    for (const ProtonMessage& m : m_a.messages) {
        // Listing entries carry the id and subject alone; the full message comes from
        // read_message().
        ProtonMessage entry;
        entry.id = m.id;
        entry.subject = m.subject;
        listing.append(entry);
    }
    return listing;
}

ProtonMessage FakeProtonPackage::read_message(const QString& id) {
    call(QStringLiteral("read_message"), id);
    std::lock_guard<std::mutex> g(m_a.mx);
    for (const ProtonMessage& m : m_a.messages)
        if (m.id == id)
            return m;
    throw ProtonPackageError("Message does not exist");
}

ProtonMessage FakeProtonPackage::create_message(const QStringList& recipients, const QString& subject,
                                                const QString& body, const QString& in_reply_to) {
    call(QStringLiteral("create_message"), recipients.join(',') + QLatin1Char('|') + subject);
    return new_message(recipients, subject, body, in_reply_to);
}

ProtonAttachment FakeProtonPackage::create_attachment(const QByteArray& content, const QString& name) {
    call(QStringLiteral("create_attachment"), name);
    return ProtonAttachment{{}, name, QStringLiteral("application/octet-stream"), content};
}

ProtonMessage FakeProtonPackage::create_draft(const ProtonMessage& message, const AccountAddress& from) {
    {
        // The keys are noted before call(), so a scripted failure still leaves its record. The
        // inner block frees the mutex, which call() locks next and which is not recursive.
        std::lock_guard<std::mutex> g(m_a.mx);
        m_a.keysDuringCalls.append(m_keys);
    }
    call(QStringLiteral("create_draft"), from.id);
    std::lock_guard<std::mutex> g(m_a.mx);
    ProtonMessage d = message;
    d.id = QStringLiteral("draft-%1").arg(m_a.nextId++);
    d.addressId = from.id;
    m_a.drafts.append(d);
    return d;
}

QList<ProtonAttachment> FakeProtonPackage::upload_attachments(const QList<ProtonAttachment>& list,
                                                              const QString& draftId) {
    {
        std::lock_guard<std::mutex> g(m_a.mx);
        m_a.keysDuringCalls.append(m_keys);
    }
    // The leading underscore is part of the name that a scripted failure has to use.
    call(QStringLiteral("_upload_attachments"), QStringLiteral("%1|%2").arg(list.size()).arg(draftId));
    std::lock_guard<std::mutex> g(m_a.mx);
    QList<ProtonAttachment> out;
    for (ProtonAttachment a : list) {
        a.id = QStringLiteral("att-%1").arg(m_a.nextId++);
        out.append(a);
    }
    // An upload replaces the draft's earlier attachments. With an unknown draft id nothing is
    // stored, yet the attachments still come back with ids.
    for (ProtonMessage& d : m_a.drafts)
        if (d.id == draftId)
            d.attachments = out;
    return out;
}

QVariant FakeProtonPackage::send_message(const ProtonMessage& message, const AccountAddress& from) {
    {
        std::lock_guard<std::mutex> g(m_a.mx);
        m_a.keysDuringCalls.append(m_keys);
    }
    call(QStringLiteral("send_message"), message.id + QLatin1Char('|') + from.id);
    return QStringLiteral("sent:") + message.subject;
}

QList<AccountAddress> FakeProtonPackage::account_addresses() {
    std::lock_guard<std::mutex> g(m_a.mx);
    // Bypasses call(), so reading the addresses leaves no journal entry but can still be scripted
    // to fail.
    if (m_a.failures.contains(QStringLiteral("account_addresses")))
        throw ProtonPackageError(m_a.failures.value(QStringLiteral("account_addresses")).toStdString());
    return m_a.addresses;
}

} // namespace plugintest
