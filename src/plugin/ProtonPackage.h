#pragma once
// What the Proton web-account client uses of a Proton Mail service client: the account's messages,
// addresses and key pairs, building and storing drafts, uploading attachments, the session file.
// ProtonWebPackage speaks to the service; tests use FakeProtonPackage. Every call either returns or
// throws (ProtonPackageError or another std::exception); a session that the service no longer
// accepts makes get_messages throw.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <stdexcept>

namespace plugin::proton {

class ProtonPackageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MessageSender {
    QString name; // display name, may be empty
    QString address;
};

struct ProtonAttachment {
    QString id; // empty until uploaded
    QString name;
    QString mimeType;
    QByteArray content;
};

struct ProtonMessage {
    QString id;
    QString subject;
    QString body;    // HTML
    qint64 time = 0; // seconds since the epoch
    MessageSender sender;
    QStringList recipients;
    QString in_reply_to; // the answered message's id
    QString addressId;   // the account address the message belongs to
    QList<ProtonAttachment> attachments;
};

// One sending address of the account. An address without id is not one of the account's.
struct AccountAddress {
    QString id;
    QString email;
    QString name;
    bool operator==(const AccountAddress& o) const {
        return id == o.id && email == o.email && name == o.name;
    }
};

// An unlocked key pair of the account, belonging to one address (its e-mail).
struct KeyPair {
    QString email;
    QString fingerprint;
    bool operator==(const KeyPair& o) const { return email == o.email && fingerprint == o.fingerprint; }
};

// A new message, not stored.
inline ProtonMessage new_message(const QStringList& recipients, const QString& subject, const QString& body,
                                 const QString& in_reply_to) {
    ProtonMessage m;
    m.recipients = recipients;
    m.subject = subject;
    m.body = body;
    m.in_reply_to = in_reply_to;
    return m;
}

class ProtonPackage {
public:
    virtual ~ProtonPackage() = default;
    virtual void login(const QString& username, const QString& password) = 0;
    // Loads a session written by save_session; with autoSave, refreshed tokens are written back.
    virtual void load_session(const QString& path, bool autoSave) = 0;
    // Writes the session (mode 0600 from its creation, replaced atomically).
    virtual void save_session(const QString& path) = 0;
    // The listing, newest first; entries are not read in full.
    virtual QList<ProtonMessage> get_messages() = 0;
    virtual ProtonMessage read_message(const QString& id) = 0;
    // A listing entry read in full.
    ProtonMessage read_message(const ProtonMessage& entry) { return read_message(entry.id); }
    virtual ProtonMessage create_message(const QStringList& recipients, const QString& subject,
                                         const QString& body, const QString& in_reply_to) = 0;
    virtual ProtonAttachment create_attachment(const QByteArray& content, const QString& name) = 0;
    virtual ProtonMessage create_draft(const ProtonMessage& message,
                                       const AccountAddress& account_address) = 0;
    virtual QList<ProtonAttachment> upload_attachments(const QList<ProtonAttachment>& attachments,
                                                       const QString& draftId) = 0;
    virtual QVariant send_message(const ProtonMessage& message, const AccountAddress& account_address) = 0;

    // In the service's order; the first is the primary address.
    virtual QList<AccountAddress> account_addresses() = 0;
    // The key pairs the package encrypts and signs with; the client narrows them while it stores or
    // sends and puts them back afterwards.
    virtual QList<KeyPair> pairs_keys() = 0;
    virtual void set_pairs_keys(const QList<KeyPair>& keys) = 0;
};

} // namespace plugin::proton
