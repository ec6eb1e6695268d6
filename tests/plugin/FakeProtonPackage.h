#pragma once
// An in-process stand-in for the Proton Mail service's client: one FakeProtonAccount holds what the
// service would (the password, messages, addresses, key pairs, stored drafts and attachments, the
// tokens it accepts) and journals every call of the packages made over it. A call can be scripted
// to throw. Sessions are files holding a token (mode 0600, written as the real package writes them).
#include "plugin/ProtonPackage.h"

#include <QMap>
#include <QStringList>

#include <memory>
#include <mutex>

namespace plugintest {

struct FakeProtonAccount {
    QString username = QStringLiteral("quotes@ours.example");
    QString password = QStringLiteral("web-secret");
    QList<plugin::proton::ProtonMessage> messages; // listing order
    QList<plugin::proton::AccountAddress> addresses;
    QList<plugin::proton::KeyPair> keys;
    QStringList validTokens;
    // call name -> error text the next such calls throw (until removed)
    QMap<QString, QString> failures;
    QList<plugin::proton::ProtonMessage> drafts;
    QStringList journal;
    // key pairs the package held during each create_draft / upload / send_message call
    QList<QList<plugin::proton::KeyPair>> keysDuringCalls;
    int nextId = 1;
    std::mutex mx;

    // A package over this account.
    std::shared_ptr<plugin::proton::ProtonPackage> make_package();
    std::function<std::shared_ptr<plugin::proton::ProtonPackage>()> factory();
};

class FakeProtonPackage final : public plugin::proton::ProtonPackage {
public:
    explicit FakeProtonPackage(FakeProtonAccount& account) : m_a(account) {}
    void login(const QString& username, const QString& password) override;
    void load_session(const QString& path, bool autoSave) override;
    void save_session(const QString& path) override;
    QList<plugin::proton::ProtonMessage> get_messages() override;
    using ProtonPackage::read_message;
    plugin::proton::ProtonMessage read_message(const QString& id) override;
    plugin::proton::ProtonMessage create_message(const QStringList& recipients, const QString& subject,
                                                 const QString& body, const QString& in_reply_to) override;
    plugin::proton::ProtonAttachment create_attachment(const QByteArray& content,
                                                       const QString& name) override;
    plugin::proton::ProtonMessage
    create_draft(const plugin::proton::ProtonMessage& message,
                 const plugin::proton::AccountAddress& account_address) override;
    QList<plugin::proton::ProtonAttachment>
    upload_attachments(const QList<plugin::proton::ProtonAttachment>& a, const QString& draftId) override;
    QVariant send_message(const plugin::proton::ProtonMessage& message,
                          const plugin::proton::AccountAddress& account_address) override;
    QList<plugin::proton::AccountAddress> account_addresses() override;
    QList<plugin::proton::KeyPair> pairs_keys() override { return m_keys; }
    void set_pairs_keys(const QList<plugin::proton::KeyPair>& keys) override { m_keys = keys; }

private:
    // Journals the call and throws when it is scripted to fail.
    void call(const QString& name, const QString& detail = {});
    FakeProtonAccount& m_a;
    QString m_token;
    QList<plugin::proton::KeyPair> m_keys;
};

} // namespace plugintest
