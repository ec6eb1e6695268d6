/*
 * Converts between bytes and the text encodings mail uses. Both base64 variants share one encoder
 * and one decoder, which differ only in the last two alphabet characters and in whether missing
 * padding is accepted. The quoted-printable decoder stands apart and passes malformed input
 * through instead of throwing.
 */
#include "lib/mail/Base64.h"

namespace vx::mail {

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

QByteArray encode(const QByteArray& data, const char* alphabet) {
    QByteArray out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const int n = data.size();
    int i = 0;
    for (; i + 2 < n; i += 3) {
        // Three bytes become one 24-bit number, read out as four 6-bit indexes: "Man" is 0x4D616E,
        // indexes 19, 22, 5 and 46, so "TWFu".
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out.append(alphabet[(v >> 18) & 63]).append(alphabet[(v >> 12) & 63]);
        out.append(alphabet[(v >> 6) & 63]).append(alphabet[v & 63]);
    }
    if (n - i == 1) {
        const unsigned v = p[i] << 16;
        out.append(alphabet[(v >> 18) & 63]).append(alphabet[(v >> 12) & 63]).append("==");
    } else if (n - i == 2) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8);
        out.append(alphabet[(v >> 18) & 63]).append(alphabet[(v >> 12) & 63]);
        out.append(alphabet[(v >> 6) & 63]).append('=');
    }
    return out;
}

int value_of(char c, bool url) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == (url ? '-' : '+'))
        return 62;
    if (c == (url ? '_' : '/'))
        return 63;
    return -1;
}

QByteArray decode(const QByteArray& text, bool url) {
    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 3);
    unsigned acc = 0;
    int bits = 0, digits = 0, pads = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            ++pads;
            continue;
        }
        const int v = value_of(c, url);
        if (v < 0)
            throw MailError(std::string("invalid base64 character (code ") +
                            std::to_string(static_cast<unsigned char>(c)) + ")");
        if (pads > 0)
            throw MailError("base64 data after its padding");
        // The accumulator is not cleared after a byte is taken: old bits fall off the top of the
        // unsigned value, and the 0xFF mask hides those still above the wanted byte.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        ++digits;
        if (bits >= 8) {
            bits -= 8;
            out.append(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // A lone last digit carries 6 bits, too few for a byte: 5 digits are 30 bits, 3 bytes and 6
    // bits over.
    if (digits % 4 == 1)
        throw MailError("base64 data cut off (one digit too many)");
    // "QQ==" passes with 2 + 2 = 4; "QQ=" fails with 3, and "====" has too many pads.
    if (pads > 2 || (pads > 0 && (digits + pads) % 4 != 0))
        throw MailError("base64 padding does not fit the data");
    if (!url && pads == 0 && digits % 4 != 0)
        throw MailError("base64 data without its padding");
    return out;
}

int hex_of(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QByteArray base64_encode(const QByteArray& data, int lineLength) {
    const QByteArray flat = encode(data, kStd);
    if (lineLength <= 0)
        return flat;
    QByteArray out;
    // The division counts full lines and the last 2 covers a shorter one: 100 characters at 76
    // need 100 + 2 + 2 = 104. Empty data gives no line at all, not even a CRLF.
    out.reserve(flat.size() + flat.size() / lineLength * 2 + 2);
    for (int i = 0; i < flat.size(); i += lineLength)
        out.append(flat.mid(i, lineLength)).append("\r\n");
    return out;
}

QByteArray base64_decode(const QByteArray& text) {
    return decode(text, false);
}

QByteArray base64url_encode(const QByteArray& data) {
    return encode(data, kUrl);
}

QByteArray base64url_decode(const QByteArray& text) {
    return decode(text, true);
}

// Each "=" is tried as a soft break first, then as a hex escape, and is otherwise copied alone, so
// the characters after it are read normally.
QByteArray quoted_printable_decode(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '=') {
            out.append(c);
            continue;
        }
        // Soft line break: "=" then optional blanks, then CRLF or LF.
        int j = i + 1;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t'))
            ++j;
        if (j < text.size() &&
            (text[j] == '\n' || (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n'))) {
            i = text[j] == '\r' ? j + 1 : j;
            continue;
        }
        if (j == text.size()) { // "=" at the very end: a soft break without its line end
            i = j;
            continue;
        }
        // "=3D" gives 3 * 16 + 13 = 61, the "=" sign; i moves over the two digits and the loop
        // steps past the rest.
        if (i + 2 < text.size() && hex_of(text[i + 1]) >= 0 && hex_of(text[i + 2]) >= 0) {
            out.append(static_cast<char>(hex_of(text[i + 1]) * 16 + hex_of(text[i + 2])));
            i += 2;
            continue;
        }
        out.append(c);
    }
    return out;
}

} // namespace vx::mail
