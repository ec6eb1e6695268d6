import QtQuick 2.15

// A labelled price field.
MetaTextfield {
    validator: RegularExpressionValidator { regularExpression: /([+-]?[$, 0-9]+(\.[0-9]{2})?)/ }
}
