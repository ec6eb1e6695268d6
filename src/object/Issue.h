#pragma once
// Issue: what an issuable document (quote, supplier order, invoice, proforma and customs invoice)
// keeps for issuing it as a sheet: the page counter that the page texts read and advance, the page
// count of the document being issued (read by the document's `max_page`) and the template of the
// latest issuing. None of it is stored. Issuing itself builds on this.
#include <QString>

namespace object {

class Issue {
public:
    Issue() = default;
    virtual ~Issue() = default;
    Issue(const Issue&) = delete;
    Issue& operator=(const Issue&) = delete;

    int _page = 1;
    int _max_page_count = 0;
    QString _template;
};

} // namespace object
