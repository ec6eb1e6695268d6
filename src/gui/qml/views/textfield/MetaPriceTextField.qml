import QtQuick 2.15

// A labelled price field: the record's price as a number field.
MetaNumberField {}
