#pragma once
// Conversion of a saved document workbook to PDF by the machine's LibreOffice, without a window.
//
// The PDF is written beside the workbook under the same name with the extension "pdf" (only the
// extension changes: folders named "dev" or "xlsx" stay as they are). LibreOffice runs with a
// profile of the program's own in the user's cache folder, so a LibreOffice the user has open
// cannot take the call over and return before converting anything; one conversion runs at a time
// (a lock file beside that profile). The call blocks its thread until the conversion has ended.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <stdexcept>

namespace adapter {

// The conversion did not give a PDF: LibreOffice missing, not started, over its time limit,
// ended with an error status, or wrote no (or an empty) file. The text says which.
class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::chrono::milliseconds kPdfTimeLimit{25000};

// LibreOffice starts helper processes of its own: the child leads a session (and so a process
// group) of its own, so that a conversion over its time limit is ended whole. Whatever times a
// conversion against this program's starts LibreOffice through this class too.
class SessionProcess : public QProcess {
protected:
    void setupChildProcess() override;
};

// The folder of the program's LibreOffice profile ($XDG_CACHE_HOME/vandrelix/libreoffice).
QString libreoffice_profile_dir();
// The PDF path of a workbook: the same folder and name, the extension "pdf".
QString pdf_path_for(const QString& workbook_path);
// The arguments handed to `libreoffice` (the program name not included).
QStringList pdf_command_arguments(const QString& workbook_path);

// Converts the workbook at rel_dir (absolute, or relative to the install folder) and answers the
// PDF's absolute path. An older PDF of that name is removed first. last_row and last_col are
// accepted and not used. Throws PdfError; the workbook is never touched.
QString convert_excel_to_pdf(const QString& rel_dir, int last_row = 0, const QString& last_col = {},
                             std::chrono::milliseconds time_limit = kPdfTimeLimit);

} // namespace adapter
