#pragma once
// BasicList: the one-column list model of a record list (the pick lists of companies, contacts
// and related documents). A row answers the record under the display role, one attribute as its
// text under the text role (297) and, when the list has one, the value of the filter role (337),
// read along a dotted path. Everything else is the base model's.
#include "gui/models/BasicModel.h"

namespace gui {

class BasicList : public BasicModel<QAbstractListModel> {
    Q_OBJECT

public:
    explicit BasicList(QString filter_role = {}, QString text_role = {}, RecordKind data_class = {},
                       List* data = nullptr, Observer observer = {}, QObject* parent = nullptr);
    ~BasicList() override;

    const QString& filter_role() const { return m_filterRole; }
    bool loading() const override { return m_loading; }
    void set_loading(bool loading) override { m_loading = loading; }

    QHash<int, QByteArray> roleNames() const override;

    // ---- Slots (the base operations as QML calls them) ----
    Q_INVOKABLE void userAppendNewRow(QObject* new_model);
    Q_INVOKABLE void userAppendNewRow();
    using BasicModel<QAbstractListModel>::removeRows;
    Q_INVOKABLE bool removeRows(int position, int end_position);
    Q_INVOKABLE QVariant getItemAttr(const QModelIndex& index, const QString& attr) const;
    Q_INVOKABLE int findObject(QObject* target_object) const;
    Q_INVOKABLE QObject* getObjectByIntIndex(int index) const;
    Q_INVOKABLE void readAll(int page, int page_size, const QVariant& django_filters_param = QVariant(),
                             const QVariantList& user_filters_param = QVariantList(),
                             const QString& order_by = QString());
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void refreshIfNeedRefresh();

signals:
    // The sort and filter proxy relays it as its own change signal; nothing here emits it.
    void changed_signal_b();

private:
    QString m_filterRole;
    bool m_loading = false;
};

} // namespace gui
