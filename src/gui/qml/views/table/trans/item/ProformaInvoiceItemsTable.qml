import QtQuick 2.15

// The lines of this document kind: as a quote's.
QuoteItemsTable {}
