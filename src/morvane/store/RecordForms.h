#pragma once
// What the record store (morvane/state.h) keeps of a record besides the object: its key, its file
// form (the dictionary less "pk", as the file holds it), its reply form (the whole dictionary,
// sorted and compact, as the control API answers it) and its part number (the dictionary's "pn"
// when it is a text). Both texts are made in one pass over the dictionary; a thread works out the
// parts that depend on the keys alone once for the records of a space, which share their keys.
#include "morvane/utils/ScrapedRecord.h"

#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace morvane::store {

struct RecordForms {
    QString key;
    std::string file;
    std::shared_ptr<const std::string> reply;
    QString pn;
};

// The forms of a record; std::invalid_argument when its dictionary is no mapping, and what its
// pk() or convert_to_dict() throws.
RecordForms forms_of(const ScrapedRecord& rec);

// The time stamps a write answered (created_at, updated_at) set on the record.
void set_stamps(ScrapedRecord& rec, const std::vector<QString>& cols);

} // namespace morvane::store
