import QtQuick 2.15

// No figures of its own for this kind.
StatsBox {}
