/*
 * Reads a date, a time or both from free text in many spellings and fills in what is missing from
 * a default. The text is cut into numbers, words and separators. One pass over these tokens takes
 * out the time and the month name and collects the other numbers in order. Only after the pass are
 * those numbers given the roles of year, month and day, since that depends on how many there are.
 * Range checks come last, and each failure throws DateParseError.
 */
#include "utils/DateParser.h"

#include <QHash>
#include <optional>
#include <vector>

namespace utils {

namespace {

enum class Kind { Num, Word, Sep };

struct Token {
    Kind kind;
    QString text; // words lower-cased
};

// Splits where the kind of character changes, so "5th" and "10may" need no blank. Blanks vanish,
// and every other character becomes a separator of its own.
std::vector<Token> tokenize(const QString& s) {
    std::vector<Token> out;
    int i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            int j = i;
            while (j < s.size() && s.at(j) >= QLatin1Char('0') && s.at(j) <= QLatin1Char('9'))
                ++j;
            out.push_back({Kind::Num, s.mid(i, j - i)});
            i = j;
        } else if (c.isLetter()) {
            int j = i;
            while (j < s.size() && s.at(j).isLetter())
                ++j;
            out.push_back({Kind::Word, s.mid(i, j - i).toLower()});
            i = j;
        } else {
            out.push_back({Kind::Sep, QString(c)});
            ++i;
        }
    }
    return out;
}

// Returns 0 for other words, which lets the caller use the result as a condition.
int month_of(const QString& w) {
    static const QHash<QString, int> months{
        {"jan", 1},  {"january", 1},  {"feb", 2},    {"february", 2},  {"mar", 3},  {"march", 3},
        {"apr", 4},  {"april", 4},    {"may", 5},    {"jun", 6},       {"june", 6}, {"jul", 7},
        {"july", 7}, {"aug", 8},      {"august", 8}, {"sep", 9},       {"sept", 9}, {"september", 9},
        {"oct", 10}, {"october", 10}, {"nov", 11},   {"november", 11}, {"dec", 12}, {"december", 12},
    };
    return months.value(w, 0);
}

bool is_weekday(const QString& w) {
    static const QStringList days{"mon",       "monday", "tue",      "tues",  "tuesday",  "wed",
                                  "wednesday", "thu",    "thur",     "thurs", "thursday", "fri",
                                  "friday",    "sat",    "saturday", "sun",   "sunday"};
    return days.contains(w);
}

bool is_jump_word(const QString& w) {
    // Words that carry no date; "t" is the mark between date and time in "2024-01-05T10:30".
    static const QStringList jump{"at", "on", "and", "of", "the", "t"};
    return jump.contains(w);
}

bool is_zone_word(const QString& w) {
    static const QStringList zones{"z", "utc", "gmt"};
    return zones.contains(w);
}

// A number whose role is still open. The count of digits as written is kept because "0005" must be
// a year while "5" may be a day.
struct DateValue {
    int value;
    int length;
    // No day or month has more than two digits or exceeds 31.
    bool yearLike() const { return length > 2 || value > 31; }
};

[[noreturn]] void fail(const QString& text, const char* why = nullptr) {
    std::string msg = why ? std::string(why) + ": " : std::string("Unknown string format: ");
    throw DateParseError(msg + text.toStdString());
}

// Years of three or more digits stand as written. With reference 2024, 73 becomes 2073 and 74
// becomes 1974; with reference 2060, 05 becomes 2105.
int adjust_year(int year, int length, int reference) {
    if (length > 2 || year >= 100)
        return year;
    // Two-digit years: the year within 50 years of the reference year.
    int y = year + reference / 100 * 100;
    if (y >= reference + 50)
        y -= 100;
    else if (y < reference - 50)
        y += 100;
    return y;
}

} // namespace

QDateTime parse_date(const QString& text, DateParseOptions options) {
    // Missing date parts come from today, a missing time is midnight.
    return parse_date(text, QDateTime(QDate::currentDate(), QTime(0, 0)), options);
}

QDateTime parse_date(const QString& text, const QDateTime& default_, DateParseOptions options) {
    const std::vector<Token> t = tokenize(text);
    if (t.empty())
        fail(text, "String does not contain a date");

    std::vector<DateValue> values;
    int month = 0; // from a month name
    int monthPos = -1;
    std::optional<int> hour, minute, second, msec;
    bool pm = false, am = false;
    // Gives null past the last token, so the helpers below can look ahead without bounds checks.
    const auto at = [&](size_t k) -> const Token* { return k < t.size() ? &t[k] : nullptr; };
    const auto isSep = [&](size_t k, QChar c) {
        return at(k) && at(k)->kind == Kind::Sep && at(k)->text[0] == c;
    };
    const auto isNum = [&](size_t k) { return at(k) && at(k)->kind == Kind::Num; };
    const auto isWord = [&](size_t k, const char* w) {
        return at(k) && at(k)->kind == Kind::Word && at(k)->text == QLatin1String(w);
    };

    size_t i = 0;
    while (i < t.size()) {
        const Token& tok = t[i];
        if (tok.kind == Kind::Num) {
            // A number followed by ":" and another number starts a time. The whole time, with
            // seconds, fraction, am/pm and zone, is taken in this branch, so none of its numbers
            // reach the date values.
            if (isSep(i + 1, ':') && isNum(i + 2)) {
                if (hour)
                    fail(text);
                if (tok.text.size() > 2 || t[i + 2].text.size() > 2)
                    fail(text);
                hour = tok.text.toInt();
                minute = t[i + 2].text.toInt();
                i += 3;
                if (isSep(i, ':') && isNum(i + 1)) {
                    if (t[i + 1].text.size() > 2)
                        fail(text);
                    second = t[i + 1].text.toInt();
                    i += 2;
                    if ((isSep(i, '.') || isSep(i, ',')) && isNum(i + 1)) {
                        // Pads and cuts to three digits: "5" is 500 ms and "123456" is 123 ms, cut
                        // and not rounded.
                        msec = (t[i + 1].text + QStringLiteral("000")).left(3).toInt();
                        i += 2;
                    }
                }
                if (isWord(i, "am") || isWord(i, "pm")) {
                    (t[i].text == QLatin1String("pm") ? pm : am) = true;
                    ++i;
                }
                // A zone after the time: Z, UTC, GMT, or +hh[:mm] / -hhmm. Accepted and ignored.
                if (at(i) && at(i)->kind == Kind::Word && is_zone_word(at(i)->text))
                    ++i;
                // A "-" after the time may also introduce a date. If "-" or "/" follows the
                // number, as in "10:30 - 12/05/2024", it is left for the date. An offset is
                // skipped without conversion, so "10:30+02:00" stays 10:30.
                if ((isSep(i, '+') || isSep(i, '-')) && isNum(i + 1) && t[i + 1].text.size() <= 4 &&
                    !(isSep(i + 2, '-') || isSep(i + 2, '/'))) {
                    i += 2;
                    if (isSep(i, ':') && isNum(i + 1))
                        i += 2;
                }
                continue;
            }
            // An hour without minutes, as in "3 pm" or "10h". "h" sets neither flag, so the hour
            // is read on the 24-hour clock.
            if (isWord(i + 1, "am") || isWord(i + 1, "pm") || isWord(i + 1, "h")) {
                if (hour || tok.text.size() > 2)
                    fail(text);
                hour = tok.text.toInt();
                minute = 0;
                if (t[i + 1].text == QLatin1String("pm"))
                    pm = true;
                else if (t[i + 1].text == QLatin1String("am"))
                    am = true;
                i += 2;
                continue;
            }
            // "20240105" is split into 2024, 01 and 05, but only while no other date part has been
            // read. The length of 4 marks the first part as the year.
            if (tok.text.size() == 8 && values.empty() && month == 0) {
                values.push_back({tok.text.left(4).toInt(), 4});
                values.push_back({tok.text.mid(4, 2).toInt(), 2});
                values.push_back({tok.text.mid(6, 2).toInt(), 2});
                ++i;
                continue;
            }
            // Also keeps toInt() below within range.
            if (tok.text.size() > 4)
                fail(text);
            values.push_back({tok.text.toInt(), static_cast<int>(tok.text.size())});
            ++i;
            if (at(i) && at(i)->kind == Kind::Word &&
                (at(i)->text == QLatin1String("st") || at(i)->text == QLatin1String("nd") ||
                 at(i)->text == QLatin1String("rd") || at(i)->text == QLatin1String("th")))
                ++i;
            continue;
        }
        if (tok.kind == Kind::Word) {
            if (const int m = month_of(tok.text)) {
                // A second month name makes the text ambiguous.
                if (month)
                    fail(text);
                month = m;
                monthPos = static_cast<int>(values.size());
            } else if (!(is_weekday(tok.text) || is_jump_word(tok.text) || is_zone_word(tok.text))) {
                fail(text);
            }
            ++i;
            continue;
        }
        // Separators between date parts.
        const QChar c = tok.text[0];
        // A ":" or "+" that belongs to no time ends up here and fails.
        if (c == QLatin1Char('-') || c == QLatin1Char('/') || c == QLatin1Char('.') ||
            c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('\''))
            ++i;
        else
            fail(text);
    }

    // A weekday alone is not enough, but a time alone is: it is set on the default's date.
    if (values.empty() && !month && !hour)
        fail(text, "String does not contain a date");

    std::optional<int> year, mon, day;
    // The length goes along with the year because adjust_year expands only years written with one
    // or two digits.
    int yearLen = 4;
    const auto setYear = [&](const DateValue& v) {
        year = v.value;
        yearLen = v.length;
    };
    const size_t n = values.size();
    // With the month named, just day and year are open. One number is the year in "May 2024" and
    // the day in "5 May". Of two, the day comes first unless only the first looks like a year, so
    // "5 May 24" is day 5 of 2024.
    if (month) {
        mon = month;
        if (n == 1) {
            if (values[0].yearLike())
                setYear(values[0]);
            else
                day = values[0].value;
        } else if (n == 2) {
            if (values[0].yearLike() && !values[1].yearLike()) {
                setYear(values[0]);
                day = values[1].value;
            } else {
                day = values[0].value;
                setYear(values[1]);
            }
        } else if (n > 2) {
            fail(text);
        }
        (void)monthPos;
    } else if (n == 1) {
        if (values[0].yearLike())
            setYear(values[0]);
        else
            day = values[0].value;
    } else if (n == 2) {
        const DateValue &a = values[0], &b = values[1];
        if (a.yearLike()) {
            setYear(a);
            mon = b.value;
        } else if (b.yearLike()) {
            mon = a.value;
            setYear(b);
        } else if (a.value > 12 || (options.dayfirst && b.value <= 12)) {
            day = a.value;
            mon = b.value;
        } else {
            mon = a.value;
            day = b.value;
        }
    } else if (n == 3) {
        const DateValue &a = values[0], &b = values[1], &c = values[2];
        // With the year in front the order is month, day, and dayfirst has no say. "2024-13-05" is
        // still read as 13 May.
        if (a.yearLike()) {
            setYear(a);
            if (b.value > 12) {
                day = b.value;
                mon = c.value;
            } else {
                mon = b.value;
                day = c.value;
            }
        } else if (b.yearLike()) {
            mon = a.value;
            setYear(b);
            day = c.value;
        } else {
            // Neither of the first two looks like a year, so the last is it: "03/04/24" is March
            // 4, or 3 April with dayfirst.
            setYear(c);
            if (a.value > 12 || (options.dayfirst && b.value <= 12)) {
                day = a.value;
                mon = b.value;
            } else {
                mon = a.value;
                day = b.value;
            }
        }
    } else if (n > 3) {
        fail(text);
    }

    const QDate base = default_.date();
    const int y = year ? adjust_year(*year, yearLen, base.year()) : base.year();
    const int m = mon ? *mon : base.month();
    // Checked before the QDate below is built, since daysInMonth() needs a valid month.
    if (m < 1 || m > 12)
        fail(text, "month must be in 1..12");
    if (y < 1 || y > 9999)
        fail(text, "year is out of range");
    const int last = QDate(y, m, 1).daysInMonth();
    // Only a day taken from the default is shortened: with a default of 31 January, "Feb 2023"
    // gives the 28th. A written "31 Feb" fails.
    int d = day ? *day : std::min(base.day(), last);
    if (d < 1 || d > last)
        fail(text, "day is out of range for month");

    QTime time = default_.time();
    // Without a written hour the default's time is kept whole; with one, missing minutes and
    // seconds are zero.
    if (hour) {
        int h = *hour;
        if (pm || am) {
            if (h < 1 || h > 12)
                fail(text, "hour must be in 1..12 with am/pm");
            // 12 is the first hour of each half: 12 am gives 0, 12 pm gives 12 and 3 pm gives 15.
            h = (h % 12) + (pm ? 12 : 0);
        }
        if (h > 23 || minute.value_or(0) > 59 || second.value_or(0) > 59)
            fail(text, "time of day out of range");
        time = QTime(h, minute.value_or(0), second.value_or(0), msec.value_or(0));
    }
    // The result is in local time, whatever zone the text named.
    return QDateTime(QDate(y, m, d), time);
}

} // namespace utils
