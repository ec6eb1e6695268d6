#pragma once
// Values the whole bot engine shares: working file names (relative to the working directory at
// the moment of use), the multiplexer session, user requests to a scraper, the state enumerations
// and the browser paths. The computed ones (user name, profile root) are taken once, by
// init_constants() in load_framework() or on first use, never during static initialisation.
#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane {
Q_NAMESPACE

// Scraped record state (stored as a number). AD_STATE_CANCELLED shares AD_STATE_ERROR's value.
enum AdState : int {
    AD_STATE_NEW = 0,
    AD_STATE_READ = 1,
    AD_STATE_SENT = 2,
    AD_STATE_ERROR = 3,
    AD_STATE_CANCELLED = 3,
};
Q_ENUM_NS(AdState)

enum BotState : int {
    BOT_STATE_STOP = 0,
    BOT_STATE_RUN = 1,
    BOT_STATE_ERROR = 2, // waiting for a person (log-in or captcha, see HumanIntervene)
    BOT_STATE_PAUSE = 3,
    BOT_STATE_FINISHED = 4,
};
Q_ENUM_NS(BotState)

enum BotAction : int {
    BOT_ACTION_READ = 0,
    BOT_ACTION_WRITE = 1,
};
Q_ENUM_NS(BotAction)

enum HumanIntervene : int {
    HUMAN_INTERVENE_NONE = 0,
    HUMAN_INTERVENE_LOG_IN = 1,
    HUMAN_INTERVENE_CAPTCHA = 2,
};
Q_ENUM_NS(HumanIntervene)

namespace constants {

// The path unchanged: working files are relative to the working directory when they are used.
QString resolve_file(const QString& file);

inline const QString VERSION = QStringLiteral("1.0.0");
inline const QString LAST_BUILD_DATE = QString();
inline const QString OS = QStringLiteral("linux");
inline constexpr int SLEEP_DUR = 3;
inline constexpr int LOOK_BACK_DUPLICATES = 13;

inline const QString DB_FILE = QStringLiteral("ads.sqlite");
inline const QString CFG_FILE = QStringLiteral("bot_config.json");
inline const QString BOT_LOG_FILE = QStringLiteral("bot_log.json");
inline const QString FILE_LOG_ROOT_DIR = QStringLiteral("log");
inline const QString TMUX_SESSION_NAME = QStringLiteral("morvane_session");

// User requests a scraper keeps as its pending signal.
inline constexpr int NO_SIGNAL = -1;
inline constexpr int USER_START_SIGNAL = 0;
inline constexpr int USER_ABORT_SIGNAL = 1;
inline constexpr int USER_PAUSE_SIGNAL = 2;
inline constexpr int USER_RESTART_SIGNAL = 3;
inline constexpr int USER_WAIT_SIGNAL = 4;

inline const QString BROWSER_PROF_LINUX_TEMPLATE = QStringLiteral("/home/{}/temp/");
inline const QString BROWSER_PROF_WIN_TEMPLATE = QStringLiteral("c:/home/{}/temp/");
inline const QString CHROME_DIR_LINUX = QStringLiteral("./chromium/linux/chrome-wrapper");
inline const QString CHROME_DIR_WIN = QStringLiteral("./chromium/windows/chrome.exe");
inline const QString CHROME_DRIVER_DIR_LINUX = QStringLiteral("./chromium/driver/linux/chromedriver");
inline const QString CHROME_DRIVER_DIR_WIN = QStringLiteral("./chromium/driver/windows/chromedriver.exe");
inline const QString CHROME_PROC_NAME_LINUX = QStringLiteral("chrome");
inline const QString CHROME_PROC_NAME_WIN = QStringLiteral("chrome.exe");

// User name used in the profile root when the password database has no entry for the real uid.
inline const QString FALLBACK_USER_NAME = QStringLiteral("morvane");

// Environment variable that, when set and not empty, replaces BROWSER_PROF (test runs and
// machines whose profiles live elsewhere). It should end with "/".
inline constexpr const char* BROWSER_PROF_ENV = "MORVANE_BROWSER_PROF";

// Password-database lookup of a user id's login name; no value when there is none.
using UserLookup = std::function<std::optional<QString>(unsigned uid)>;
std::optional<QString> passwd_login_name(unsigned uid);

// The login name of the real user id through the lookup, else FALLBACK_USER_NAME (also when the
// lookup throws or answers an empty name). Never fails, logs nothing.
QString compute_user_name(const UserLookup& lookup, unsigned uid);
// The browsers' profile root: on Linux the folder temp/ of the user's home (the HOME the process
// was started with); without a home, and on Windows, the template of OS with {} replaced by the
// user name.
QString browser_prof_for(const QString& userName, const QString& os = OS, const QString& home = QString());

// Computes user_name and the browser paths once more (load_framework calls it first).
void init_constants(const UserLookup& lookup = passwd_login_name);

QString user_name();
QString BROWSER_PROF(); // MORVANE_BROWSER_PROF when set, else the template for user_name()
QString CHROME_DIR();
QString CHROME_DRIVER_DIR();
QString CHROME_PROC_NAME();

} // namespace constants

// The members of an enumeration as (name, value), in declaration order.
std::vector<std::pair<QString, int>> enum_members(const QMetaEnum& e);

} // namespace morvane
