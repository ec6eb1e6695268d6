/*
 * Declares the record classes in a fixed order and loads the settings document midway, before the
 * classes that follow the settings store.
 */
#include "object/models/Models.h"

#include "object/models/Customer.h"
#include "object/models/DocumentModels.h"
#include "object/models/ItemModels.h"
#include "object/models/UserConfig.h"

#include <mutex>

namespace object {

void declare_base_models() {
    UserConfig::declare();
    Logo::declare();
    Company::declare();
    Contact::declare();
}

void init_models() {
    static std::once_flag once;
    // If a step throws, the flag stays unset, so the next call runs the whole sequence again.
    std::call_once(once, [] {
        UserConfig::declare();
        Logo::declare();
        load_cfg();
        Company::declare();
        Contact::declare();
        init_item_models();
        init_document_models();
    });
}

} // namespace object
