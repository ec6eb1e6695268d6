#pragma once
// The Qt side of stock lines and supplier offers: delivery, supplier, certificate source, date,
// location and remarks, and the table of the documents attached to the line.
#include "object/view/av_item/AVItemView.h"

namespace object {

class ItemDocumentTable;

class InventoryItemView : public AVItemView {
    Q_OBJECT
    Q_PROPERTY(QString delivery READ delivery WRITE setDelivery NOTIFY text_changed_ir)
    Q_PROPERTY(QString supplier READ supplier WRITE setSupplier NOTIFY text_changed_ir)
    Q_PROPERTY(QString cert_source READ cert_source WRITE setCert_source NOTIFY text_changed_ir)
    Q_PROPERTY(QString date READ date WRITE setDate NOTIFY text_changed_ir)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY text_changed_ir)
    Q_PROPERTY(QObject* documents_model READ documents_model WRITE setDocuments_model NOTIFY text_changed_ir)
    Q_PROPERTY(QString remarks READ remarks WRITE setRemarks NOTIFY text_changed_ir)

public:
    InventoryItemView();
    ~InventoryItemView() override;

    QString delivery() const;
    void setDelivery(const QString& value);
    QString supplier() const;
    void setSupplier(const QString& value);
    QString cert_source() const;
    void setCert_source(const QString& value);
    // "yyyy-mm-dd". A typed date is read free-form (month before day, the shown dd-mm-yyyy form
    // day first); a text that is no date is refused with a warning and nothing changes.
    QString date() const;
    void setDate(const QString& value);
    QString location() const;
    void setLocation(const QString& value);
    QObject* documents_model() const;
    // The table belongs to the line: writing the property has no effect.
    void setDocuments_model(QObject*) {}
    QString remarks() const;
    void setRemarks(const QString& value);

    ItemDocumentTable* documents_table() const { return m_documentsModel; }

public slots:
    // Fills the document table anew with the documents stored for this line (their names, types
    // and sizes; a file's bytes are read when it is opened); documents added and not yet stored
    // stay after them. A line never stored keeps its table as it is, with a warning.
    void fetchDocuments();

signals:
    void text_changed_ir();

private:
    ItemDocumentTable* m_documentsModel;
};

} // namespace object
