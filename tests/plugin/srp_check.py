#!/usr/bin/env python3
"""The client's SRP values of a log-in, worked out apart from the program: hashlib's SHA-512,
the C library's bcrypt through crypt, Python's own integers. Arguments (base64): the password
(UTF-8), the salt, the modulus, the server's ephemeral B and the client's secret a, all numbers
little-endian. Prints A, the client proof and the expected server proof, base64, one a line."""
import base64
import hashlib
import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

ALPHABET = b"./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
STD = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def bcrypt_b64(data: bytes) -> str:
    std = base64.b64encode(data).rstrip(b"=")
    return std.translate(bytes.maketrans(STD, ALPHABET)).decode()


def H(data: bytes) -> bytes:
    return b"".join(hashlib.sha512(data + bytes([i])).digest() for i in range(4))


def le(n: int) -> bytes:
    return n.to_bytes(256, "little")


def main() -> None:
    pw, salt, mod, B_b, a_b = (base64.b64decode(x) for x in sys.argv[1:6])
    N = int.from_bytes(mod, "little")
    g = 2
    B = int.from_bytes(B_b, "little")
    a = int.from_bytes(a_b, "little")
    hashed = crypt.crypt(pw.decode(), "$2y$10$" + bcrypt_b64(salt + b"proton")[:22])
    x = int.from_bytes(H(hashed.encode() + mod), "little")
    k = int.from_bytes(H(le(g) + mod), "little") % N
    A = pow(g, a, N)
    u = int.from_bytes(H(le(A) + B_b), "little")
    S = pow((B - k * pow(g, x, N)) % N, (a + u * x) % (N - 1), N)
    M1 = H(le(A) + B_b + le(S))
    proof = H(le(A) + M1 + le(S))
    for v in (le(A), M1, proof):
        print(base64.b64encode(v).decode())


if __name__ == "__main__":
    main()
