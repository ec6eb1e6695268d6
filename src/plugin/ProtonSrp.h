#pragma once
// The Proton Mail service's password proofs (SRP-6a, version 4) and key passphrases, over OpenSSL's
// big numbers and SHA-512 and libxcrypt's bcrypt. Numbers travel as 256-byte little-endian strings
// (a 2048-bit modulus); H is the service's expanded hash, the four SHA-512 of the input followed by
// the byte 0, 1, 2 and 3, joined (512 bytes).
#include <QByteArray>

#include <stdexcept>

namespace plugin::proton::srp {

class SrpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QByteArray expand_hash(const QByteArray& input);
// bcrypt's own base64 alphabet ("./A-Za-z0-9"), no padding.
QByteArray bcrypt_base64(const QByteArray& bytes);
// bcrypt(password, "$2y$10$" + the first 22 characters of bcrypt_base64(salt)), the 60-character text.
QByteArray bcrypt_hash(const QByteArray& password, const QByteArray& salt);
// x's bytes: H(bcrypt(password, salt ‖ "proton") ‖ modulus).
QByteArray hash_password(const QByteArray& password, const QByteArray& salt, const QByteArray& modulus);
// The passphrase of a key whose salt is `keySalt`: bcrypt's result without its 29-character prefix.
QByteArray key_passphrase(const QByteArray& password, const QByteArray& keySalt);

struct Proofs {
    QByteArray clientEphemeral;     // A
    QByteArray clientProof;         // M1 = H(A ‖ B ‖ S)
    QByteArray expectedServerProof; // H(A ‖ M1 ‖ S)
};

// The client's side of a log-in. `secret` (a) is random unless given (tests). Throws SrpError for a
// modulus that is not 2048 bits or odd, and for a server ephemeral that is 0 modulo N.
Proofs client_proofs(const QByteArray& password, const QByteArray& salt, const QByteArray& modulus,
                     const QByteArray& serverEphemeral, const QByteArray& secret = {});

// Big-number helpers shared with the server side the tests run: little-endian 256-byte texts.
QByteArray mod_exp(const QByteArray& base, const QByteArray& exponent, const QByteArray& modulus);
// The verifier g^x mod N the service keeps for a password.
QByteArray verifier(const QByteArray& password, const QByteArray& salt, const QByteArray& modulus);

// Server side (tests): B = k·v + g^b mod N, and S = (A·v^u)^b mod N.
QByteArray server_ephemeral(const QByteArray& verifier, const QByteArray& secret, const QByteArray& modulus);
QByteArray server_secret(const QByteArray& clientEphemeral, const QByteArray& serverEphemeral,
                         const QByteArray& verifier, const QByteArray& secret, const QByteArray& modulus);

constexpr int kBytes = 256;

} // namespace plugin::proton::srp
