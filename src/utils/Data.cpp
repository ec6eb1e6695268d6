/*
 * Turns loosely written prices, quantities, delivery times and certificate names into numbers and
 * house wording, and works out the price quoted to a customer. A price text first goes through
 * number_runs, which must find exactly one number, and then through plain_decimal, which settles
 * what "." and "," mean. Typed numbers and the rewriting of separators also end in plain_decimal,
 * so the three readings agree. Supplier delivery texts become seconds of whole days and then a
 * display text. Apart from the global random generator, no state is kept between calls.
 */
#include "utils/Data.h"

#include "utils/NumberText.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextCodec>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <random>

namespace utils {

// ---- Prices ----------------------------------------------------------------------------------

namespace {

// ASCII digits only; QChar::isDigit would also let digits of other scripts into the number runs.
bool is_digit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool is_price_char(QChar c) {
    return is_digit(c) || c == QLatin1Char('.') || c == QLatin1Char(',');
}

// A blank that may group thousands: space, no-break space, narrow no-break and thin space.
bool is_group_blank(QChar c) {
    return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009);
}

// Also true for an empty text; number_runs asks only after it has read at least one price
// character.
bool all_digits(const QString& s) {
    return std::all_of(s.begin(), s.end(), is_digit);
}

// One number written in a text: its digits and separators, and where it starts.
struct NumberRun {
    QString chars;
    int start = 0;
};

// The numbers a price text spells: each run of digits, "." and "," that holds a digit (runs of
// separators alone are punctuation). Thousands grouped by single blanks are one run ("1 234,56",
// "12 500 000"): up to three digits, then each blank followed by exactly three digits.
std::vector<NumberRun> number_runs(const QString& text) {
    std::vector<NumberRun> runs;
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        if (!is_price_char(text.at(i))) {
            ++i;
            continue;
        }
        NumberRun run{QString(), i};
        bool grouped = false;
        // Each pass reads one group. "12 500 000" gives "12", then "12500", then "12500000". In "1
        // 234,56" the second pass reads "234,56", and the comma ends the grouping because the run
        // is no longer digits alone.
        for (;;) {
            while (i < n && is_price_char(text.at(i)))
                run.chars += text.at(i++);
            // A blank-grouped thousand follows a run of digits alone: the first group of one to
            // three digits, every later group of three.
            const bool groupable = all_digits(run.chars) && (grouped || run.chars.size() <= 3);
            // The blank must be followed by exactly three digits, so "12 5000" and "5 10" stay two
            // numbers. The bound i + 3 is tested before the reads that reach that far.
            if (!groupable || i + 3 >= n || !is_group_blank(text.at(i)) || !is_digit(text.at(i + 1)) ||
                !is_digit(text.at(i + 2)) || !is_digit(text.at(i + 3)) ||
                (i + 4 < n && is_digit(text.at(i + 4))))
                break;
            grouped = true;
            ++i; // the blank; the group's digits join the run
        }
        // Without this test the closing stop of "12.50 EUR." would count as a second number and
        // parse_price would refuse the text.
        if (std::any_of(run.chars.begin(), run.chars.end(), is_digit))
            runs.push_back(std::move(run));
    }
    return runs;
}

// The sign of a price text: a "-" leading the text or standing right before its number (blanks
// between them allowed).
bool price_is_negative(const QString& text, int numberStart) {
    // A leading minus counts even when a currency stands between it and the number, as in "-$ 5".
    if (text.trimmed().startsWith(QLatin1Char('-')))
        return true;
    int back = numberStart - 1;
    while (back >= 0 && text.at(back).isSpace())
        --back;
    return back >= 0 && text.at(back) == QLatin1Char('-');
}

// Strict reading for the price formula: a bool counts as 1 or 0, a text must be a plain number for
// read_double, and other types throw. Separators such as "1,250" are not resolved here; callers do
// that first with parse_price.
double to_double(const QVariant& v, const char* what) {
    if (v.userType() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    if (is_number(v)) {
        const double d = v.toDouble();
        // Infinity or NaN would run through the whole formula and come out as a quote, so it stops
        // here.
        if (!std::isfinite(d))
            throw ConversionError(std::string(what) + " is not a finite number");
        return d;
    }
    if (v.userType() == QMetaType::QString) {
        if (const auto d = read_double(v.toString()))
            return *d;
        throw ConversionError(std::string("could not convert ") + what + " to a number: '" +
                              v.toString().toStdString() + "'");
    }
    throw ConversionError(std::string(what) + " must be a number or a numeric text");
}

// Rounds a unit price down to a neat figure unless the cents matter over the whole quantity. With
// 2.375 and 400 pieces the fraction is worth 150 on the line, more than 100, so the price stays.
// Otherwise 2472 becomes 2470, a price above 100000 drops to a multiple of 100, and one up to 1000
// loses just its fraction.
double clean(double value, double q) {
    const double frac = value - std::trunc(value);
    if (frac * q > 100)
        return value;
    if (value > 100000)
        return value - std::fmod(value, 100.0);
    if (value > 1000)
        return value - std::fmod(value, 10.0);
    return value - frac;
}

} // namespace

// Takes a copy because the separators are edited in place. A text with dots alone is left as it
// is: "1.234" stays a decimal, and "1.234.567" fails the final scan for having two points.
std::optional<QString> plain_decimal(QString s) {
    const bool hasComma = s.contains(QLatin1Char(','));
    const bool hasDot = s.contains(QLatin1Char('.'));
    if (hasComma && hasDot) {
        // Both separators: the last one is the decimal point.
        if (s.lastIndexOf(QLatin1Char(',')) > s.lastIndexOf(QLatin1Char('.'))) {
            // The dots must go before the comma becomes a point, or both kinds would look alike.
            // "1.234,56" turns into "1234,56" and then "1234.56". Several commas become several
            // points, which the final scan rejects.
            s.remove(QLatin1Char('.'));
            s.replace(QLatin1Char(','), QLatin1Char('.'));
        } else {
            s.remove(QLatin1Char(','));
        }
    } else if (hasComma) {
        // A comma between a digit and a group of exactly three digits is a thousands separator,
        // any other comma the decimal point: "1,234" is 1234, "1,5" is 1.5, ",5" is 0.5.
        QString out;
        out.reserve(s.size());
        for (int i = 0; i < s.size(); ++i) {
            if (s.at(i) != QLatin1Char(',')) {
                out += s.at(i);
                continue;
            }
            int digits = 0;
            while (i + 1 + digits < s.size() && is_digit(s.at(i + 1 + digits)))
                ++digits;
            // A group may end at the next comma as well as at the end of the text, so both commas
            // of "1,234,567" are dropped.
            const bool groupEnds = i + 1 + digits == s.size() || s.at(i + 1 + digits) == QLatin1Char(',');
            // Each comma is judged on its own. In "1,2,3" neither is followed by three digits,
            // both become points, and the scan below gives no value.
            const bool thousands = i > 0 && is_digit(s.at(i - 1)) && digits == 3 && groupEnds;
            if (!thousands)
                out += QLatin1Char('.');
        }
        s = out;
    }
    // Digits with at most one decimal point (a single line end may close the text).
    int end = s.size();
    if (end > 0 && s.at(end - 1) == QLatin1Char('\n'))
        --end;
    bool digit = false, point = false;
    for (int i = 0; i < end; ++i) {
        const QChar c = s.at(i);
        if (is_digit(c))
            digit = true;
        else if (c == QLatin1Char('.') && !point)
            point = true;
        else
            return std::nullopt;
    }
    // A lone "." or an empty text passes the character scan but holds no number.
    if (!digit)
        return std::nullopt;
    return s;
}

QString normalize_number_separators(const QString& text) {
    if (!text.contains(QLatin1Char(',')))
        return text; // every run rewritten holds a comma
    // The pattern requires a comma, so a run such as "1234.5" or "1.234.567" is never rewritten.
    // Being greedy, it takes a whole run at once and plain_decimal sees all its separators.
    static const QRegularExpression run(QStringLiteral("[0-9.,]*,[0-9.,]*"));
    QString out;
    int last = 0;
    auto it = run.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString r = m.captured(0);
        if (!std::any_of(r.begin(), r.end(), is_digit)) {
            out += r; // punctuation of the text, no number
        } else {
            // "1,2,3" has no plain form and is written as "123".
            const auto plain = plain_decimal(r);
            out += plain ? *plain : QString(r).remove(QLatin1Char(','));
        }
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

std::optional<double> parse_price(const QString& text) {
    // A text holding two numbers ("12.50 (MOQ 5)", "2 x 15.00", "1e400") names no one price:
    // joining their digits would make one nobody wrote.
    const std::vector<NumberRun> runs = number_runs(text);
    // No number and several numbers are treated alike, so a caller cannot tell which was the case.
    if (runs.size() != 1)
        return std::nullopt;
    const auto plain = plain_decimal(runs.front().chars);
    if (!plain)
        return std::nullopt;
    const auto value = read_double(*plain);
    if (!value)
        return std::nullopt;
    // The sign is looked up in the full text, since number_runs keeps digits and separators only.
    return price_is_negative(text, runs.front().start) ? -*value : *value;
}

QVariant parse_price(const QVariant& value) {
    if (is_number(value) || value.userType() == QMetaType::Bool)
        return value;
    if (value.userType() == QMetaType::QString) {
        const auto p = parse_price(value.toString());
        // An invalid QVariant means a text without one clear price; the exception below is kept
        // for types that cannot hold a price at all.
        return p ? QVariant(*p) : QVariant();
    }
    throw std::invalid_argument("parse_price expects a number or a text");
}

// Stricter than parse_price about foreign characters but looser about blanks, because the text
// comes from a number field: "1 2" is 12 here, while parse_price sees two numbers.
std::optional<TypedNumber> read_typed_number(const QString& text) {
    QString s = text;
    s.remove(QLatin1Char('$'));
    // simplified() turns tabs, line ends and no-break spaces into plain spaces, so one remove()
    // clears them all. This and the removal of "$" come before the sign test, which lets "$ -5" be
    // read as -5.
    s = s.simplified().remove(QLatin1Char(' '));
    QString sign;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        if (s.startsWith(QLatin1Char('-')))
            sign = QStringLiteral("-");
        // Just one sign is taken off. In "--5" the second one stays and plain_decimal refuses the
        // text.
        s = s.mid(1);
    }
    const std::optional<QString> plain = plain_decimal(s);
    if (!plain)
        return std::nullopt;
    const std::optional<double> value = read_double(*plain);
    if (!value)
        return std::nullopt;
    // A leading "+" is dropped from the plain text, so "+3" gives 3 and "3".
    return TypedNumber{sign.isEmpty() ? *value : -*value, sign + *plain};
}

// Joins the digits whatever stands between them, and signs and decimal points are lost: "-5" gives
// 5 and "12.50" gives 1250. Use it for counts and identifiers, not for prices.
qint64 get_digits_from_string(const QString& string) {
    QString digits;
    for (QChar c : string)
        if (is_digit(c))
            digits += c;
    if (digits.isEmpty())
        throw ConversionError("no digits in '" + string.toStdString() + "'");
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    // More digits than a qint64 can hold raise an error instead of a wrapped or zero count.
    if (!ok)
        throw ConversionError("number too large in '" + string.toStdString() + "'");
    return n;
}

// Adds a markup that shrinks as the part gets dearer, then lets clean() round the result. Up to
// 300 the minimum line value is spread over the pieces, from 500000 the last ratio applies, and
// between them the ratio is interpolated. The quantity affects the cheap range and the rounding
// only.
double calc_broker_price(const QVariant& original_price, const QVariant& req_qty, const QVariant& min_value) {
    double q = 1;
    if (!req_qty.isValid())
        q = 1;
    else if (req_qty.userType() == QMetaType::QString)
        q = static_cast<double>(get_digits_from_string(req_qty.toString()));
    else
        q = to_double(req_qty, "quantity");
    // A line of no pieces (or a negative count) is priced as one piece.
    if (!(q > 0))
        q = 1;
    const double p = to_double(original_price, "price");
    std::array<double, 8> ratio{};
    for (size_t i = 0; i < ratio.size(); ++i)
        ratio[i] = BROKAGE_VALUES[i] * BROKAGE_FACTOR;
    const auto add_ratio = [p](double r) { return p + (p * r); };

    double value = 0;
    if (p <= PRICE_RANGES.front()) {
        // A price of 100 with 10 pieces and a minimum of 150 gives 100 + 15 = 115. min_value is
        // read in this branch alone, so an unreadable minimum goes unnoticed for dearer parts.
        value = p + to_double(min_value, "minimum line value") / q;
    } else if (p >= PRICE_RANGES.back()) {
        value = add_ratio(ratio.back());
    } else {
        size_t u = 0;
        // Finds the first range limit at or above p. The two branches before guarantee that p lies
        // strictly between the outer limits, so u is at least 1 and never runs past the array.
        while (!(p <= PRICE_RANGES[u]))
            ++u;
        const double x1 = PRICE_RANGES[u];
        const double x2 = PRICE_RANGES[u - 1];
        const double y1 = ratio[u];
        const double y2 = ratio[u - 1];
        // Straight line between the two neighbouring limits. For p = 2000 the limits are 3000
        // (ratio 0.128) and 1000 (ratio 0.344), r is 0.236, and the price of 2472 is rounded to
        // 2470.
        const double r = (y1 * (x2 - p) + y2 * (p - x1)) / (x2 - x1);
        value = add_ratio(r);
    }
    return clean(value, q);
}

qint64 generate_random(qint64 min_rand, qint64 max_rand, const std::vector<qint64>& not_in_arr) {
    // Values outside the range must not be counted, or the number of free candidates would come
    // out too small.
    std::vector<qint64> excluded;
    for (qint64 e : not_in_arr)
        if (e >= min_rand && e < max_rand)
            excluded.push_back(e);
    std::sort(excluded.begin(), excluded.end());
    // A value listed twice would be subtracted twice from the count and stepped over twice.
    excluded.erase(std::unique(excluded.begin(), excluded.end()), excluded.end());
    const qint64 span = max_rand > min_rand ? max_rand - min_rand : 0;
    const qint64 count = span - static_cast<qint64>(excluded.size());
    // Covers an empty or reversed range as well as one whose values are all excluded; the
    // distribution needs an upper bound of at least 0.
    if (count <= 0)
        throw std::invalid_argument("no number left to choose from");
    // The k-th free number: step over every excluded value at or below it.
    qint64 value =
        min_rand + std::uniform_int_distribution<qint64>(0, count - 1)(*QRandomGenerator::global());
    // Needs ascending order, since each step can move value onto the next excluded one. From 0 to
    // 9 without 2, 3 and 7, a draw of 2 steps to 3, then to 4, and stops at 7. One draw is enough,
    // however many values are excluded.
    for (qint64 e : excluded) {
        if (e <= value)
            ++value;
        else
            break;
    }
    return value;
}

// ---- Durations and delivery ----------------------------------------------------------------

namespace {

// The largest number in the text ("7-10" -> 10), or no value.
std::optional<double> upper_number(const QString& text) {
    // The pattern takes no sign, so the hyphen of "7-10" separates two numbers and does not make
    // -10.
    static const QRegularExpression re(QStringLiteral("[0-9]+(?:\\.[0-9]+)?"));
    std::optional<double> best;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto d = read_double(it.next().captured(0));
        if (d && (!best || *d > *best))
            best = d;
    }
    return best;
}

// Rounds towards minus infinity where C++ division rounds towards zero: one second before zero
// belongs to day -1, not day 0.
qint64 floor_div(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}
// For a positive b the result lies in 0 to b - 1 even when a is negative.
qint64 py_mod(qint64 a, qint64 b) {
    return ((a % b) + b) % b;
}

// Seconds of `count` units of `unit_days` days, or no value when that does not fit a duration.
std::optional<qint64> seconds_of(double count, double unit_days) {
    // Part days count as full ones: 1.5 weeks is 10.5 days and becomes 11.
    const double seconds = std::ceil(count * unit_days) * SECONDS_PER_DAY;
    // Written as a negated comparison so that NaN fails too. The limit lies just below the largest
    // qint64, beyond which the cast would be undefined.
    if (!(seconds < 9.0e18))
        return std::nullopt;
    return static_cast<qint64>(seconds);
}

QString plural(qint64 n, const char* unit) {
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(unit) +
           (n == 1 ? QString() : QStringLiteral("s"));
}

void report_delivery_error(const std::string& reason) {
    std::cout << "Couldnt convert delivery time due to exception: " << std::endl << reason << std::endl;
}

} // namespace

std::optional<qint64> convert_string_duration_to_seconds(const QString& duration) {
    const QString lower = duration.toLower();
    double unit = 0;
    // The first unit found wins, and it applies to the largest number in the text: "2 weeks (14
    // days)" is read as 14 days.
    if (lower.contains(QLatin1String("day")))
        unit = 1;
    else if (lower.contains(QLatin1String("week")))
        unit = 7;
    else if (lower.contains(QLatin1String("month")))
        unit = 30;
    else
        return std::nullopt;
    const auto count = upper_number(duration);
    if (!count)
        return std::nullopt;
    if (!(*count * unit * SECONDS_PER_DAY < 9.0e18))
        return std::nullopt;
    // Rounded to the second, not to whole days as seconds_of does, so "1.5 weeks" is 907200
    // seconds.
    return static_cast<qint64>(std::llround(*count * unit * SECONDS_PER_DAY));
}

QString convert_second_count_to_string_duration(std::optional<qint64> django_expiry_object,
                                                std::optional<qint64> seconds_count) {
    if (!seconds_count && !django_expiry_object)
        throw std::invalid_argument("no duration given");
    const qint64 s = seconds_count ? *seconds_count : *django_expiry_object;
    // A started day is dropped: 90000 seconds show as "1 day".
    const qint64 days = floor_div(s, SECONDS_PER_DAY);
    // Weeks are tried before months, so 210 days read "30 weeks" and zero reads "0 weeks".
    if (py_mod(days, 7) == 0)
        return plural(days / 7, "week");
    const qint64 months = days / 30;
    // Exactly 30 days falls through to "30 days", while 60 days give "2 months".
    if (py_mod(days, 30) == 0 && months != 1)
        return plural(months, "month");
    return plural(days, "day");
}

QString universal_delivery_to_local_converter(const QString& delivery_string, const QDateTime& now) {
    const QString lower = delivery_string.toLower();
    // The whole text must be one of the stock phrases; "in stock, 3 days" goes on to the number of
    // days.
    if (IN_STOCK.contains(lower.trimmed()))
        return SHORTEST_DELIVERY;
    const bool days = lower.contains(QLatin1String("day"));
    if (days || lower.contains(QLatin1String("week"))) {
        // The larger end of a range is used, so the promised time is the later one: "7-10 days"
        // gives "10 days".
        const auto n = upper_number(delivery_string);
        if (!n) {
            report_delivery_error("no number of " + std::string(days ? "days" : "weeks") + " in '" +
                                  delivery_string.toStdString() + "'");
            return ON_REQUEST;
        }
        const auto seconds = seconds_of(*n, days ? 1 : 7);
        if (!seconds) {
            report_delivery_error("delivery time too long in '" + delivery_string.toStdString() + "'");
            return ON_REQUEST;
        }
        // Compared after rounding up to whole days: 6.5 days count as 7 and take the line below,
        // which also says "1 week".
        if (*seconds < 7 * SECONDS_PER_DAY)
            return SHORTEST_DELIVERY;
        return convert_second_count_to_string_duration(std::nullopt, *seconds);
    }
    // Anything without a day or week word must be a date and nothing else; blanks around it make
    // it fail.
    static const QRegularExpression ymd(QStringLiteral("^([0-9]{4})/([0-9]{1,2})/([0-9]{1,2})\\z"));
    const auto m = ymd.match(delivery_string);
    if (!m.hasMatch()) {
        report_delivery_error("time data '" + delivery_string.toStdString() +
                              "' does not match format '%Y/%m/%d'");
        return ON_REQUEST;
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) {
        // QDate reports just that the date is invalid, so the month is checked again to pick the
        // reason.
        report_delivery_error(m.captured(2).toInt() < 1 || m.captured(2).toInt() > 12
                                  ? "month must be in 1..12"
                                  : "day is out of range for month");
        return ON_REQUEST;
    }
    // Whole days from now to the start of that date, rounded down.
    const qint64 whole = now.date().daysTo(date) - (now.time() > QTime(0, 0) ? 1 : 0);
    // At 10:00 a date eight days ahead is seven whole days away and gives "1 week". Tomorrow's
    // date is then zero whole days away and, like today or a past date, gives "OR" without an
    // error line.
    if (whole > 0)
        return convert_second_count_to_string_duration(std::nullopt, whole * SECONDS_PER_DAY);
    return ON_REQUEST;
}

std::optional<QString> universal_cert_to_local_converter(const QString& cert_string) {
    // The order decides when a text names several certificates: "EASA/FAA" matches "faa" first and
    // gives "FAA 8130-3".
    static const std::vector<std::pair<QString, QString>> certs{
        {QStringLiteral("faa"), QStringLiteral("FAA 8130-3")},
        {QStringLiteral("easa"), QStringLiteral("EASA F1")},
        {QStringLiteral("uk"), QStringLiteral("UK CAA F1")},
        {QStringLiteral("oem"), QStringLiteral("OEM")},
        {QStringLiteral("coc"), QStringLiteral("Company C of C")},
    };
    const QString t = cert_string.trimmed().toLower();
    for (const auto& [key, name] : certs)
        if (t.contains(key))
            return name;
    return std::nullopt;
}

// ---- Checks ----------------------------------------------------------------------------------

bool is_valid_email(const QString& email) {
    // The leading word boundary makes the address start with a letter, digit or underscore,
    // although the class after it also allows dots and signs.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(
        QStringLiteral("\\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,7}\\b")));
    return re.match(email).hasMatch();
}

bool file_exists(const QString& file_dir) {
    // The empty path is answered here and never reaches the file system.
    return !file_dir.isEmpty() && QFileInfo::exists(file_dir);
}

QString read_text_file(const QString& file_dir) {
    QFile f(file_dir);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file_dir.toStdString() + ": " +
                                 f.errorString().toStdString());
    const QByteArray bytes = f.readAll();
    // readAll() has no error result of its own; a failed read would otherwise pass for a short or
    // empty file.
    if (f.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read " + file_dir.toStdString() + ": " +
                                 f.errorString().toStdString());
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    // With a state object the decoder reports bad input there; the text itself would just hold
    // replacement characters.
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // remainingChars catches a file that ends in the middle of a multi-byte character.
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw std::runtime_error("cannot decode " + file_dir.toStdString() + " as UTF-8");
    return text;
}

} // namespace utils
