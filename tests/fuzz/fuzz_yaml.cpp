// The YAML loader (connection file, view file, templates, settings): any text loads or is refused
// with vx::yaml::Error, within bounds; what loads dumps, and the dump loads back as the same value.
#include "fuzz/FuzzHarness.h"
#include "lib/yaml/Yaml.h"

#include <QDate>
#include <QDateTime>

#include <cmath>
#include <cstdio>

namespace {

// Equality with NaN equal to itself (a dumped ".nan" reads back as NaN).
bool same(const QVariant& a, const QVariant& b) {
    // Types are compared first because QVariant's own == may convert: without this, the number 1
    // and the text "1" could pass as equal.
    if (a.userType() != b.userType())
        return false;
    switch (a.userType()) {
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    case QMetaType::QVariantList: {
        const QVariantList l = a.toList(), m = b.toList();
        // Equal sizes keep m[i] in range. Elements go through same() again, so a NaN deep inside a
        // list still equals itself.
        if (l.size() != m.size())
            return false;
        for (int i = 0; i < l.size(); ++i)
            if (!same(l[i], m[i]))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap l = a.toMap(), m = b.toMap();
        // QVariantMap sorts its keys, so the order of keys in the text plays no part. Once the key
        // lists agree, each lookup in m finds an entry.
        if (l.keys() != m.keys())
            return false;
        for (auto it = l.constBegin(); it != l.constEnd(); ++it)
            if (!same(it.value(), m.value(it.key())))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

int g_loaded = 0, g_refused = 0;

// Loads the input, dumps the value, loads the dump and compares the two values. An Error is a
// refusal in the first step and a failure in the later ones; other exceptions are not caught here.
void run(const QByteArray& input) {
    QVariant value;
    try {
        value = vx::yaml::load(input);
    } catch (const vx::yaml::Error&) {
        ++g_refused;
        return; // refused: the documented outcome
    }
    // Counted before the round trip is checked, so a case that fails below is included.
    ++g_loaded;
    QByteArray text;
    try {
        text = vx::yaml::dump(value);
    } catch (const vx::yaml::Error& e) {
        throw vxfuzz::Failure(std::string("a loaded value does not dump: ") + e.what());
    }
    QVariant back;
    try {
        back = vx::yaml::load(text);
    } catch (const vx::yaml::Error& e) {
        // The message quotes at most 2000 bytes of the dump, enough to see the trouble without
        // flooding the report.
        throw vxfuzz::Failure(std::string("the dump does not load: ") + e.what() + "\ndump:\n" +
                              text.left(2000).toStdString());
    }
    // Values are compared, not texts: the dump may be laid out differently from the input.
    if (!same(value, back))
        throw vxfuzz::Failure("the dump loads as another value\ndump:\n" + text.left(2000).toStdString());
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_yaml";
    d.defaultCases = 12000;
    d.maxInputBytes = 16 * 1024;
    // Among the plain tokens are scalars whose reading depends on the YAML version: in YAML 1.1
    // yes is a boolean and 1:30 a base-60 integer, 90. Others are malformed, such as the byte
    // 0xff, which is not UTF-8, and the +99:00 offset.
    d.dictionary = {"&a ",
                    "*a",
                    "&b ",
                    "*b",
                    "<<: ",
                    "<<: [*a, *b]",
                    "!!int ",
                    "!!str ",
                    "!!float ",
                    "!!bool ",
                    "!!null ",
                    "!!timestamp ",
                    "!!map ",
                    "!!seq ",
                    "!custom ",
                    "? ",
                    ": ",
                    "- ",
                    "---\n",
                    "...\n",
                    "\"",
                    "'",
                    "|\n  ",
                    ">-\n  ",
                    "#",
                    "\t",
                    "\n  ",
                    "\n",
                    "[",
                    "]",
                    "{",
                    "}",
                    ",",
                    "~",
                    "null",
                    "yes",
                    "0x1F",
                    "0o17",
                    "0b101",
                    ".inf",
                    "-.nan",
                    "1_000",
                    "1:30",
                    "2024-02-29",
                    "2001-12-14t21:59:43.10-05:00",
                    "2024-01-01 10:00:00 +99:00",
                    "\\x85",
                    "\\u2028",
                    "\\U0010FFFF",
                    "\xc3\xa9",
                    "\xf0\x9f\x98\x80",
                    "\xff",
                    "%YAML 1.1\n",
                    "%TAG ! tag:x,2024:\n"};
    // The seeds cover nested block and flow collections, anchors, explicit tags and block scalars.
    // Under the merge rule, "use" takes k: 1 from the anchor while its own x: 3 wins over the
    // merged x: 2.
    d.builtinSeeds = [] {
        std::vector<QByteArray> s{
            "a: 1\nb: [1, 2.5, yes, ~, '5', \"x\\ty\"]\nc:\n  d: {e: f}\n",
            "base: &b {k: 1, x: 2}\nuse:\n  <<: *b\n  x: 3\nlist:\n- *b\n- <<: [*b, {y: 1}]\n",
            "- - 1\n  - 2\n- k: v\n  l: [a, b]\n- 2024-03-04\n- 2024-01-01 10:00:00\n",
            "? complex\n: value\nlong: |\n  text\n  more\nfolded: >\n  a\n  b\n",
            "password: !!str 1234\nport: !!int \"5432\"\nratio: !!float 1\n",
        };
        // A quoted key of 1030 characters, just over the 1024 that YAML allows for a key without a
        // "?" mark.
        QByteArray longKey = "\"" + QByteArray(1030, 'k') + "\": 1\n";
        s.push_back(longKey);
        return s;
    };
    d.run = run;
    d.tearDown = [] {
        std::fprintf(stderr, "fuzz_yaml: %d loaded and read back, %d refused\n", g_loaded, g_refused);
    };
    return d;
}
