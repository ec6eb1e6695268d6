#pragma once
// References of issued documents (`our_ref`): a text part (the prefix of the kind's numbering
// rule, possibly empty) followed by a run of decimal digits. New references are random digits
// that no loaded document carries yet, or the previous reference plus one. The QR image of a
// reference goes on the issued sheet.
#include <QBuffer>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace utils {

// Raised when no reference can be made (no trailing digits to increment, no free random one).
class TransIdError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The alphabet of random references.
inline constexpr char CHARS_SET[] = "0123456789";

// The least a document record offers to numbering: its stored reference, or no value.
// Records of the issued kinds provide `our_ref()` in the same shape.
struct OurRefRecord {
    std::optional<QString> _our_ref;
    std::optional<QString> our_ref() const { return _our_ref; }
};

// Draws are bounded: after this many candidates that are all taken, a small number space is
// searched exhaustively for a free one; a large one fails.
inline constexpr int MAX_RANDOM_DRAWS = 1000;

// `id_prefix` followed by `id_suffix_length` uniform random digits. The length may be a whole
// number, a floating number (cut to its whole part) or a text holding a whole number; anything
// else throws std::invalid_argument. Zero or less gives the bare prefix.
QString generate_rand_str(const QString& id_prefix, const QVariant& id_suffix_length);

// A random reference equal (exact, case-sensitive) to none of `taken`; entries without a value
// never match. Throws TransIdError when every reference of that form is taken.
QString generate_unique_trans_id(const QString& id_prefix, const QVariant& id_suffix_length,
                                 const std::vector<std::optional<QString>>& taken);

// The same over a collection of records (values or pointers) that have `our_ref()`.
template <class Records>
QString generate_unique_trans_id(const QString& id_prefix, const QVariant& id_suffix_length,
                                 const Records& issue_table_model) {
    std::vector<std::optional<QString>> taken;
    for (const auto& record : issue_table_model) {
        if constexpr (std::is_pointer_v<std::decay_t<decltype(record)>>)
            taken.push_back(record ? record->our_ref() : std::nullopt);
        else
            taken.push_back(record.our_ref());
    }
    return generate_unique_trans_id(id_prefix, id_suffix_length, taken);
}

// The reference with its trailing number increased by one, keeping its width (Q-0099 ->
// Q-0100; Q-999 -> Q-1000). Throws TransIdError "ID cannot be created, count of digits in
// transaction id is zero" when the reference is missing, empty or does not end in a digit.
QString increment_trans_id(const std::optional<QString>& trans_id);

// The reference as a QR code PNG (level L, version 1 or the smallest that holds it, 10x10 pixel
// modules, no quiet zone, black on white) in a new in-memory stream opened for reading at
// position 0. Throws TransIdError when the text does not fit any QR symbol.
std::unique_ptr<QBuffer> get_qr_code(const QString& trans_id);

} // namespace utils
