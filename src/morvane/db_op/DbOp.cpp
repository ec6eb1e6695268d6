/*
 * Runs bulk changes over the ads of two fixed spaces. Most operations ask an Ad made for the space
 * for its records and call one method on each; mark_all_new_as_unread() instead walks the space
 * held by the shared store, so that space must be loaded first.
 */
#include "morvane/db_op/DbOp.h"

#include "morvane/bot/data/Ad.h"

#include <iostream>

namespace morvane::db_op {

using data::Ad;

namespace {

const QString kEbay = QStringLiteral("ebay");
const QString kImmoscout = QStringLiteral("immoscout");

void rewrite_all(const QString& space) {
    for (const ModelPtr& ad : Ad::create_for(space)->get_all())
        ad->write_to_db();
}

} // namespace

ClassMap get_class() {
    return {{kEbay, Ad::record_class()}, {kImmoscout, Ad::record_class()}};
}

void clean_new_ads() {
    Ad::create_for(kEbay)->clean_unread();
    Ad::create_for(kImmoscout)->clean_unread();
}

void migrate_filter_schema() {
    rewrite_all(kEbay);
}

void clear_ads() {
    rewrite_all(kImmoscout);
}

void mark_all_new_as_read() {
    for (const ModelPtr& ad : Ad::create_for(kEbay)->get_all_new(UserFilters::all()))
        ad->set_read();
}

void mark_all_new_as_unread() {
    const auto space = state_ptr()->get_space(kEbay);
    if (!space)
        throw std::runtime_error("the record store holds no space ebay");
    // Counts every record in the space, including those the cast below skips.
    const std::string line = "length of new ads:" + std::to_string(space->size()) + "\n";
    std::cout << line << std::flush;
    for (const RecordPtr& r : *space)
        if (const auto ad = std::dynamic_pointer_cast<Model>(r))
            ad->set_unread();
}

void run_maintenance() {
    // The reload has to come first, since the next step throws when the store holds no "ebay"
    // space.
    state_ptr()->read_vectors_from_db(get_class());
    mark_all_new_as_unread();
}

} // namespace morvane::db_op
