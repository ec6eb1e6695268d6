#include "object/models/Models.h"

#include "object/models/Customer.h"
#ifdef VX_OBJECT_WITH_ITEMS
#include "object/models/ItemModels.h"
#endif
#include "object/models/UserConfig.h"

#include <mutex>

namespace object {

void init_models() {
    static std::once_flag once;
    std::call_once(once, [] {
        UserConfig::declare();
        Logo::declare();
        load_cfg();
        Company::declare();
        Contact::declare();
#ifdef VX_OBJECT_WITH_ITEMS
        init_item_models();
#endif
    });
}

} // namespace object
