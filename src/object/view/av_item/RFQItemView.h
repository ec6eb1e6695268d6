#pragma once
// The Qt side of RFQ lines: the line's priority, its remarks and certificate source, and the stock
// offer the line was filled from (kept in memory only, never stored). The commit lines inherit the
// remarks and the certificate source, which reads "None" while the condition is "NQ" (the stored
// value stays and is what is saved).
#include "object/view/av_item/AVItemView.h"

#include <QPointer>

namespace object {

class RFQItemView : public AVItemView {
    Q_OBJECT
    Q_PROPERTY(QString priority READ priority WRITE setPriority NOTIFY text_changed_r)
    Q_PROPERTY(QObject* inventory_item READ inventory_item WRITE setInventory_item NOTIFY text_changed_r)
    Q_PROPERTY(QString remarks READ remarks WRITE setRemarks NOTIFY text_changed_r)
    Q_PROPERTY(QString cert_source READ cert_source WRITE setCert_source NOTIFY text_changed_r)

public:
    RFQItemView();

    // Lines without a priority column (the document lines) read the empty text and ignore writes.
    QString priority() const;
    void setPriority(const QString& value);
    QObject* inventory_item() const { return m_inventoryItem; }
    void setInventory_item(QObject* offer);
    QString remarks() const;
    void setRemarks(const QString& value);
    QString cert_source() const;
    void setCert_source(const QString& value);

signals:
    void text_changed_r();

private:
    QPointer<QObject> m_inventoryItem;
};

} // namespace object
