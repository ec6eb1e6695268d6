#pragma once
// The Proton Mail service's client as far as its web protocol is known here: log-in by SRP-6a
// (version 4) against a modulus whose clear signature is checked with a configured key, the
// account's keys unlocked with passphrases made from the password (bcrypt with each key's salt),
// messages listed, read and decrypted, drafts stored encrypted and signed with the sender's
// address key, attachments uploaded as key packets, data packet and detached signature. Tokens
// are refreshed once on a 401; a session loaded with auto-save is then written back.
//
// Refused with a clear error: password versions other than 4, accounts with two-factor log-in,
// human verification (code 9001). Sending is not built: to outside recipients it needs keys and
// session-key packages per recipient; drafts are sent from Proton Mail.
//
// Settings (group email): proton_api_url, proton_app_version, proton_modulus_key (the armored
// public key, or the path of a file holding it); log-in is refused while one is empty.
// Nothing secret is ever logged; the session file (tokens, key passphrases) is 0600.
#include "plugin/OpenPgp.h"
#include "plugin/ProtonPackage.h"

#include <QJsonObject>
#include <QMap>

#include <optional>

namespace plugin::proton {

class ProtonWebPackage final : public ProtonPackage {
public:
    struct Options {
        QString apiUrl;
        QString appVersion;
        QByteArray modulusKey; // armored public key
        double timeoutSec = 30;
    };
    // From the settings group email (the key file read when the setting names one).
    static Options options_from_settings();
    static QString sending_unsupported_text();

    explicit ProtonWebPackage(Options options);

    void login(const QString& username, const QString& password) override;
    void load_session(const QString& path, bool autoSave) override;
    void save_session(const QString& path) override;
    QList<ProtonMessage> get_messages() override;
    using ProtonPackage::read_message;
    ProtonMessage read_message(const QString& id) override;
    ProtonMessage create_message(const QStringList& recipients, const QString& subject, const QString& body,
                                 const QString& in_reply_to) override;
    ProtonAttachment create_attachment(const QByteArray& content, const QString& name) override;
    ProtonMessage create_draft(const ProtonMessage& message, const AccountAddress& account_address) override;
    QList<ProtonAttachment> upload_attachments(const QList<ProtonAttachment>& attachments,
                                               const QString& draftId) override;
    QVariant send_message(const ProtonMessage& message, const AccountAddress& account_address) override;
    QList<AccountAddress> account_addresses() override;
    QList<KeyPair> pairs_keys() override;
    void set_pairs_keys(const QList<KeyPair>& keys) override;

private:
    struct Reply {
        long status = 0;
        QJsonObject json;
    };
    QJsonObject api(const QByteArray& method, const QString& path,
                    const std::optional<QJsonObject>& body = {});
    QJsonObject api_raw(const QByteArray& method, const QString& path, const QByteArray& contentType,
                        const std::optional<QByteArray>& body);
    Reply send(const QByteArray& method, const QString& path, const QByteArray& contentType,
               const std::optional<QByteArray>& body);
    void refresh();
    void check_options() const;
    void load_keys(const std::optional<QByteArray>& password);
    void ensure_keys();
    // The fingerprint of the first key pair held for that address, or an error.
    QString key_for(const QString& email) const;
    QByteArray session_bytes() const;

    Options m_o;
    QString m_uid, m_access, m_refresh;
    QMap<QString, QByteArray> m_userKeyPass; // user key id -> passphrase
    std::unique_ptr<pgp::Keyring> m_ring;
    bool m_keysLoaded = false;
    QList<AccountAddress> m_addresses;
    QList<KeyPair> m_keys;
    QString m_sessionPath; // written back after a refresh when auto-saving
};

} // namespace plugin::proton
