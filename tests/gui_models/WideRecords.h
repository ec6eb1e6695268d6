/*
 * Supplies two record types whose only notable trait is their number of columns, one column apart,
 * so that a table can be tested at both widths. Each record class takes its properties from a view
 * class, which keeps the values in a plain array, and its model name and key from a static
 * describe(). Property names map to array slots by a fixed shift: pNN lives in slot NN - 1. The
 * two families share no state or code beyond their common bases, so a change to the pattern has to
 * be made in both.
 */
#pragma once
// Record views of many columns for the role-table tests: 38 and 39 properties of their own, plus
// the two writable text forms of the record-view base, give tables of 40 and 41 columns.
#include "lib/orm/RecordClass.h"
#include "object/view/Viewtify.h"

#include <QVariant>

namespace widetest {

// Holds the narrower set of columns. The 40 in the name counts the two columns that come from the
// base, so the numbering of its own properties ends at p38. Adding a property takes four matching
// edits: the Q_PROPERTY line, the getter, the setter and the array's size; the class name and the
// expected column count would then no longer agree with it.
class WideView40 : public object::Viewtify {
    Q_OBJECT
    Q_PROPERTY(QVariant p01 READ p01 WRITE setP01 NOTIFY changed)
    Q_PROPERTY(QVariant p02 READ p02 WRITE setP02 NOTIFY changed)
    Q_PROPERTY(QVariant p03 READ p03 WRITE setP03 NOTIFY changed)
    Q_PROPERTY(QVariant p04 READ p04 WRITE setP04 NOTIFY changed)
    Q_PROPERTY(QVariant p05 READ p05 WRITE setP05 NOTIFY changed)
    Q_PROPERTY(QVariant p06 READ p06 WRITE setP06 NOTIFY changed)
    Q_PROPERTY(QVariant p07 READ p07 WRITE setP07 NOTIFY changed)
    Q_PROPERTY(QVariant p08 READ p08 WRITE setP08 NOTIFY changed)
    Q_PROPERTY(QVariant p09 READ p09 WRITE setP09 NOTIFY changed)
    Q_PROPERTY(QVariant p10 READ p10 WRITE setP10 NOTIFY changed)
    Q_PROPERTY(QVariant p11 READ p11 WRITE setP11 NOTIFY changed)
    Q_PROPERTY(QVariant p12 READ p12 WRITE setP12 NOTIFY changed)
    Q_PROPERTY(QVariant p13 READ p13 WRITE setP13 NOTIFY changed)
    Q_PROPERTY(QVariant p14 READ p14 WRITE setP14 NOTIFY changed)
    Q_PROPERTY(QVariant p15 READ p15 WRITE setP15 NOTIFY changed)
    Q_PROPERTY(QVariant p16 READ p16 WRITE setP16 NOTIFY changed)
    Q_PROPERTY(QVariant p17 READ p17 WRITE setP17 NOTIFY changed)
    Q_PROPERTY(QVariant p18 READ p18 WRITE setP18 NOTIFY changed)
    Q_PROPERTY(QVariant p19 READ p19 WRITE setP19 NOTIFY changed)
    Q_PROPERTY(QVariant p20 READ p20 WRITE setP20 NOTIFY changed)
    Q_PROPERTY(QVariant p21 READ p21 WRITE setP21 NOTIFY changed)
    Q_PROPERTY(QVariant p22 READ p22 WRITE setP22 NOTIFY changed)
    Q_PROPERTY(QVariant p23 READ p23 WRITE setP23 NOTIFY changed)
    Q_PROPERTY(QVariant p24 READ p24 WRITE setP24 NOTIFY changed)
    Q_PROPERTY(QVariant p25 READ p25 WRITE setP25 NOTIFY changed)
    Q_PROPERTY(QVariant p26 READ p26 WRITE setP26 NOTIFY changed)
    Q_PROPERTY(QVariant p27 READ p27 WRITE setP27 NOTIFY changed)
    Q_PROPERTY(QVariant p28 READ p28 WRITE setP28 NOTIFY changed)
    Q_PROPERTY(QVariant p29 READ p29 WRITE setP29 NOTIFY changed)
    Q_PROPERTY(QVariant p30 READ p30 WRITE setP30 NOTIFY changed)
    Q_PROPERTY(QVariant p31 READ p31 WRITE setP31 NOTIFY changed)
    Q_PROPERTY(QVariant p32 READ p32 WRITE setP32 NOTIFY changed)
    Q_PROPERTY(QVariant p33 READ p33 WRITE setP33 NOTIFY changed)
    Q_PROPERTY(QVariant p34 READ p34 WRITE setP34 NOTIFY changed)
    Q_PROPERTY(QVariant p35 READ p35 WRITE setP35 NOTIFY changed)
    Q_PROPERTY(QVariant p36 READ p36 WRITE setP36 NOTIFY changed)
    Q_PROPERTY(QVariant p37 READ p37 WRITE setP37 NOTIFY changed)
    Q_PROPERTY(QVariant p38 READ p38 WRITE setP38 NOTIFY changed)

public:
    // Getters return a copy of the slot, so changing the returned QVariant leaves the record as it
    // was. A slot that was never set gives an invalid QVariant, not a zero or an empty text.
    QVariant p01() const { return m_values[0]; }
    // Setters replace the slot whatever it held before, with no check of type or range: a number
    // can follow a text in the same property. Passing an invalid QVariant empties the slot again.
    void setP01(const QVariant& v) { m_values[0] = v; }
    QVariant p02() const { return m_values[1]; }
    void setP02(const QVariant& v) { m_values[1] = v; }
    QVariant p03() const { return m_values[2]; }
    void setP03(const QVariant& v) { m_values[2] = v; }
    QVariant p04() const { return m_values[3]; }
    void setP04(const QVariant& v) { m_values[3] = v; }
    QVariant p05() const { return m_values[4]; }
    void setP05(const QVariant& v) { m_values[4] = v; }
    QVariant p06() const { return m_values[5]; }
    void setP06(const QVariant& v) { m_values[5] = v; }
    QVariant p07() const { return m_values[6]; }
    void setP07(const QVariant& v) { m_values[6] = v; }
    QVariant p08() const { return m_values[7]; }
    void setP08(const QVariant& v) { m_values[7] = v; }
    QVariant p09() const { return m_values[8]; }
    void setP09(const QVariant& v) { m_values[8] = v; }
    // The names carry two digits throughout, p01 to p38, so they sort as text in the same order as
    // their numbers. The slot stays one behind the number: p10 reads slot 9.
    QVariant p10() const { return m_values[9]; }
    void setP10(const QVariant& v) { m_values[9] = v; }
    QVariant p11() const { return m_values[10]; }
    void setP11(const QVariant& v) { m_values[10] = v; }
    QVariant p12() const { return m_values[11]; }
    void setP12(const QVariant& v) { m_values[11] = v; }
    QVariant p13() const { return m_values[12]; }
    void setP13(const QVariant& v) { m_values[12] = v; }
    QVariant p14() const { return m_values[13]; }
    void setP14(const QVariant& v) { m_values[13] = v; }
    QVariant p15() const { return m_values[14]; }
    void setP15(const QVariant& v) { m_values[14] = v; }
    QVariant p16() const { return m_values[15]; }
    void setP16(const QVariant& v) { m_values[15] = v; }
    QVariant p17() const { return m_values[16]; }
    void setP17(const QVariant& v) { m_values[16] = v; }
    QVariant p18() const { return m_values[17]; }
    void setP18(const QVariant& v) { m_values[17] = v; }
    QVariant p19() const { return m_values[18]; }
    void setP19(const QVariant& v) { m_values[18] = v; }
    // Each index is written out by hand, so a copied pair has to change in four places: both names
    // and both indexes. A getter and setter with different indexes would still compile, and a
    // value written to the property would then be read back from another one.
    QVariant p20() const { return m_values[19]; }
    void setP20(const QVariant& v) { m_values[19] = v; }
    QVariant p21() const { return m_values[20]; }
    void setP21(const QVariant& v) { m_values[20] = v; }
    QVariant p22() const { return m_values[21]; }
    void setP22(const QVariant& v) { m_values[21] = v; }
    QVariant p23() const { return m_values[22]; }
    void setP23(const QVariant& v) { m_values[22] = v; }
    QVariant p24() const { return m_values[23]; }
    void setP24(const QVariant& v) { m_values[23] = v; }
    QVariant p25() const { return m_values[24]; }
    void setP25(const QVariant& v) { m_values[24] = v; }
    QVariant p26() const { return m_values[25]; }
    void setP26(const QVariant& v) { m_values[25] = v; }
    QVariant p27() const { return m_values[26]; }
    void setP27(const QVariant& v) { m_values[26] = v; }
    QVariant p28() const { return m_values[27]; }
    void setP28(const QVariant& v) { m_values[27] = v; }
    QVariant p29() const { return m_values[28]; }
    void setP29(const QVariant& v) { m_values[28] = v; }
    QVariant p30() const { return m_values[29]; }
    void setP30(const QVariant& v) { m_values[29] = v; }
    QVariant p31() const { return m_values[30]; }
    void setP31(const QVariant& v) { m_values[30] = v; }
    QVariant p32() const { return m_values[31]; }
    void setP32(const QVariant& v) { m_values[31] = v; }
    QVariant p33() const { return m_values[32]; }
    void setP33(const QVariant& v) { m_values[32] = v; }
    QVariant p34() const { return m_values[33]; }
    void setP34(const QVariant& v) { m_values[33] = v; }
    QVariant p35() const { return m_values[34]; }
    void setP35(const QVariant& v) { m_values[34] = v; }
    QVariant p36() const { return m_values[35]; }
    void setP36(const QVariant& v) { m_values[35] = v; }
    QVariant p37() const { return m_values[36]; }
    void setP37(const QVariant& v) { m_values[36] = v; }
    // The last pair uses slot 37, the highest valid index of the array; a p39 added here without
    // enlarging it would read and write past its end.
    QVariant p38() const { return m_values[37]; }
    void setP38(const QVariant& v) { m_values[37] = v; }
    // One slot for each property declared in this class; the columns inherited from the base are
    // not kept here. QVariant's default constructor leaves every slot invalid in a new object. The
    // array is public like the accessors, so code can also reach a slot by index, counting from 0.
    QVariant m_values[38];

signals:
    // The one notify signal named by all 38 properties. It carries no argument, so a receiver
    // cannot tell from it which property is meant.
    void changed();
};

// The wider counterpart, with one more property, p39. It repeats the whole set instead of deriving
// from the narrower view, so each class has its complete list of own properties in its own
// meta-object, and an object of one is not an object of the other.
class WideView41 : public object::Viewtify {
    Q_OBJECT
    Q_PROPERTY(QVariant p01 READ p01 WRITE setP01 NOTIFY changed)
    Q_PROPERTY(QVariant p02 READ p02 WRITE setP02 NOTIFY changed)
    Q_PROPERTY(QVariant p03 READ p03 WRITE setP03 NOTIFY changed)
    Q_PROPERTY(QVariant p04 READ p04 WRITE setP04 NOTIFY changed)
    Q_PROPERTY(QVariant p05 READ p05 WRITE setP05 NOTIFY changed)
    Q_PROPERTY(QVariant p06 READ p06 WRITE setP06 NOTIFY changed)
    Q_PROPERTY(QVariant p07 READ p07 WRITE setP07 NOTIFY changed)
    Q_PROPERTY(QVariant p08 READ p08 WRITE setP08 NOTIFY changed)
    Q_PROPERTY(QVariant p09 READ p09 WRITE setP09 NOTIFY changed)
    Q_PROPERTY(QVariant p10 READ p10 WRITE setP10 NOTIFY changed)
    Q_PROPERTY(QVariant p11 READ p11 WRITE setP11 NOTIFY changed)
    Q_PROPERTY(QVariant p12 READ p12 WRITE setP12 NOTIFY changed)
    Q_PROPERTY(QVariant p13 READ p13 WRITE setP13 NOTIFY changed)
    Q_PROPERTY(QVariant p14 READ p14 WRITE setP14 NOTIFY changed)
    Q_PROPERTY(QVariant p15 READ p15 WRITE setP15 NOTIFY changed)
    Q_PROPERTY(QVariant p16 READ p16 WRITE setP16 NOTIFY changed)
    Q_PROPERTY(QVariant p17 READ p17 WRITE setP17 NOTIFY changed)
    Q_PROPERTY(QVariant p18 READ p18 WRITE setP18 NOTIFY changed)
    Q_PROPERTY(QVariant p19 READ p19 WRITE setP19 NOTIFY changed)
    Q_PROPERTY(QVariant p20 READ p20 WRITE setP20 NOTIFY changed)
    Q_PROPERTY(QVariant p21 READ p21 WRITE setP21 NOTIFY changed)
    Q_PROPERTY(QVariant p22 READ p22 WRITE setP22 NOTIFY changed)
    Q_PROPERTY(QVariant p23 READ p23 WRITE setP23 NOTIFY changed)
    Q_PROPERTY(QVariant p24 READ p24 WRITE setP24 NOTIFY changed)
    Q_PROPERTY(QVariant p25 READ p25 WRITE setP25 NOTIFY changed)
    Q_PROPERTY(QVariant p26 READ p26 WRITE setP26 NOTIFY changed)
    Q_PROPERTY(QVariant p27 READ p27 WRITE setP27 NOTIFY changed)
    Q_PROPERTY(QVariant p28 READ p28 WRITE setP28 NOTIFY changed)
    Q_PROPERTY(QVariant p29 READ p29 WRITE setP29 NOTIFY changed)
    Q_PROPERTY(QVariant p30 READ p30 WRITE setP30 NOTIFY changed)
    Q_PROPERTY(QVariant p31 READ p31 WRITE setP31 NOTIFY changed)
    Q_PROPERTY(QVariant p32 READ p32 WRITE setP32 NOTIFY changed)
    Q_PROPERTY(QVariant p33 READ p33 WRITE setP33 NOTIFY changed)
    Q_PROPERTY(QVariant p34 READ p34 WRITE setP34 NOTIFY changed)
    Q_PROPERTY(QVariant p35 READ p35 WRITE setP35 NOTIFY changed)
    Q_PROPERTY(QVariant p36 READ p36 WRITE setP36 NOTIFY changed)
    Q_PROPERTY(QVariant p37 READ p37 WRITE setP37 NOTIFY changed)
    Q_PROPERTY(QVariant p38 READ p38 WRITE setP38 NOTIFY changed)
    Q_PROPERTY(QVariant p39 READ p39 WRITE setP39 NOTIFY changed)

public:
    // The shift between name and slot is the same as in the narrower view, so p01 to p38 sit at
    // the same indexes in both classes and a test can address them alike.
    QVariant p01() const { return m_values[0]; }
    void setP01(const QVariant& v) { m_values[0] = v; }
    QVariant p02() const { return m_values[1]; }
    void setP02(const QVariant& v) { m_values[1] = v; }
    QVariant p03() const { return m_values[2]; }
    void setP03(const QVariant& v) { m_values[2] = v; }
    QVariant p04() const { return m_values[3]; }
    void setP04(const QVariant& v) { m_values[3] = v; }
    QVariant p05() const { return m_values[4]; }
    void setP05(const QVariant& v) { m_values[4] = v; }
    QVariant p06() const { return m_values[5]; }
    void setP06(const QVariant& v) { m_values[5] = v; }
    QVariant p07() const { return m_values[6]; }
    void setP07(const QVariant& v) { m_values[6] = v; }
    QVariant p08() const { return m_values[7]; }
    void setP08(const QVariant& v) { m_values[7] = v; }
    QVariant p09() const { return m_values[8]; }
    void setP09(const QVariant& v) { m_values[8] = v; }
    QVariant p10() const { return m_values[9]; }
    void setP10(const QVariant& v) { m_values[9] = v; }
    QVariant p11() const { return m_values[10]; }
    void setP11(const QVariant& v) { m_values[10] = v; }
    QVariant p12() const { return m_values[11]; }
    void setP12(const QVariant& v) { m_values[11] = v; }
    QVariant p13() const { return m_values[12]; }
    void setP13(const QVariant& v) { m_values[12] = v; }
    QVariant p14() const { return m_values[13]; }
    void setP14(const QVariant& v) { m_values[13] = v; }
    QVariant p15() const { return m_values[14]; }
    void setP15(const QVariant& v) { m_values[14] = v; }
    QVariant p16() const { return m_values[15]; }
    void setP16(const QVariant& v) { m_values[15] = v; }
    QVariant p17() const { return m_values[16]; }
    void setP17(const QVariant& v) { m_values[16] = v; }
    QVariant p18() const { return m_values[17]; }
    void setP18(const QVariant& v) { m_values[17] = v; }
    QVariant p19() const { return m_values[18]; }
    void setP19(const QVariant& v) { m_values[18] = v; }
    // Slot 19 is the middle of the 39, with 19 slots before it and 19 after it.
    QVariant p20() const { return m_values[19]; }
    void setP20(const QVariant& v) { m_values[19] = v; }
    QVariant p21() const { return m_values[20]; }
    void setP21(const QVariant& v) { m_values[20] = v; }
    QVariant p22() const { return m_values[21]; }
    void setP22(const QVariant& v) { m_values[21] = v; }
    QVariant p23() const { return m_values[22]; }
    void setP23(const QVariant& v) { m_values[22] = v; }
    QVariant p24() const { return m_values[23]; }
    void setP24(const QVariant& v) { m_values[23] = v; }
    QVariant p25() const { return m_values[24]; }
    void setP25(const QVariant& v) { m_values[24] = v; }
    QVariant p26() const { return m_values[25]; }
    void setP26(const QVariant& v) { m_values[25] = v; }
    QVariant p27() const { return m_values[26]; }
    void setP27(const QVariant& v) { m_values[26] = v; }
    QVariant p28() const { return m_values[27]; }
    void setP28(const QVariant& v) { m_values[27] = v; }
    QVariant p29() const { return m_values[28]; }
    void setP29(const QVariant& v) { m_values[28] = v; }
    QVariant p30() const { return m_values[29]; }
    void setP30(const QVariant& v) { m_values[29] = v; }
    QVariant p31() const { return m_values[30]; }
    void setP31(const QVariant& v) { m_values[30] = v; }
    QVariant p32() const { return m_values[31]; }
    void setP32(const QVariant& v) { m_values[31] = v; }
    QVariant p33() const { return m_values[32]; }
    void setP33(const QVariant& v) { m_values[32] = v; }
    QVariant p34() const { return m_values[33]; }
    void setP34(const QVariant& v) { m_values[33] = v; }
    QVariant p35() const { return m_values[34]; }
    void setP35(const QVariant& v) { m_values[34] = v; }
    QVariant p36() const { return m_values[35]; }
    void setP36(const QVariant& v) { m_values[35] = v; }
    QVariant p37() const { return m_values[36]; }
    void setP37(const QVariant& v) { m_values[36] = v; }
    QVariant p38() const { return m_values[37]; }
    void setP38(const QVariant& v) { m_values[37] = v; }
    // The property that makes the difference between the two views: slot 38 exists only in this
    // class's array.
    QVariant p39() const { return m_values[38]; }
    void setP39(const QVariant& v) { m_values[38] = v; }
    // Has to stay one longer than the array of the narrower view, because the highest index used
    // above is 38.
    QVariant m_values[39];

signals:
    // Declared anew because the two views have no common class in this header; a connection made
    // to the other view's signal does not cover this one.
    void changed();
};

// The records: no table (their queries are refused), key "id".
class Wide40 : public orm::RecordClass<Wide40, WideView40> {
    Q_OBJECT

public:
    // Static, so the model can be described before any record exists. It builds a new description
    // at each call and keeps nothing between calls.
    static orm::ModelBuilder describe() {
        orm::ModelBuilder b(QStringLiteral("Wide40"), QStringLiteral("wide40"));
        // The key is given the same text, "id", for both arguments. The wide properties are not
        // listed here: the description names only the key, and the columns come from the view
        // class.
        b.auto_pk(QStringLiteral("id"), QStringLiteral("id")).abstract();
        // Returns the named builder, not the result of the chained calls above, which is dropped;
        // those calls count only through what they do to b.
        return b;
    }
};

// Passes itself as the first template argument, which lets the base reach this class's own static
// describe(), and names the wider view as the second. Pairing it with the other view would still
// compile as a template argument but would cost it the column it exists for.
class Wide41 : public orm::RecordClass<Wide41, WideView41> {
    Q_OBJECT

public:
    static orm::ModelBuilder describe() {
        // Both names differ from those of the narrower record, so the two descriptions stay
        // distinct when a test uses them together.
        orm::ModelBuilder b(QStringLiteral("Wide41"), QStringLiteral("wide41"));
        // Same key and same abstract mark as the narrower record, which leaves the number of
        // columns as the difference between the two in a test.
        b.auto_pk(QStringLiteral("id"), QStringLiteral("id")).abstract();
        return b;
    }
};

} // namespace widetest
