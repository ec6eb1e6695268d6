#pragma once
// The Qt side of a file attached to a stock line: its name, its type, and `data`, which reads as
// the size of the file in bytes and, written with a file address (file:///home/user/a%20b.pdf or
// a plain path), loads that whole file and takes the file's name as the original name. A file
// that cannot be read is refused with a warning; the record stays as it was.
#include "object/view/Viewtify.h"

#include <QByteArray>
#include <QString>

namespace object {

class DocumentView : public object::Viewtify {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY text_changed_doc)
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY text_changed_doc)
    Q_PROPERTY(QString data READ data WRITE setData NOTIFY text_changed_doc)

public:
    DocumentView();

    QString name() const;
    void setName(const QString& value);
    QString type() const;
    void setType(const QString& value);
    QString data() const;
    void setData(const QString& address);

    // Size of the held file in bytes.
    virtual qint64 size() const;

signals:
    void text_changed_doc();

protected:
    vx::log::Logger& view_log() const override;
    // Called after a file was loaded into the record.
    virtual void file_loaded() {}
};

} // namespace object
