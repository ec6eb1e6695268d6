#pragma once
// Files handed to the desktop: opening a file, showing it in the file manager, opening the bytes
// a record holds (through a temporary copy), and file URLs from QML file dialogs as paths.
#include <QObject>
#include <QString>

namespace gui::backend {

class Files {
public:
    void openFile(const QString& file_dir);
    void openDir(const QString& file_dir);
    // Reads the record's field `key_in_object` (bytes) and, when the third key is given, the
    // original file name, and opens the bytes in the desktop's program. Throws for a missing field.
    void osReadBinary(QObject* object, const QString& key_in_object,
                      const QString& original_file_name_key_in_object);
    QString uriToPath(const QString& uri);

    // The extension a temporary copy gets for an original file name: the text after the last dot
    // when it is 1 to 10 letters or digits and the dot is not the name's first character; else
    // none (so a stored name cannot steer the copy's path).
    static QString safe_suffix(const QString& original_name);
};

} // namespace gui::backend
