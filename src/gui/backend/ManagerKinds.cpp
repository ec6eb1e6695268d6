#include "gui/backend/ManagerKinds.h"

#include "gui/backend/TransMaps.h"
#include "object/view/model_list/RecordKinds.h"

namespace gui::backend {

namespace {

LabelKind label_kind_of(const object::KindFacts& k) {
    return {k.label, k.record, k.text_role};
}

} // namespace

std::vector<LabelKind> model_kinds() {
    std::vector<LabelKind> out;
    for (const object::KindFacts& k : object::record_kinds())
        if (!k.document && !k.table_model.isEmpty())
            out.push_back(label_kind_of(k));
    return out;
}

std::vector<LabelKind> trans_kinds() {
    std::vector<LabelKind> out;
    for (const object::KindFacts& k : object::record_kinds())
        if (k.document)
            out.push_back(label_kind_of(k));
    return out;
}

std::optional<LabelKind> label_kind(const QString& label) {
    for (const auto& list : {model_kinds(), trans_kinds()})
        for (const LabelKind& k : list)
            if (k.label == label)
                return k;
    return std::nullopt;
}

std::optional<object::RecordKind> line_kind(const QString& label) {
    if (!av_item_map().contains(label))
        return std::nullopt;
    return av_item_map().at(label);
}

} // namespace gui::backend
