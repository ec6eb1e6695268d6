// The connection dialog as the user meets it (offscreen widgets): what it shows for the stored
// settings, the connection test's status line on real failures, and OK's checks and save.
#include "GuiTestSupport.h"
#include "config/Config.h"
#include "gui/DatabaseConfigDialog.h"
#include "gui/DialogScript.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

using gui::DatabaseConfigDialog;
using gui::DialogScript;

namespace {

// Holds the scripted answers for one test. The destructor uninstalls them, so an ASSERT that
// leaves the test early does not hand them on to the next one. shown() asks the active script, so
// call it while this object lives.
struct Script {
    explicit Script(const QStringList& answers) { DialogScript::install(answers); }
    ~Script() { DialogScript::uninstall(); }
    QStringList shown() const { return DialogScript::active()->transcript(); }
};

// An invalid QVariant leaves the "port" key out altogether, which is how a case stands for
// settings stored without a port.
QVariantMap stored(const QVariant& port) {
    QVariantMap m = {
        {"server", "db.example"}, {"name", "sales"}, {"username", "clerk"}, {"password", "s3cret"}};
    if (port.isValid())
        m["port"] = port;
    return m;
}

// Sets the widgets directly: blanks in the texts stay as given, while setValue holds the port to
// the spin box's range.
void fill(DatabaseConfigDialog& d, const QString& server, int port, const QString& db, const QString& user,
          const QString& pw) {
    d.host_input->setText(server);
    d.port_input->setValue(port);
    d.database_input->setText(db);
    d.username_input->setText(user);
    d.password_input->setText(pw);
}

} // namespace

TEST(ConnectionDialog, ShowsTheStoredPortAsAUsablePort) {
    struct Case {
        QVariant port;
        int shown;
    };
    // A number outside the range goes to the nearest end (70000 to 65535, 0 to 1), and a missing
    // or unreadable port becomes 5432. 22 is within the range and is still replaced by 5432.
    const std::vector<Case> cases = {{22, 5432},     {5433, 5433},   {QVariant(), 5432},
                                     {"5432", 5432}, {70000, 65535}, {"not a port", 5432},
                                     {0, 1}};
    for (const Case& c : cases) {
        // The settings must be in place before the dialog is built, because its fields are filled
        // from them on construction. A new folder for each case keeps one port from reaching the
        // next.
        guitest::InstallFolder install(stored(c.port));
        DatabaseConfigDialog d;
        EXPECT_EQ(d.port_input->value(), c.shown) << c.port.toString().toStdString();
        EXPECT_EQ(d.host_input->text(), "db.example");
        EXPECT_EQ(d.password_input->echoMode(), QLineEdit::Password);
    }
}

TEST(ConnectionDialog, TheErrorLabelAndThePortTip) {
    guitest::InstallFolder install(stored(5432));
    struct Case {
        QString error;
        bool label;
        bool tip;
    };
    // The tip follows the words "port" and "SSL" in the error, in either case of letters: "SSL
    // SYSCALL error" has no port and "Check the Port" has a capital, yet both bring it. The login
    // failure has neither word and gets the label alone.
    const std::vector<Case> cases = {
        {"Database connection failed: Wrong port or SSL configuration. PostgreSQL typically uses port 5432.",
         true, true},
        {"could not connect: SSL SYSCALL error", true, true},
        {"Check the Port", true, true},
        {"Database connection failed: Invalid username or password.", true, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        DatabaseConfigDialog d(nullptr, c.error);
        EXPECT_EQ(d.windowTitle(), "Database Configuration");
        EXPECT_TRUE(d.isModal());
        EXPECT_GE(d.minimumWidth(), 400);
        // A null result from findChild means the label was not made at all, not that it is hidden;
        // the spacer comes and goes with the error label.
        EXPECT_EQ(d.findChild<QLabel*>("errorLabel") != nullptr, c.label) << c.error.toStdString();
        EXPECT_EQ(d.findChild<QLabel*>("spacerLabel") != nullptr, c.label) << c.error.toStdString();
        EXPECT_EQ(d.findChild<QLabel*>("tipLabel") != nullptr, c.tip) << c.error.toStdString();
        // With an empty error there is no label to read the text from.
        if (c.label) {
            EXPECT_EQ(d.findChild<QLabel*>("errorLabel")->text(), c.error);
        }
    }
}

TEST(ConnectionDialog, FocusStartsInTheFirstEmptyOfServerUsernamePassword) {
    struct Case {
        QVariantMap m;
        const char* focus; // objectName, or "" when no field is chosen
    };
    // The database name is passed over. The third case lacks both name and password and the focus
    // goes to the password; the last lacks just the name and no field is chosen.
    const std::vector<Case> cases = {
        {{{"server", "h"}, {"name", "d"}}, "username_input"},
        {{{"name", "d"}, {"username", "u"}}, "host_input"},
        {{{"server", "h"}, {"username", "u"}}, "password_input"},
        {{{"server", "h"}, {"username", "u"}, {"password", "p"}}, ""},
    };
    for (const Case& c : cases) {
        guitest::InstallFolder install(c.m);
        DatabaseConfigDialog d;
        d.show();
        // focusWidget() gives the child that would have the focus once the window is active, so
        // the check does not depend on the offscreen window being activated.
        QWidget* f = d.focusWidget();
        if (*c.focus) {
            EXPECT_EQ(f ? f->objectName() : QString(), QString::fromLatin1(c.focus));
        } else {
            // Another widget, such as a button, may hold the focus here; what counts is that none
            // of these four fields was picked.
            EXPECT_TRUE(!f || (f != d.host_input && f != d.username_input && f != d.password_input &&
                               f != d.database_input))
                << (f ? f->objectName().toStdString() : "");
        }
    }
}

TEST(ConnectionDialog, ShowPasswordShowsItInClearAndMasksItAgain) {
    guitest::InstallFolder install(stored(5432));
    DatabaseConfigDialog d;
    d.show_password_cb->setChecked(true);
    EXPECT_EQ(d.password_input->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(d.password_input->text(), "s3cret");
    d.show_password_cb->setChecked(false);
    EXPECT_EQ(d.password_input->echoMode(), QLineEdit::Password);
}

// get_config() does not trim: " h " comes back with its blanks. Trimming belongs to the save in
// accept_config().
TEST(ConnectionDialog, TheFieldsAreHandedOutAsTypedThePortAsANumber) {
    guitest::InstallFolder install(stored(5432));
    DatabaseConfigDialog d;
    fill(d, " h ", 6000, "d ", " u", "p ");
    const QVariantMap m = d.get_config();
    EXPECT_EQ(m.value("server").toString(), " h ");
    EXPECT_EQ(m.value("port").userType(), QMetaType::Int);
    EXPECT_EQ(m.value("port").toInt(), 6000);
    EXPECT_EQ(m.value("password").toString(), "p ");
    EXPECT_EQ(m.size(), 5);
}

TEST(ConnectionDialog, TheStatusLineNamesTheFailureAndTheButtonComesBack) {
    guitest::InstallFolder install(stored(5432));
    // Lives through the whole loop, since the timeout case needs its port to stay open without an
    // answer.
    vxtest::SilentListener silent;
    const auto s = vxtest::pg_server();
    struct Case {
        const char* what;
        // Set for the cases that need the test PostgreSQL; the others run on any machine.
        bool needsPg;
        QString server;
        int port;
        QString db, user, pw;
        QString status; // start of the status line
    };
    // The refused case relies on nothing listening on the port that free_port() hands out.
    const std::vector<Case> cases = {
        {"refused", false, "127.0.0.1", vxtest::free_port(), "d", "u", "p",
         "✗ Connection refused. Please check server and port."},
        {"silent server", false, "127.0.0.1", silent.port(), "d", "u", "p",
         "✗ Connection timeout. Please check server and network."},
        // A keyword typed into a field stays part of that field's value.
        {"keyword in a field", false, "127.0.0.1 dbname=x port=1", vxtest::free_port(), "d", "u", "p",
         "✗ Connection failed: could not translate host name \"127.0.0.1 dbname=x port=1\""},
        {"wrong password", true, "127.0.0.1", s.port, "postgres", s.user, "wr0ng",
         "✗ Authentication failed. Please check username and password."},
        {"missing database", true, "127.0.0.1", s.port, "vx_no_such_db", s.user, s.password,
         "✗ Database does not exist. Please check database name."},
        // The server answers an unknown role as it answers a wrong password.
        {"missing role", true, "127.0.0.1", s.port, "postgres", "vx_no_such_role", "p",
         "✗ Authentication failed. Please check username and password."},
        {"good", true, "127.0.0.1", s.port, "postgres", s.user, s.password, "✓ Connection successful!"},
    };
    for (const Case& c : cases) {
        // Skips this case alone, so the failures that need no server are still checked.
        if (c.needsPg && !vxtest::pg_available())
            continue;
        DatabaseConfigDialog d;
        fill(d, c.server, c.port, c.db, c.user, c.pw);
        // The result is in the status label when this returns, so the checks below need no wait.
        d.test_connection();
        // Just the start is compared, because the system's own words follow the host name in the
        // "could not translate" message.
        EXPECT_TRUE(d.status_label->text().startsWith(c.status))
            << c.what << ": " << d.status_label->text().toStdString();
        EXPECT_TRUE(d.test_button->isEnabled()) << c.what;
        // One-letter passwords are left out: "p" also occurs in plain words of the status, such as
        // "port".
        EXPECT_FALSE(d.status_label->text().contains(c.pw) && c.pw.size() > 1) << "no password in the status";
    }
}

TEST(ConnectionDialog, OkWithAFieldOfBlanksAsksForEverythingAndTestsNothing) {
    guitest::InstallFolder install(stored(5432));
    Script script({"OK"});
    DatabaseConfigDialog d;
    // A field of blanks counts as empty, although its text is not.
    d.database_input->setText("   ");
    d.accept_config();
    EXPECT_EQ(script.shown(),
              QStringList{
                  "Incomplete Information | Please fill in all required fields (Server, Database, Username, "
                  "Password)."});
    EXPECT_TRUE(d.status_label->text().isEmpty()) << "no connection attempt";
    EXPECT_NE(d.result(), QDialog::Accepted);
}

// No script is installed here, so a real message box opens and accept_config() waits in it until
// the timer's handler answers.
TEST(ConnectionDialog, AFailedTestAsksAndEnterChoosesNo) {
    guitest::InstallFolder install(stored(vxtest::free_port()));
    DatabaseConfigDialog d;
    // A local address with a free port is refused at once, without looking up the stored host
    // name.
    d.host_input->setText("127.0.0.1");
    QString title;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // Early ticks may find no box yet; the timer then tries again 10 ms later.
        if (QMessageBox* box = guitest::visible_box()) {
            // Stopped before the key press, so that the box is answered once.
            answer.stop();
            title = box->windowTitle();
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    answer.start(10);
    d.accept_config();
    EXPECT_EQ(title, "Connection Test Failed");
    EXPECT_NE(d.result(), QDialog::Accepted) << "No keeps the dialog open";
    EXPECT_TRUE(d.status_label->text().startsWith("✗ ")) << d.status_label->text().toStdString();
    EXPECT_EQ(config::get_db_cfg().toMap().value("server").toString(), "db.example") << "nothing saved";
}

TEST(ConnectionDialog, YesSavesUnverifiedSettingsTrimmedKeepingOtherKeys) {
    QVariantMap m = stored(5432);
    // A key the dialog has no field for; the save has to merge into the stored settings instead of
    // replacing them.
    m["_name"] = "archive";
    guitest::InstallFolder install(m);
    Script script({"Yes"});
    DatabaseConfigDialog d;
    fill(d, " 127.0.0.1 ", vxtest::free_port(), " sales2 ", " clerk2", "pw2 ");
    // Read back from the field, because another call of free_port() may give a different number.
    const int port = d.port_input->value();
    d.accept_config();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Read from the file itself, to check what was written; get_db_cfg() is then compared with it,
    // so file and settings in use agree.
    const QVariantMap saved = config::read_yaml(install.path("config/db_config.yaml")).toMap();
    EXPECT_EQ(saved.value("server").toString(), "127.0.0.1");
    EXPECT_EQ(saved.value("name").toString(), "sales2");
    EXPECT_EQ(saved.value("username").toString(), "clerk2");
    EXPECT_EQ(saved.value("password").toString(), "pw2");
    EXPECT_EQ(saved.value("port").toInt(), port);
    EXPECT_EQ(saved.value("_name").toString(), "archive");
    EXPECT_EQ(config::get_db_cfg().toMap(), saved);
    EXPECT_EQ(d.cfg.value("server").toString(), "db.example") << "the dialog's own copy is not changed";
}

TEST(ConnectionDialog, SettingsThatPassAreSavedWithoutAQuestion) {
    VX_REQUIRE_PG();
    guitest::InstallFolder install(stored(5432));
    // No answers are given because no box is expected; the empty transcript below proves that none
    // was shown.
    Script script({});
    DatabaseConfigDialog d;
    const auto s = vxtest::pg_server();
    fill(d, "127.0.0.1", s.port, "postgres", s.user, s.password);
    d.accept_config();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(script.shown().isEmpty()) << script.shown().join('\n').toStdString();
    EXPECT_EQ(config::get_db_cfg().toMap().value("port").toInt(), s.port);
}

TEST(ConnectionDialog, AFolderThatCannotBeWrittenIsReportedAndTheOldSettingsStay) {
    const QVariantMap old = stored(5432);
    guitest::InstallFolder install(old);
    // A root run writes into read-only folders, so it gets a file where the folder was instead.
    const QString folder = install.path("config");
    // Root is not held back by permission bits. With a plain file named "config" in the folder's
    // place, no path below it can be created.
    if (::geteuid() == 0) {
        QDir(folder).removeRecursively();
        QFile f(folder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    } else {
        // Without the write permission the folder's files can still be read, but none can be
        // created or renamed in it.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // Answered in order: "Yes" to saving despite the failed connection test, then "OK" to the box
    // that reports the failed save.
    Script script({"Yes", "OK"});
    DatabaseConfigDialog d;
    fill(d, "127.0.0.1", vxtest::free_port(), "x", "y", "z");
    d.accept_config();
    EXPECT_NE(d.result(), QDialog::Accepted) << "the dialog stays open with the user's input";
    ASSERT_EQ(script.shown().size(), 2) << script.shown().join('\n').toStdString();
    EXPECT_TRUE(script.shown()[1].startsWith("Configuration Error | Failed to save configuration: "))
        << script.shown()[1].toStdString();
    EXPECT_EQ(config::get_db_cfg().toMap(), old);
    EXPECT_EQ(d.host_input->text(), "127.0.0.1");
    // The permission comes back before the install folder goes out of scope, as entries cannot be
    // deleted from a folder that is not writable.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(ConnectionDialog, TheScriptSetsFieldsAndPressesButtons) {
    guitest::InstallFolder install(stored(5432));
    // The first answer sets two fields and presses Test, which leaves the dialog open; it then
    // takes the second answer, Cancel, and run() returns Rejected.
    Script script({"server=127.0.0.1 port=" + QString::number(vxtest::free_port()) + " Test", "Cancel"});
    DatabaseConfigDialog d(nullptr, "first error");
    EXPECT_EQ(d.run(), int(QDialog::Rejected));
    ASSERT_EQ(script.shown().size(), 2);
    // The transcript gets an entry each time the dialog asks: first the error given to the
    // constructor, then the status line that Test left.
    EXPECT_EQ(script.shown()[0], "Database Configuration | first error");
    EXPECT_EQ(script.shown()[1],
              "Database Configuration | ✗ Connection refused. Please check server and port.");
    // Blanks part the words and "=" parts a field from its value, so a value carries them as %20
    // and %3D: "a%20b%3Dc" is read as "a b=c". The last word, without "=", is the button.
    const auto a = gui::parse_dialog_answer("password=a%20b%3Dc name=x OK");
    ASSERT_EQ(a.fields.size(), 2);
    EXPECT_EQ(a.fields[0].second, "a b=c");
    EXPECT_EQ(a.button, "OK");
}
