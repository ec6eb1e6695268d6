/*
 * Lets the user edit, test and save the database connection settings. The fields start from a copy
 * of the stored mapping; test_connection() tries them and leaves its verdict in the status label,
 * which accept_config() reads to decide whether saving needs a confirmation. The dialog is
 * accepted only after a successful save, so a caller that sees Accepted can read the new settings
 * back from the store. run() drives the same methods from a script when one is active, without
 * showing the window.
 */
#include "gui/DatabaseConfigDialog.h"

#include "config/Config.h"
#include "dbconfig/DbConfig.h"
#include "gui/DialogScript.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdio>

namespace gui {

namespace {

// Serves as the test's result as well as its display: accept_config() compares the label with this
// text, so both places must use the same constant.
const char* const kSuccess = "✓ Connection successful!";

QString stored_text(const QVariantMap& m, const char* key) {
    const QVariant v = m.value(QString::fromLatin1(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

int ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def) {
    QMessageBox box(icon, title, text, buttons, parent);
    if (def != QMessageBox::NoButton)
        box.setDefaultButton(def);
    return run_message_box(box);
}

} // namespace

// The stored settings are read once, here. If they are not a mapping, cfg is empty, which gives
// blank fields and port 5432.
DatabaseConfigDialog::DatabaseConfigDialog(QWidget* parent, const QString& error_message)
    : QDialog(parent), cfg(config::get_db_cfg().toMap()), m_errorMessage(error_message) {
    setObjectName(QStringLiteral("databaseConfigDialog"));
    setWindowTitle(QStringLiteral("Database Configuration"));
    setModal(true);
    setMinimumWidth(400);
    setMinimumHeight(300);
    setup_ui(error_message);
}

// Examples: " 5433 " gives 5433, "abc" and 22 give 5432, 0 gives 1 and 70000 gives 65535. The
// number is parsed as 64 bits and clamped before it is narrowed to int; one too large even for
// that fails to parse and gives 5432.
int DatabaseConfigDialog::shown_port(const QVariant& stored) {
    if (!stored.isValid() || stored.isNull())
        return 5432;
    bool ok = false;
    const qlonglong p = stored.toString().trimmed().toLongLong(&ok);
    if (!ok || p == 22)
        return 5432;
    return int(std::clamp<qlonglong>(p, 1, 65535));
}

void DatabaseConfigDialog::setup_ui(const QString& error_message) {
    auto* layout = new QVBoxLayout(this);
    if (!error_message.isEmpty()) {
        auto* error = new QLabel(error_message, this);
        error->setObjectName(QStringLiteral("errorLabel"));
        error->setWordWrap(true);
        error->setStyleSheet(
            QStringLiteral("color: red; font-weight: bold; padding: 10px; border: 1px solid red; "
                           "border-radius: 5px; background-color: #ffe6e6;"));
        layout->addWidget(error);
        // Lower-casing makes the match independent of case, so "Port 22 did not answer" brings up
        // the tip as well.
        const QString lower = error_message.toLower();
        if (lower.contains(QLatin1String("port")) || lower.contains(QLatin1String("ssl syscall"))) {
            auto* tip = new QLabel(QStringLiteral("💡 Tip: PostgreSQL typically uses port 5432"), this);
            tip->setObjectName(QStringLiteral("tipLabel"));
            tip->setWordWrap(true);
            tip->setStyleSheet(QStringLiteral("color: #0066cc; font-style: italic; padding: 5px;"));
            layout->addWidget(tip);
        }
        auto* spacer = new QLabel(this);
        spacer->setObjectName(QStringLiteral("spacerLabel"));
        layout->addWidget(spacer);
    }

    auto* form = new QFormLayout;
    host_input = new QLineEdit(stored_text(cfg, "server"), this);
    host_input->setObjectName(QStringLiteral("host_input"));
    form->addRow(QStringLiteral("Server:"), host_input);

    auto* portRow = new QWidget(this);
    auto* portLayout = new QHBoxLayout(portRow);
    portLayout->setContentsMargins(0, 0, 0, 0);
    port_input = new QSpinBox(portRow);
    port_input->setObjectName(QStringLiteral("port_input"));
    // The range has to be set before the value: a new QSpinBox allows 0 to 99 and would cut 5432
    // down to 99.
    port_input->setRange(1, 65535);
    port_input->setValue(shown_port(cfg.value(QStringLiteral("port"))));
    auto* portHint = new QLabel(QStringLiteral("(PostgreSQL default: 5432)"), portRow);
    portHint->setStyleSheet(QStringLiteral("color: gray; font-size: 11px;"));
    portLayout->addWidget(port_input);
    portLayout->addWidget(portHint);
    form->addRow(QStringLiteral("Port:"), portRow);

    database_input = new QLineEdit(stored_text(cfg, "name"), this);
    database_input->setObjectName(QStringLiteral("database_input"));
    form->addRow(QStringLiteral("Database:"), database_input);
    username_input = new QLineEdit(stored_text(cfg, "username"), this);
    username_input->setObjectName(QStringLiteral("username_input"));
    form->addRow(QStringLiteral("Username:"), username_input);
    password_input = new QLineEdit(stored_text(cfg, "password"), this);
    password_input->setObjectName(QStringLiteral("password_input"));
    password_input->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password:"), password_input);
    show_password_cb = new QCheckBox(QStringLiteral("Show password"), this);
    show_password_cb->setObjectName(QStringLiteral("show_password_cb"));
    connect(show_password_cb, &QCheckBox::toggled, this, &DatabaseConfigDialog::toggle_password_visibility);
    form->addRow(show_password_cb);
    layout->addLayout(form);

    test_button = new QPushButton(QStringLiteral("Test Connection"), this);
    test_button->setObjectName(QStringLiteral("test_button"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a field could
    // then run the test instead of pressing OK.
    test_button->setAutoDefault(false);
    connect(test_button, &QPushButton::clicked, this, &DatabaseConfigDialog::test_connection);
    layout->addWidget(test_button);

    status_label = new QLabel(this);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setWordWrap(true);
    layout->addWidget(status_label);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    // Goes to accept_config() rather than QDialog::accept(), so OK closes the dialog only once the
    // checks and the save have succeeded.
    connect(buttons, &QDialogButtonBox::accepted, this, &DatabaseConfigDialog::accept_config);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The first empty field among these three gets the focus: with a server stored but no
    // username, typing starts at the username. Database and port are not considered.
    for (QLineEdit* field : {host_input, username_input, password_input})
        if (field->text().isEmpty()) {
            field->setFocus();
            break;
        }
}

// Holds just the five edited keys. Optional ones such as _username are not included;
// accept_config() carries those over from cfg.
QVariantMap DatabaseConfigDialog::get_config() const {
    return {{QStringLiteral("server"), host_input->text()},
            {QStringLiteral("port"), port_input->value()},
            {QStringLiteral("name"), database_input->text()},
            {QStringLiteral("username"), username_input->text()},
            {QStringLiteral("password"), password_input->text()}};
}

void DatabaseConfigDialog::toggle_password_visibility(bool checked) {
    password_input->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
}

// Runs on the GUI thread and blocks it until the attempt ends. No exception derived from
// std::exception leaves this method; callers learn the outcome from status_label alone.
void DatabaseConfigDialog::test_connection() {
    test_button->setEnabled(false);
    status_label->setText(QStringLiteral("Testing connection..."));
    status_label->setStyleSheet(QStringLiteral("color: blue;"));
    // Lets the label and the disabled button be drawn now; the blocking check below would
    // otherwise hold them back until it was over.
    QCoreApplication::processEvents();
    try {
        // The alias keeps its default connect_timeout, which limits the wait to about five seconds
        // per address tried.
        dbconfig::DatabaseAlias alias;
        alias.host = host_input->text();
        alias.port = port_input->value();
        alias.name = database_input->text();
        alias.user = username_input->text();
        alias.password = password_input->text();
        dbconfig::check_connection(alias);
        status_label->setText(QString::fromUtf8(kSuccess));
        status_label->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
    } catch (const dbconfig::OperationalError& e) {
        const QString text = QString::fromUtf8(e.what()).trimmed();
        const QString l = text.toLower();
        QString line;
        // The first match wins. "does not exist" counts only together with "database", because a
        // missing role is reported in the same words: role "bob" does not exist falls through to
        // the last branch, which shows the driver's text.
        if (l.contains(QLatin1String("password authentication failed")) ||
            l.contains(QLatin1String("no password supplied")))
            line = QStringLiteral("✗ Authentication failed. Please check username and password.");
        else if (l.contains(QLatin1String("connection refused")))
            line = QStringLiteral("✗ Connection refused. Please check server and port.");
        else if (l.contains(QLatin1String("does not exist")) && l.contains(QLatin1String("database")))
            line = QStringLiteral("✗ Database does not exist. Please check database name.");
        else if (l.contains(QLatin1String("timeout")))
            line = QStringLiteral("✗ Connection timeout. Please check server and network.");
        else
            line = QStringLiteral("✗ Connection failed: ") + text;
        status_label->setText(line);
        status_label->setStyleSheet(QStringLiteral("color: red;"));
    } catch (const std::exception& e) {
        status_label->setText(QStringLiteral("✗ Unexpected error: ") + QString::fromUtf8(e.what()));
        status_label->setStyleSheet(QStringLiteral("color: red;"));
    }
    // Success and both handlers all arrive here, so the button can be used again after every kind
    // of result.
    test_button->setEnabled(true);
}

// The steps run in a fixed order: required fields, connection test, confirmation if the test
// failed, save, accept. Each early return leaves the dialog open with the fields as typed. The
// port needs no check because the spin box holds it to its range.
void DatabaseConfigDialog::accept_config() {
    const QString server = host_input->text().trimmed();
    const QString name = database_input->text().trimmed();
    const QString user = username_input->text().trimmed();
    const QString password = password_input->text().trimmed();
    // The texts were trimmed first, so a field of nothing but spaces counts as empty.
    if (server.isEmpty() || name.isEmpty() || user.isEmpty() || password.isEmpty()) {
        ask(this, QMessageBox::Warning, QStringLiteral("Incomplete Information"),
            QStringLiteral("Please fill in all required fields (Server, Database, Username, Password)."),
            QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    test_connection();
    if (status_label->text() != QString::fromUtf8(kSuccess)) {
        // No is the default, so pressing Enter by reflex does not save settings that failed the
        // test.
        const int answer =
            ask(this, QMessageBox::Question, QStringLiteral("Connection Test Failed"),
                QStringLiteral("The connection test failed. Do you want to save the configuration anyway?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    // Starting from the stored mapping keeps its other keys: a stored _name survives while the
    // five below are replaced.
    QVariantMap updated = cfg;
    updated.insert(QStringLiteral("server"), server);
    updated.insert(QStringLiteral("port"), port_input->value());
    updated.insert(QStringLiteral("name"), name);
    updated.insert(QStringLiteral("username"), user);
    updated.insert(QStringLiteral("password"), password);
    // Gathers both ways a save can fail, a returned text and an exception, into one message; empty
    // means the settings were saved.
    QString failure;
    try {
        failure = config::write_db_cfg(updated);
    } catch (const std::exception& e) {
        // The store raises only when it could not write the previous settings back either.
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        ask(this, QMessageBox::Critical, QStringLiteral("Configuration Error"),
            QStringLiteral("Failed to save configuration: ") + failure, QMessageBox::Ok,
            QMessageBox::NoButton);
        return;
    }
    // Sets the result to Accepted, which run() looks for after a scripted OK.
    accept();
}

int DatabaseConfigDialog::run() {
    DialogScript* script = DialogScript::active();
    if (!script)
        return exec();
    // The loop reads result() after each OK, so it starts from Rejected and can turn to Accepted
    // only through accept().
    setResult(QDialog::Rejected);
    QString shown = m_errorMessage;
    for (;;) {
        // The first prompt carries the message the dialog was opened with, later ones the status
        // text. When the script has no more lines, the dialog counts as cancelled, which keeps the
        // loop from waiting for ever.
        const std::optional<QString> line = script->next(windowTitle(), shown);
        if (!line) {
            reject();
            return result();
        }
        const DialogAnswer answer = parse_dialog_answer(*line);
        // Fields are filled in before the button is handled, so a single answer can enter values
        // and press OK. Values stay for the next answer, which needs to name only what changes.
        // The port passes through shown_port(), so "22" becomes 5432 here too. An unknown field is
        // reported by name alone, without its value.
        for (const auto& [field, value] : answer.fields) {
            if (field == QLatin1String("server"))
                host_input->setText(value);
            else if (field == QLatin1String("port"))
                port_input->setValue(shown_port(value));
            else if (field == QLatin1String("name"))
                database_input->setText(value);
            else if (field == QLatin1String("username"))
                username_input->setText(value);
            else if (field == QLatin1String("password"))
                password_input->setText(value);
            else
                std::fprintf(stderr, "Dialog script: no field \"%s\" in the connection dialog\n",
                             qPrintable(field));
        }
        // The case of the button's name does not matter. Anything other than "ok" or "test", an
        // empty name included, cancels the dialog.
        const QString button = answer.button.toLower();
        if (button == QLatin1String("ok")) {
            accept_config();
            if (result() == QDialog::Accepted)
                return result();
        } else if (button == QLatin1String("test")) {
            test_connection();
        } else {
            reject();
            return result();
        }
        // Reached after a test, or after an OK that did not save; the script sees the current
        // status before it gives its next answer.
        shown = status_label->text();
    }
}

} // namespace gui
