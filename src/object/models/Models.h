#pragma once
// Loading the data model, in this order: the settings store (the record classes bind column
// defaults to the settings document), then the record classes in declaration order.
namespace object {

// Needs the database connection configured (dbconfig::init_django, or orm::configure in tests).
// Safe to call more than once.
void init_models();

} // namespace object
