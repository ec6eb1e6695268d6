/*
 * Computes the password proofs of a log-in from byte strings, turning them into big numbers for
 * the arithmetic and back into 256-byte strings for hashing. client_proofs is the core: it checks
 * the service's values, derives the password number x through bcrypt and expand_hash, and ends
 * with the two proofs. verifier, server_ephemeral and server_secret compute the other side with
 * the same helpers, so that both sides reach the same S. The functions keep no state between
 * calls.
 */
#include "plugin/ProtonSrp.h"

#include <openssl/bn.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <crypt.h>

#include <memory>
#include <string>

namespace plugin::proton::srp {

namespace {

// BN_clear_free overwrites the number before releasing it, since some of these hold secrets such
// as a, x and S.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;

Bn bn() {
    Bn b(BN_new());
    if (!b)
        throw SrpError("out of memory");
    return b;
}

Bn from_le(const QByteArray& bytes) {
    Bn b(BN_lebin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), nullptr));
    if (!b)
        throw SrpError("out of memory");
    return b;
}

// Pads with zero bytes at the high end: 2 becomes the byte 2 followed by 255 zeros. The hashes are
// taken over this fixed width, so a shorter form would change the proofs.
QByteArray to_le(const BIGNUM* b) {
    QByteArray out(kBytes, '\0');
    if (BN_bn2lebinpad(b, reinterpret_cast<unsigned char*>(out.data()), kBytes) != kBytes)
        throw SrpError("a number does not fit 2048 bits");
    return out;
}

Ctx ctx() {
    Ctx c(BN_CTX_new());
    if (!c)
        throw SrpError("out of memory");
    return c;
}

// For OpenSSL calls that return 0 on failure. BN_bn2lebinpad returns a length instead, so to_le
// tests it itself.
void check(int ok) {
    if (!ok)
        throw SrpError("a big-number operation failed");
}

Bn generator() {
    Bn g = bn();
    check(BN_set_word(g.get(), 2));
    return g;
}

// k = H(g ‖ N) mod N.
Bn multiplier(const QByteArray& modulus, const BIGNUM* n, BN_CTX* c) {
    Bn k = from_le(expand_hash(to_le(generator().get()) + modulus));
    // The hash is as wide as the modulus and may exceed it, hence the reduction.
    check(BN_nnmod(k.get(), k.get(), n, c));
    return k;
}

// The length is checked on the bytes because they are also hashed as received. The bit count then
// requires the last byte, the highest, to be at least 0x80.
Bn modulus_of(const QByteArray& modulus) {
    if (modulus.size() != kBytes)
        throw SrpError("The service's modulus is not 2048 bits long");
    Bn n = from_le(modulus);
    if (BN_num_bits(n.get()) != 2048 || !BN_is_odd(n.get()))
        throw SrpError("The service's modulus is not a 2048-bit odd number");
    return n;
}

} // namespace

QByteArray expand_hash(const QByteArray& input) {
    QByteArray out;
    // The counter is a char so that + appends it as one raw byte, 0 included. Four digests of 64
    // bytes give 256 bytes, the width of the modulus.
    for (char i = 0; i < 4; ++i) {
        const QByteArray part = input + i;
        unsigned char md[SHA512_DIGEST_LENGTH];
        SHA512(reinterpret_cast<const unsigned char*>(part.constData()), size_t(part.size()), md);
        out.append(reinterpret_cast<const char*>(md), SHA512_DIGEST_LENGTH);
    }
    return out;
}

QByteArray bcrypt_base64(const QByteArray& bytes) {
    static const char abc[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int n = bytes.size();
    // Three bytes give four characters, a rest of two gives three and a rest of one gives two. The
    // single byte 0xFF yields "9u", and 16 bytes yield 5 * 4 + 2 = 22 characters.
    for (int i = 0; i < n; i += 3) {
        const unsigned v = (unsigned(p[i]) << 16) | (i + 1 < n ? unsigned(p[i + 1]) << 8 : 0u) |
                           (i + 2 < n ? unsigned(p[i + 2]) : 0u);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        if (i + 1 < n)
            out += abc[(v >> 6) & 63];
        if (i + 2 < n)
            out += abc[v & 63];
    }
    return out;
}

QByteArray bcrypt_hash(const QByteArray& password, const QByteArray& salt) {
    const QByteArray setting = "$2y$10$" + bcrypt_base64(salt).left(22);
    // The prefix has 7 characters and the salt 22; fewer than 16 salt bytes cannot fill them.
    if (setting.size() != 29)
        throw SrpError("The salt is too short for bcrypt");
    crypt_data data{};
    const char* r = crypt_r(password.constData(), setting.constData(), &data);
    // The result lies inside data, so it is copied before the wipe. A failure can be a null or a
    // short text, which the length and prefix test below catches.
    const QByteArray out = r ? QByteArray(r) : QByteArray();
    explicit_bzero(&data, sizeof data);
    if (out.size() != 60 || !out.startsWith("$2y$"))
        throw SrpError("bcrypt failed");
    return out;
}

QByteArray hash_password(const QByteArray& password, const QByteArray& salt, const QByteArray& modulus) {
    return expand_hash(bcrypt_hash(password, salt + "proton") + modulus);
}

QByteArray key_passphrase(const QByteArray& password, const QByteArray& keySalt) {
    return bcrypt_hash(password, keySalt).mid(29);
}

QByteArray mod_exp(const QByteArray& base, const QByteArray& exponent, const QByteArray& modulus) {
    Ctx c = ctx();
    Bn r = bn();
    check(BN_mod_exp(r.get(), from_le(base).get(), from_le(exponent).get(), from_le(modulus).get(), c.get()));
    return to_le(r.get());
}

QByteArray verifier(const QByteArray& password, const QByteArray& salt, const QByteArray& modulus) {
    return mod_exp(to_le(generator().get()), hash_password(password, salt, modulus), modulus);
}

Proofs client_proofs(const QByteArray& password, const QByteArray& salt, const QByteArray& modulus,
                     const QByteArray& serverEphemeral, const QByteArray& secret) {
    Ctx c = ctx();
    const Bn n = modulus_of(modulus);
    const Bn g = generator();
    const Bn b = from_le(serverEphemeral);
    Bn check1 = bn();
    // B is tested modulo N, so N itself is refused like 0. Its length must be exact because its
    // bytes enter the hashes as received.
    check(BN_nnmod(check1.get(), b.get(), n.get(), c.get()));
    if (BN_is_zero(check1.get()) || serverEphemeral.size() != kBytes)
        throw SrpError("The service's ephemeral is not acceptable");
    // a: random in [2, N-1) unless given.
    Bn a = bn();
    if (secret.isEmpty()) {
        // The range is N-3, and adding 2 shifts the draw. With N = 23 the draw is 0 to 19 and a is
        // 2 to 21.
        Bn range = bn();
        check(BN_sub(range.get(), n.get(), BN_value_one()));
        check(BN_sub_word(range.get(), 2));
        check(BN_priv_rand_range(a.get(), range.get()));
        check(BN_add_word(a.get(), 2));
    } else {
        a = from_le(secret);
    }
    Bn bigA = bn();
    check(BN_mod_exp(bigA.get(), g.get(), a.get(), n.get(), c.get()));
    const QByteArray aBytes = to_le(bigA.get());
    const Bn u = from_le(expand_hash(aBytes + serverEphemeral));
    // A zero u would drop x from the exponent a + u·x.
    if (BN_is_zero(u.get()))
        throw SrpError("The service's ephemeral is not acceptable");
    const Bn x = from_le(hash_password(password, salt, modulus));
    const Bn k = multiplier(modulus, n.get(), c.get());
    // S = (B - k·g^x)^(a + u·x) mod N, the exponent taken mod N-1.
    Bn gx = bn(), base = bn(), exp = bn(), nm1 = bn(), s = bn();
    check(BN_mod_exp(gx.get(), g.get(), x.get(), n.get(), c.get()));
    // gx becomes k·g^x. Taking it from B leaves g^b when the service's verifier came from the same
    // password and salt.
    check(BN_mod_mul(gx.get(), k.get(), gx.get(), n.get(), c.get()));
    check(BN_mod_sub(base.get(), b.get(), gx.get(), n.get(), c.get()));
    check(BN_sub(nm1.get(), n.get(), BN_value_one()));
    check(BN_mul(exp.get(), u.get(), x.get(), c.get()));
    check(BN_add(exp.get(), exp.get(), a.get()));
    // u·x can have 4096 bits. For a prime N the powers repeat after N-1 steps, so this shortens
    // the exponent without changing S.
    check(BN_nnmod(exp.get(), exp.get(), nm1.get(), c.get()));
    check(BN_mod_exp(s.get(), base.get(), exp.get(), n.get(), c.get()));
    const QByteArray sBytes = to_le(s.get());
    Proofs p;
    p.clientEphemeral = aBytes;
    p.clientProof = expand_hash(aBytes + serverEphemeral + sBytes);
    // The expected answer covers the client's proof and S, so a match shows that the other side
    // reached the same S.
    p.expectedServerProof = expand_hash(aBytes + p.clientProof + sBytes);
    return p;
}

QByteArray server_ephemeral(const QByteArray& v, const QByteArray& secret, const QByteArray& modulus) {
    Ctx c = ctx();
    const Bn n = modulus_of(modulus);
    const Bn k = multiplier(modulus, n.get(), c.get());
    Bn kv = bn(), gb = bn(), r = bn();
    check(BN_mod_mul(kv.get(), k.get(), from_le(v).get(), n.get(), c.get()));
    check(BN_mod_exp(gb.get(), generator().get(), from_le(secret).get(), n.get(), c.get()));
    check(BN_mod_add(r.get(), kv.get(), gb.get(), n.get(), c.get()));
    return to_le(r.get());
}

// A·v^u equals g^(a + u·x), so its power b is the client's S. Both ephemerals must be the exact
// bytes the client hashed, or u differs, and the secret must be the one given to server_ephemeral.
QByteArray server_secret(const QByteArray& clientEphemeral, const QByteArray& serverEphemeral,
                         const QByteArray& v, const QByteArray& secret, const QByteArray& modulus) {
    Ctx c = ctx();
    const Bn n = modulus_of(modulus);
    const Bn u = from_le(expand_hash(clientEphemeral + serverEphemeral));
    Bn vu = bn(), base = bn(), r = bn();
    check(BN_mod_exp(vu.get(), from_le(v).get(), u.get(), n.get(), c.get()));
    check(BN_mod_mul(base.get(), from_le(clientEphemeral).get(), vu.get(), n.get(), c.get()));
    check(BN_mod_exp(r.get(), base.get(), from_le(secret).get(), n.get(), c.get()));
    return to_le(r.get());
}

} // namespace plugin::proton::srp
