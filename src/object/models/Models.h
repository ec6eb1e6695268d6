#pragma once
// Loading the data model, in this order: the settings store's classes and the settings document
// (the record classes bind column defaults to it), then every other record class in declaration
// order. Every record class is declared here (or by init_item_models, which this calls), on the
// calling thread; a class used before it is declared throws orm::FieldError naming it.
namespace object {

// Needs the database connection configured (dbconfig::init_django, or orm::configure in tests).
// Runs once; later calls do nothing. Call it on one thread before other threads use records.
void init_models();

// The classes that need no settings (the settings store's own, companies and contacts), declared
// without loading the settings document. init_models starts with it; tests that leave the
// settings store alone call it alone. Safe to call more than once.
void declare_base_models();

} // namespace object
