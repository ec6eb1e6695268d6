#pragma once
// Paths and files, and handing files to the desktop: paths relative to the program's folder,
// file URLs from the user interface turned into paths, whole files read into bytes, stored bytes
// shown in the desktop's default application through a temporary copy, a file opened with
// `xdg-open` or shown selected in `nautilus`. Commands run with argument vectors, never a shell.
#include <QByteArray>
#include <QString>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace utils {

// A file or folder operation, or a desktop command, failed.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `rel_path` joined to the folder of the program's invocation path (its first command-line
// element, made absolute against the working folder and normalised); an absolute `rel_path`
// comes back unchanged. `invocation` empty: the running program's first argument.
QString get_abs_path(const QString& rel_path, const QString& invocation = {});
// The text after the last "/" (empty when the path ends with "/").
QString get_name_from_abs_path(const QString& abs_path);
// Creates the folder and its missing parents; an existing folder is left alone. Throws
// FileError when the path is taken by something else or cannot be created.
void check_make_dir(const QString& dir);
// The folder that holds the folder of the helper library.
std::filesystem::path get_project_root();
// The path with the extension of its final component replaced by "." + target_ex (appended
// when it has none; a leading "." of the name is not an extension). Throws FileError for an
// empty final component or an empty/invalid extension.
std::filesystem::path change_extension(const QString& dir, const QString& target_ex);
// A file URL (or a plain path) as an absolute, normalised path. The host, query and fragment
// of a URL are dropped and its percent escapes decoded; a plain path is taken as it is.
QString uri_to_path(const QString& uri);
// The whole file; throws FileError when it cannot be read.
QByteArray read_file_to_bolb(const QString& filename);

// Shows stored bytes in the desktop's default application: writes them to a new temporary file
// (named with the extension of `original_file_name`), runs `xdg-open <file>` and waits for it.
// The copy stays until the program exits (the viewer may open it after xdg-open has returned)
// and is removed then. Writes "Outside context" to standard output after a successful run.
// Throws FileError when the copy cannot be written, the opener is missing or exits non-zero
// (the copy is removed at once then).
void os_read_binary_file(const QByteArray& binary_data,
                         const std::optional<QString>& original_file_name = {});
// Runs `xdg-open` on get_abs_path(file_dir) and waits; its exit status is not examined.
// Throws FileError when the opener cannot be started.
void os_open_file(const QString& file_dir);
// Starts `nautilus --select <file_dir>` and returns at once. Throws FileError when it cannot start.
void open_focus_file(const QString& file_dir);
// True unless this is a release build.
bool is_dev_env();

// Temporary copies made by os_read_binary_file that are still on disk; removed at exit.
QStringList viewer_copies();
// Removes them now (done automatically at exit).
void remove_viewer_copies();

} // namespace utils
