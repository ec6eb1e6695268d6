#pragma once
// A stand-in for the Proton Mail web service on 127.0.0.1 (cpp-httplib, a free port), enough for
// the web client: SRP-6a log-in against the verifier of a test password over a public 2048-bit
// group, the modulus clear-signed by a test key that the tests trust, an account with two
// addresses whose keys are made at start (the first unlocked by a token encrypted to the user
// key, the second by the user key's passphrase), messages encrypted to the address keys, stored
// drafts and attachments, token refresh, and errors the tests switch on. Every request is
// recorded (method, path, headers, body).
#include "plugin/OpenPgp.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <mutex>

namespace plugintest {

class FakeProtonApi {
public:
    explicit FakeProtonApi(QString username = QStringLiteral("quotes@ours.example"),
                           QString password = QString::fromUtf8("web secret \xc3\xa4"));
    ~FakeProtonApi();
    FakeProtonApi(const FakeProtonApi&) = delete;
    FakeProtonApi& operator=(const FakeProtonApi&) = delete;

    QString url() const;
    // The group's modulus N, little-endian.
    static QByteArray group_modulus();
    QString username() const { return m_user; }
    QString password() const { return m_password; }
    // The armored public key that signs the modulus (the client's email.proton_modulus_key).
    QByteArray modulus_key() const;
    // A key pair of the same kind whose signature the client must refuse.
    QByteArray other_key() const;
    // The armored secret key of an address (0 or 1) and the passphrase that opens it.
    QByteArray address_secret_key(int address) const;
    QByteArray address_key_passphrase(int address) const;

    // Adds a message to the mailbox, its body encrypted to the address key; gives its id.
    QString add_message(const QString& subject, const QString& senderName, const QString& senderAddress,
                        const QString& htmlBody, qint64 time, int address = 0);

    struct Script {
        bool forgeServerProof = false;
        bool unsignedModulus = false;
        bool otherKeySignsModulus = false;
        bool twoFactor = false;
        bool humanVerification = false;
        int passwordVersion = 4;
        bool failAttachments = false;
        bool attachmentsWithoutId = false; // uploads answered 1000 with no ID
    };
    void set_script(const Script& s);
    // The current access tokens stop working (a 401 until refreshed).
    void expire_access_tokens();
    // Every token, refresh tokens too, stops working.
    void revoke_sessions();

    struct Request {
        QString method, path;
        QMap<QString, QString> headers; // lower-case names
        QByteArray body;
    };
    QList<Request> requests() const;
    void clear_requests();
    int logins() const;

    struct Draft {
        QJsonObject request; // the request's "Message" object, plus ParentID and Action
        QString id;
        struct Attachment {
            QString name, mimeType;
            QByteArray keyPackets, dataPacket, signature;
        };
        QList<Attachment> attachments;
    };
    QList<Draft> drafts() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m;
    QString m_user, m_password;
};

} // namespace plugintest
