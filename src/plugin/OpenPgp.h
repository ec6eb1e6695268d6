#pragma once
// A keyring of OpenPGP keys in memory over librnp: keys imported from armored text and unlocked with
// passphrases kept in memory only, messages decrypted, encrypted and signed, detached and clear-text
// signatures made and checked. Keys are named by the upper-case hex fingerprint of their primary
// key. One object is used by one thread at a time. Errors throw PgpError.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <stdexcept>
#include <utility>

struct rnp_ffi_st;

namespace plugin::pgp {

class PgpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Keyring {
public:
    Keyring();
    ~Keyring();
    Keyring(const Keyring&) = delete;
    Keyring& operator=(const Keyring&) = delete;

    // The primary fingerprints of the keys in the armored (or binary) text.
    QStringList import_keys(const QByteArray& keys);
    // True when the passphrase unlocks the key; it is then kept for the key's later use.
    bool unlock(const QString& fingerprint, const QByteArray& passphrase);
    QByteArray passphrase(const QString& fingerprint) const { return m_pass.value(fingerprint); }

    QByteArray decrypt(const QByteArray& message);
    // Encrypted to `to` (its encryption subkey) and, unless signer is empty, signed by `signer`.
    QByteArray encrypt(const QByteArray& data, const QString& to, const QString& signer, bool armored);
    QByteArray sign_detached(const QByteArray& data, const QString& signer, bool armored = false);
    QByteArray clearsign(const QByteArray& text, const QString& signer);
    // The text of a clear-signed message whose signature is valid and made by a key of this ring;
    // anything else throws.
    QByteArray verify_cleartext(const QByteArray& message);

    // A new EdDSA key with a Curve25519 encryption subkey, protected by the passphrase; the
    // passphrase's key derivation runs s2kIterations rounds (0: the library's calibrated count).
    QString generate(const QString& userId, const QByteArray& passphrase, std::size_t s2kIterations = 0);
    QByteArray export_key(const QString& fingerprint, bool secret);

private:
    rnp_ffi_st* m_ffi = nullptr;
    QMap<QString, QByteArray> m_pass; // primary fingerprint -> passphrase
};

// An encrypted message's leading public-key session key packets, and the rest (the data packet).
// Throws PgpError when the bytes do not start with such packets of definite length.
std::pair<QByteArray, QByteArray> split_key_packets(const QByteArray& message);

} // namespace plugin::pgp
