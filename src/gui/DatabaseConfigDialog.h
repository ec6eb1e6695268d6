#pragma once
// The connection dialog of the database boot: Server, Port, Database, Username and Password
// fields filled from the stored connection settings, a "Test Connection" button with a status
// line, and OK, which checks the fields, tests them, asks before saving settings that failed the
// test, and saves them to the connection file (keys other than the five are kept as stored).
// Field values reach libpq only quoted; no value is ever logged or written by the dialog script.
#include <QDialog>
#include <QVariantMap>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace gui {

class DatabaseConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit DatabaseConfigDialog(QWidget* parent = nullptr, const QString& error_message = {});

    // The fields as a connection mapping: the texts as typed, the port as an integer.
    QVariantMap get_config() const;
    // Runs the dialog modally, or from the dialog script when one is active.
    int run();

    // The port shown for a stored value: 5432 when missing, not a number, or 22; else the value
    // held to 1..65535.
    static int shown_port(const QVariant& stored);

    const QVariantMap cfg; // the stored mapping the fields started from (never changed)

    QLineEdit* host_input;
    QSpinBox* port_input;
    QLineEdit* database_input;
    QLineEdit* username_input;
    QLineEdit* password_input;
    QCheckBox* show_password_cb;
    QPushButton* test_button;
    QLabel* status_label;

public slots:
    void toggle_password_visibility(bool checked);
    void test_connection();
    void accept_config();

private:
    void setup_ui(const QString& error_message);
    QString m_errorMessage;
};

} // namespace gui
