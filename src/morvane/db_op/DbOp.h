#pragma once
// Bulk maintenance of the stored ads of the two sample ad spaces, "ebay" and "immoscout". Each
// operation works through the process's store and the ad record's own operations; none of them
// runs by itself: the caller calls them (run_maintenance() is the whole fixed sequence).
// Errors (a space the store does not hold, a record that fails its check) pass to the caller;
// what was written before stays written.
#include "morvane/state.h"

namespace morvane::db_op {

// The spaces these operations load: "ebay" and "immoscout", both holding ads.
ClassMap get_class();

// Deletes the new ads of "ebay", then of "immoscout".
void clean_new_ads();
// Every ad of "ebay" with its flags computed afresh, written back.
void migrate_filter_schema();
// The same for "immoscout".
void clear_ads();
// The new ads of "ebay" that no flag leaves out become read.
void mark_all_new_as_read();
// Prints "length of new ads:<n>" and sets every ad of "ebay" new.
void mark_all_new_as_unread();
// Reloads the store from its file with get_class(), then mark_all_new_as_unread().
void run_maintenance();

} // namespace morvane::db_op
