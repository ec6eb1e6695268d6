/*
 * Drives librnp for a keyring in memory and turns its failing results into PgpError. Small scope
 * objects own the library's inputs, outputs and key handles, so a throw halfway through an
 * operation still releases them. Keys must be imported or generated before they can be located by
 * fingerprint. When an operation needs a locked secret key, librnp calls back into the keyring,
 * which looks up the passphrase stored by an earlier unlock or generate. Splitting a message into
 * packets is separate: it parses the bytes directly and needs no keyring.
 */
#include "plugin/OpenPgp.h"

#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <memory>

namespace plugin::pgp {

namespace {

// The label becomes the start of the exception text, so it should name the step a user would
// recognise.
void ok(rnp_result_t r, const char* what) {
    if (r != RNP_SUCCESS)
        throw PgpError(std::string(what) + ": " + rnp_result_to_string(r));
}

struct In {
    rnp_input_t h = nullptr;
    explicit In(const QByteArray& b) {
        // The final false means librnp reads the caller's bytes in place, so the QByteArray must
        // outlive this object and stay unmodified.
        ok(rnp_input_from_memory(&h, reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()),
                                 false),
           "input");
    }
    ~In() { rnp_input_destroy(h); }
};

struct Out {
    rnp_output_t h = nullptr;
    Out() { ok(rnp_output_to_memory(&h, 0), "output"); }
    ~Out() { rnp_output_destroy(h); }
    QByteArray bytes() const {
        uint8_t* buf = nullptr;
        size_t len = 0;
        // The buffer still belongs to the output handle, so the QByteArray constructor below makes
        // the copy that outlives it.
        ok(rnp_output_memory_get_buf(h, &buf, &len, false), "output");
        return QByteArray(reinterpret_cast<const char*>(buf), int(len));
    }
};

struct KeyHandle {
    rnp_key_handle_t h = nullptr;
    ~KeyHandle() { rnp_key_handle_destroy(h); }
};

// Takes ownership of a string allocated by librnp: it is copied, then freed, and must not be used
// afterwards. Null gives an empty string.
QString take(char* s) {
    const QString out = QString::fromUtf8(s ? s : "");
    rnp_buffer_destroy(s);
    return out;
}

// The primary fingerprint of a key or subkey.
QString primary_of(rnp_key_handle_t key) {
    bool sub = false;
    if (rnp_key_is_sub(key, &sub) != RNP_SUCCESS)
        return {};
    char* fp = nullptr;
    // An empty result means the fingerprint could not be read; import_keys skips such a key and
    // pass_provider finds no passphrase for it.
    if ((sub ? rnp_key_get_primary_fprint(key, &fp) : rnp_key_get_fprint(key, &fp)) != RNP_SUCCESS)
        return {};
    return take(fp);
}

// Called by librnp during an operation. Subkeys are looked up under their primary's fingerprint,
// so one stored passphrase serves the whole key. Returning false makes the operation fail for want
// of a passphrase.
bool pass_provider(rnp_ffi_t, void* ctx, rnp_key_handle_t key, const char*, char buf[], size_t len) {
    if (!key)
        return false;
    const QByteArray p = static_cast<const Keyring*>(ctx)->passphrase(primary_of(key));
    // An empty passphrase counts as none stored. The terminator needs a byte too: a 256-byte
    // buffer takes at most 255 bytes of passphrase.
    if (p.isEmpty() || size_t(p.size()) >= len)
        return false;
    std::memcpy(buf, p.constData(), size_t(p.size()));
    buf[p.size()] = '\0';
    return true;
}

} // namespace

Keyring::Keyring() {
    ok(rnp_ffi_create(&m_ffi, "GPG", "GPG"), "keyring");
    // librnp keeps this pointer for its callbacks, so the object must stay at one address; the
    // deleted copy operations ensure that.
    rnp_ffi_set_pass_provider(m_ffi, &pass_provider, this);
}

Keyring::~Keyring() {
    rnp_ffi_destroy(m_ffi);
}

// Pass an empty KeyHandle: its pointer is overwritten without releasing an earlier handle.
static void locate(rnp_ffi_t ffi, const QString& fp, KeyHandle& k) {
    const QByteArray f = fp.toLatin1();
    ok(rnp_locate_key(ffi, "fingerprint", f.constData(), &k.h), "key look-up");
    // librnp reports success with a null handle when no key matches, so absence needs its own
    // test.
    if (!k.h)
        throw PgpError("The key " + f.toStdString() + " is not in the keyring");
}

QStringList Keyring::import_keys(const QByteArray& keys) {
    In in(keys);
    char* results = nullptr;
    ok(rnp_import_keys(m_ffi, in.h, RNP_LOAD_SAVE_PUBLIC_KEYS | RNP_LOAD_SAVE_SECRET_KEYS, &results),
       "key import");
    // The result lists subkeys as entries of their own. A primary with one subkey gives two
    // entries, which the loop folds into one fingerprint.
    const QJsonArray list = QJsonDocument::fromJson(take(results).toUtf8()).object().value("keys").toArray();
    QStringList out;
    for (const QJsonValue& v : list) {
        KeyHandle k;
        locate(m_ffi, v.toObject().value("fingerprint").toString(), k);
        const QString primary = primary_of(k.h);
        if (!primary.isEmpty() && !out.contains(primary))
            out.append(primary);
    }
    return out;
}

// Unlocking serves only as a test of the passphrase. A wrong one returns false and leaves an
// earlier stored one in place; an unknown fingerprint throws.
bool Keyring::unlock(const QString& fingerprint, const QByteArray& passphrase) {
    KeyHandle k;
    locate(m_ffi, fingerprint, k);
    if (rnp_key_unlock(k.h, passphrase.constData()) != RNP_SUCCESS)
        return false;
    rnp_key_lock(k.h);
    // Stored under the fingerprint exactly as passed, while pass_provider searches by primary_of.
    // Callers must therefore pass the primary fingerprint in the same upper-case form.
    m_pass.insert(fingerprint, passphrase);
    return true;
}

QByteArray Keyring::decrypt(const QByteArray& message) {
    In in(message);
    Out out;
    ok(rnp_decrypt(m_ffi, in.h, out.h), "decryption");
    return out.bytes();
}

QByteArray Keyring::encrypt(const QByteArray& data, const QString& to, const QString& signer, bool armored) {
    In in(data);
    Out out;
    KeyHandle recipient, sig;
    locate(m_ffi, to, recipient);
    rnp_op_encrypt_t op = nullptr;
    ok(rnp_op_encrypt_create(&op, m_ffi, in.h, out.h), "encryption");
    // Declared after the input, output and key handles, so the operation is destroyed before the
    // objects it refers to.
    const std::unique_ptr<rnp_op_encrypt_st, rnp_result_t (*)(rnp_op_encrypt_t)> guard(
        op, &rnp_op_encrypt_destroy);
    ok(rnp_op_encrypt_add_recipient(op, recipient.h), "encryption");
    if (!signer.isEmpty()) {
        locate(m_ffi, signer, sig);
        ok(rnp_op_encrypt_add_signature(op, sig.h, nullptr), "signing");
    }
    ok(rnp_op_encrypt_set_cipher(op, "AES256"), "encryption");
    ok(rnp_op_encrypt_set_armor(op, armored), "encryption");
    ok(rnp_op_encrypt_execute(op), "encryption");
    return out.bytes();
}

namespace {

// Shared by both signature forms. The armored flag affects detached signatures only, since
// clear-signed output is text by its format.
QByteArray sign(rnp_ffi_t ffi, const QByteArray& data, rnp_key_handle_t key, bool cleartext, bool armored) {
    In in(data);
    Out out;
    rnp_op_sign_t op = nullptr;
    ok(cleartext ? rnp_op_sign_cleartext_create(&op, ffi, in.h, out.h)
                 : rnp_op_sign_detached_create(&op, ffi, in.h, out.h),
       "signing");
    const std::unique_ptr<rnp_op_sign_st, rnp_result_t (*)(rnp_op_sign_t)> guard(op, &rnp_op_sign_destroy);
    ok(rnp_op_sign_add_signature(op, key, nullptr), "signing");
    if (!cleartext)
        ok(rnp_op_sign_set_armor(op, armored), "signing");
    ok(rnp_op_sign_execute(op), "signing");
    return out.bytes();
}

} // namespace

QByteArray Keyring::sign_detached(const QByteArray& data, const QString& signer, bool armored) {
    KeyHandle k;
    locate(m_ffi, signer, k);
    return sign(m_ffi, data, k.h, false, armored);
}

QByteArray Keyring::clearsign(const QByteArray& text, const QString& signer) {
    KeyHandle k;
    locate(m_ffi, signer, k);
    return sign(m_ffi, text, k.h, true, true);
}

QByteArray Keyring::verify_cleartext(const QByteArray& message) {
    if (!message.contains("-----BEGIN PGP SIGNED MESSAGE-----"))
        throw PgpError("The text is not clear-signed");
    In in(message);
    Out out;
    rnp_op_verify_t op = nullptr;
    ok(rnp_op_verify_create(&op, m_ffi, in.h, out.h), "signature check");
    const std::unique_ptr<rnp_op_verify_st, rnp_result_t (*)(rnp_op_verify_t)> guard(op,
                                                                                     &rnp_op_verify_destroy);
    ok(rnp_op_verify_execute(op), "signature check");
    size_t n = 0;
    ok(rnp_op_verify_get_signature_count(op, &n), "signature check");
    if (n == 0)
        throw PgpError("signature check: no signature");
    // Every signature must pass: a message with one good and one bad signature throws, and its
    // text is not returned.
    for (size_t i = 0; i < n; ++i) {
        rnp_op_verify_signature_t s = nullptr;
        ok(rnp_op_verify_get_signature_at(op, i, &s), "signature check");
        ok(rnp_op_verify_signature_get_status(s), "signature check");
    }
    return out.bytes();
}

QString Keyring::generate(const QString& userId, const QByteArray& passphrase, std::size_t s2kIterations) {
    const QJsonObject spec{
        {"primary",
         QJsonObject{{"type", "EDDSA"}, {"userid", userId}, {"usage", QJsonArray{"sign", "certify"}}}},
        {"sub", QJsonObject{{"type", "ECDH"}, {"curve", "Curve25519"}, {"usage", QJsonArray{"encrypt"}}}}};
    char* results = nullptr;
    // The reply names the new keys by grip rather than fingerprint, hence the look-ups by grip
    // below.
    ok(rnp_generate_key_json(m_ffi, QJsonDocument(spec).toJson(QJsonDocument::Compact).constData(), &results),
       "key generation");
    const QJsonObject r = QJsonDocument::fromJson(take(results).toUtf8()).object();
    const QString primary = r.value("primary").toObject().value("grip").toString();
    KeyHandle k, sub;
    const QByteArray grip = primary.toLatin1();
    ok(rnp_locate_key(m_ffi, "grip", grip.constData(), &k.h), "key generation");
    const QByteArray subGrip = r.value("sub").toObject().value("grip").toString().toLatin1();
    ok(rnp_locate_key(m_ffi, "grip", subGrip.constData(), &sub.h), "key generation");
    if (!k.h || !sub.h)
        throw PgpError("key generation: the new key is missing");
    // Primary and subkey hold separate secret material, so each is protected in its own call, with
    // the same passphrase. The null arguments select the library's default algorithms.
    ok(rnp_key_protect(k.h, passphrase.constData(), nullptr, nullptr, nullptr, s2kIterations),
       "key protection");
    ok(rnp_key_protect(sub.h, passphrase.constData(), nullptr, nullptr, nullptr, s2kIterations),
       "key protection");
    const QString fp = primary_of(k.h);
    // Makes the new key usable at once, without a call to unlock.
    m_pass.insert(fp, passphrase);
    return fp;
}

QByteArray Keyring::export_key(const QString& fingerprint, bool secret) {
    KeyHandle k;
    locate(m_ffi, fingerprint, k);
    Out out;
    // Exporting the subkeys as well keeps the encryption subkey with its primary.
    ok(rnp_key_export(k.h, out.h,
                      RNP_KEY_EXPORT_ARMORED | RNP_KEY_EXPORT_SUBKEYS |
                          (secret ? RNP_KEY_EXPORT_SECRET : RNP_KEY_EXPORT_PUBLIC)),
       "key export");
    return out.bytes();
}

// Steps over whole packets while their tag is 1, then cuts the bytes at the first other packet.
// The two parts joined give the input again.
std::pair<QByteArray, QByteArray> split_key_packets(const QByteArray& m) {
    const auto* p = reinterpret_cast<const unsigned char*>(m.constData());
    const qint64 n = m.size();
    qint64 at = 0;
    while (at < n) {
        const unsigned char h = p[at];
        // Every packet header has its top bit set. Armored text starts with "-" (0x2D), which
        // lacks it, so the message must be binary.
        if (!(h & 0x80))
            throw PgpError("Not an OpenPGP message");
        int tag = 0;
        qint64 len = 0, head = 0;
        if (h & 0x40) { // new format
            tag = h & 0x3f;
            if (at + 1 >= n)
                throw PgpError("A truncated OpenPGP packet");
            const unsigned char l0 = p[at + 1];
            if (l0 < 192) {
                len = l0;
                head = 2;
            } else if (l0 < 224) {
                if (at + 2 >= n)
                    throw PgpError("A truncated OpenPGP packet");
                // Two-byte lengths continue where one byte ends: 192 and 0 give 192, and 197 and
                // 10 give 5 * 256 + 10 + 192 = 1482.
                len = ((qint64(l0) - 192) << 8) + p[at + 2] + 192;
                head = 3;
            } else if (l0 == 255) {
                if (at + 5 >= n)
                    throw PgpError("A truncated OpenPGP packet");
                // Widening to 64 bits before shifting keeps a length with its top bit set
                // positive, so it cannot be mistaken for the -1 of an unknown length.
                len = (qint64(p[at + 2]) << 24) | (qint64(p[at + 3]) << 16) | (qint64(p[at + 4]) << 8) |
                      p[at + 5];
                head = 6;
            } else {
                len = -1; // partial length: only a data packet streams so
                head = 2;
            }
        } else { // old format
            tag = (h >> 2) & 0x0f;
            const int type = h & 3;
            // Type 3 has no length field. For example, the bytes 85 01 0C mean tag 1, type 1 and
            // length 268, so the next packet starts 271 bytes further on.
            const int bytes = type == 0 ? 1 : type == 1 ? 2 : type == 2 ? 4 : 0;
            if (bytes == 0) {
                len = -1;
                head = 1;
            } else {
                if (at + bytes >= n)
                    throw PgpError("A truncated OpenPGP packet");
                for (int i = 0; i < bytes; ++i)
                    len = (len << 8) | p[at + 1 + i];
                head = 1 + bytes;
            }
        }
        if (tag != 1) // not a public-key session key packet: the data starts here
            break;
        // Tested after the tag, so an unknown length is accepted for the data packet but not for a
        // session key packet, whose end must be known to find the next one.
        if (len < 0 || at + head + len > n)
            throw PgpError("A session key packet of unknown or impossible length");
        at += head + len;
    }
    if (at == 0)
        throw PgpError("The message holds no session key packet");
    // Reached when session key packets fill the input exactly, leaving the second part empty.
    if (at >= n)
        throw PgpError("The message holds no data packet");
    return {m.left(int(at)), m.mid(int(at))};
}

} // namespace plugin::pgp
