/*
 * Forms the single object through which QML reaches the desktop's functions, and passes each call
 * to the part that does the work. The constructor builds the parts, connects the status signals to
 * their slots and then publishes objects and settings as context properties. Most slots run inside
 * a guard, which turns a failure into a line on standard error and a neutral answer. Status work
 * is split in two: the public show and progress methods go to m_status, while the underscore
 * slots, run by signals, touch the boxes and the progress display. Several parts keep using one
 * another, so the order of building and of tearing down matters.
 */
#include "gui/backend/Backend.h"
#include "gui/backend/Morvane.h"

#include "config/Config.h"
#include "config/Literal.h"
#include "constants.h"
#include "gui/backend/Config.h"
#include "gui/backend/Customer.h"
#include "gui/backend/DBObjectManager.h"
#include "gui/backend/Email.h"
#include "gui/backend/Extension.h"
#include "gui/backend/Files.h"
#include "gui/backend/Item.h"
#include "gui/backend/ManagerKinds.h"
#include "gui/backend/ParseManager.h"
#include "gui/backend/Status.h"
#include "gui/backend/TransManager.h"
#include "gui/backend/TransView.h"
#include "gui/backend/Update.h"
#include "gui/backend/UpdateClient.h"
#include "gui/backend/Validators.h"
#include "gui/models/BasicTable.h"
#include "logger/Boundary.h"
#include "object/models/UserConfig.h"
#include "object/view/QmlHandOver.h"
#include "object/view/model_list/RecordKinds.h"
#include "utils/BackendCommands.h"
#include "utils/FileUtils.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace gui::backend {

namespace {

// A slot whose part failed writes "<slot> failed: <message>" to the standard error stream and gives
// the caller a neutral answer.
template <class R, class F> R guarded(const char* slot, R neutral, F&& f) {
    // R is deduced from the neutral value alone, so that value must already have the slot's return
    // type. This is why the slots that return an object pass a cast null pointer: a bare nullptr
    // would deduce the wrong type.
    return vx::log::guard(vx::log::to_standard_error(), slot, std::forward<F>(f), std::move(neutral));
}

template <class F> void guarded_void(const char* slot, F&& f) {
    vx::log::guard_void(vx::log::to_standard_error(), slot, std::forward<F>(f));
}

// The length is passed along because a string_view need not end in a zero byte.
QString qs(std::string_view v) {
    return QString::fromUtf8(v.data(), int(v.size()));
}

// The parameter type turns any derived pointer into a plain QObject pointer before it is wrapped,
// so QML receives an object whatever class it was.
QVariant object_value(QObject* o) {
    return QVariant::fromValue(o);
}

} // namespace

// The setter and the exit function are moved into members first; the code below must use the
// members, since the parameters may be empty after the move. An exception from a part or from the
// publication at the end leaves the constructor, and no Backend exists then.
Backend::Backend(SetContextProperty set_context_prop_func, JsonValue json_value, BackendOptions options)
    : m_set_context_prop_func(std::move(set_context_prop_func)), m_exit(std::move(options.exitFunction)) {
    object::hand_to_qml(this);
    // Every document made from here on shows its lines in a BasicTable.
    install_items_table_maker();
    // The notification service comes first: every later part may report through it.
    m_status = std::make_unique<Status>(*this);
    // Sender and receiver are the same object, so the default connection decides by thread: a
    // signal emitted in this object's thread runs the slot at once, and one emitted from a worker
    // thread is queued for this object's thread. The slots use m_status, which therefore exists
    // before the connections are made.
    connect(this, &Backend::show_error_signal, this, &Backend::_show_error_slot);
    connect(this, &Backend::show_user_aborted_signal, this, &Backend::_show_user_aborted_slot);
    connect(this, &Backend::show_notification_signal, this, &Backend::_show_notification_slot);
    connect(this, &Backend::show_success_signal, this, &Backend::_show_success_slot);
    connect(this, &Backend::show_progress_signal, this, &Backend::_show_progress_slot);
    connect(this, &Backend::set_progress_signal, this, &Backend::_set_progress_slot);
    connect(this, &Backend::finish_progress_signal, this, &Backend::_finish_progress_slot);
    connect(this, &Backend::inc_progress_signal, this, &Backend::_inc_progress_slot);
    connect(this, &Backend::show_confirm_save_signal, this, &Backend::_show_confirm_save_slot);
    connect(this, &Backend::show_confirm_save_pdf_error_signal, this,
            &Backend::_show_confirm_save_pdf_error_slot);
    connect(this, &Backend::show_confirm_save_no_excel_signal, this,
            &Backend::_show_confirm_save_no_excel_slot);

    // Parts that take *this receive an object still under construction. Their constructors can
    // rely only on the members set above them, so moving a line here can hand a part a null
    // pointer.
    m_dbObjectManager = std::make_unique<DBObjectManager>(*this);
    m_parseManager = std::make_unique<ParseManager>(*this);
    m_update = std::make_unique<Update>(*this, options.updateClient);
    // Gets the stored setter, because the constructor's own parameter has been moved from by now.
    m_config = std::make_unique<Config>(*this, m_set_context_prop_func, options.viewSaveDelayMs);
    m_files = std::make_unique<Files>();
    m_transManager = std::make_unique<TransManager>(*this);
    m_item = std::make_unique<Item>();
    m_customer = std::make_unique<Customer>(*this);
    // The validator knows nothing of this class; it reports through the callback, which emits the
    // invalid signal.
    m_validator = std::make_unique<Validator>([this](const QString& message) { emit invalid(message); });
    m_extension = std::make_unique<Extension>(*this, options.pluginServerPort);
    m_morvane = std::make_unique<Morvane>(*this);
    // Started only after the parts above exist, since the loop stores through them. The destructor
    // mirrors this by ending the loop before anything else.
    m_morvane->start_loop();
    m_email = std::make_unique<Email>(*this);
    // KeyboardModifier: no initialisation of its own.

    m_jsonValue = json_value;
    // Comes last because it reads the object manager, the extension and the JSON converter. Called
    // earlier, it would meet null pointers or ignore the converter.
    publish_context_properties(m_set_context_prop_func);
}

// Members would otherwise be destroyed in the reverse of their declaration order. The explicit
// resets fix the order for these three, whatever the header says, and the remaining parts follow
// automatically.
Backend::~Backend() {
    // The search loop's pass ends before the parts it stores through.
    m_morvane.reset();
    // The intake server stops before the objects its signals reach.
    m_extension.reset();
    // The open editors let go of the record tables before the manager's tables go.
    m_transManager.reset();
}

// Publishes the whole set of names through the given setter, which need not be the one the
// constructor stored. An entry in replace is published instead of the usual value of the same
// name; names in replace that are not published here have no effect.
void Backend::publish_context_properties(const SetContextProperty& setter, const QVariantMap& replace) {
    // The test is for the key, not for a usable value, so an entry holding an invalid variant
    // still wins. With replace {"version": "x"}, "version" is published as "x" and every other
    // name keeps its own value. Without a setter nothing is published, though the values are still
    // worked out.
    const auto set = [&](const char* name, const QVariant& value) {
        if (!setter)
            return;
        const QString key = QString::fromLatin1(name);
        setter(key, replace.contains(key) ? replace.value(key) : value);
    };
    DBObjectManager& m = *m_dbObjectManager;
    // The record tables under the names the kind table gives them, in the order of publication.
    const auto publish_table = [&](const char* label) {
        // A label that the kind table does not know, or that has no table name, is a mistake in
        // the calls below. Throwing shows it at start-up instead of leaving QML with an undefined
        // name.
        const object::KindFacts* k = object::find_kind(QString::fromLatin1(label));
        if (!k || k->table_model.isEmpty())
            throw std::logic_error(std::string("no table model for the kind ") + label);
        set(k->table_model.toLatin1().constData(), object_value(m.table_proxy(k->label)));
    };
    set("backend", object_value(this));
    set("isDevEnv", utils::is_dev_env());
    // The name of the database the program works on (the connection settings'), which the
    // history window shows in a development run.
    set("databaseName", config::get_db_cfg().toMap().value(QStringLiteral("name")).toString());
    // What the start-up met and survived, for the entry's "Error on startup" box.
    set("startupError", object::cfg_load_error());
    set("backendCommands", object_value(m_extension->backend_commands()));
    set("allCompaniesList", object_value(m.all_company_list()));
    publish_table("company");
    publish_table("contact");
    set("cfg", QVariant(*object::get_cfg()));
    set("viewCfg", config::get_view_cfg());
    set("version", qs(constants::VERSION));
    set("buildDate", qs(constants::BUILD_DATE));
    // These are labels of kinds, not the names QML sees; each table appears under the table_model
    // of its kind.
    for (const char* label :
         {"opo", "po", "rfq", "quote", "invoice", "cust_invoice", "proforma_invoice", "inventory"})
        publish_table(label);
    // The history window's kinds with their tables (the same objects as published above).
    set("historyKinds", history_kinds_value([&](const QString& label) {
            // The replacements are applied again here because set compares only the outer name
            // "historyKinds" and does not look inside its value. Without this step the history
            // window would work on other tables than those published under their own names. An
            // unknown label gives an empty name and falls back to the manager's table.
            const object::KindFacts* k = object::find_kind(label);
            const QString name = k ? k->table_model : QString();
            return replace.contains(name) ? replace.value(name) : object_value(m.table_proxy(label));
        }));
    // Each kind's label by the name a tab or table shows ("Cust Invoice" -> cust_invoice).
    set("kindLabels", kind_labels_value());
    // The settings form: the schema file read as data now (its order kept), not rewritten as text.
    QFile schemaFile(config::config_schema_dir());
    // A missing schema is fatal for the publication: the exception leaves this function, and the
    // constructor too when it made the call. The names set before this point have been published
    // by then.
    if (!schemaFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("Settings schema file not found or unreadable: '" +
                                 config::config_schema_dir().toStdString() + "'");
    // The schema is parsed as a literal and written out as JSON text, which the converter receives
    // as bytes. Without a converter Qt's own parser is used; it gives a QVariantMap, whose keys
    // come out sorted and not in the order of the file.
    const QByteArray json = QByteArray::fromStdString(config::parse_literal(schemaFile.readAll()).dump());
    set("cfgForm", m_jsonValue ? m_jsonValue(json) : QJsonDocument::fromJson(json).toVariant());
}

utils::BackendCommands* Backend::backend_commands() const {
    return m_extension->backend_commands();
}

// The pointer is null once the destructor has released the extension, so a late call does nothing.
void Backend::shutdown_intake_server() {
    if (m_extension)
        m_extension->shutdown();
}

// Ends the process without running destructors, so whatever must not be lost has to be done in
// this function.
void Backend::fastExit() {
    std::cout << "Warning - force exit, any cleanups have to be done in here" << std::endl;
    // Each step has a guard of its own: if saving the pending settings fails, the viewer copies
    // are still removed and the exit still takes place.
    guarded_void("fastExit", [&] { m_config->flush_pending(); });
    guarded_void("fastExit", [] { utils::remove_viewer_copies(); });
    // _exit does not write out stream buffers, so the C++ and C streams are flushed by hand;
    // output still buffered would be lost, including failure lines from the guards above.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    // A caller of the constructor can supply its own way to end. If that function returns, so does
    // this one, and the object goes on living.
    if (m_exit)
        m_exit(0);
    else
        ::_exit(0);
}

// --- Update
QString Backend::checkUpdates() {
    // The answer is a string, so a failure is told by the text "-1" instead of an exception.
    return guarded("checkUpdates", QStringLiteral("-1"), [&] { return m_update->checkUpdates(); });
}
void Backend::updateApp() {
    guarded_void("updateApp", [&] { m_update->updateApp(); });
}
void Backend::abortUpdate() {
    guarded_void("abortUpdate", [&] { m_update->abortUpdate(); });
}

// --- Config
QString Backend::saveConfig(const QVariant& new_cfg, bool set_env) {
    // The neutral answer is itself the message for the user, so a caller that shows the returned
    // text needs no separate path for an exception.
    return guarded("saveConfig", QStringLiteral("The settings could not be saved."),
                   [&] { return m_config->saveConfig(new_cfg, set_env); });
}
QString Backend::saveViewConfig(const QVariant& new_cfg, bool set_env) {
    return guarded("saveViewConfig", QStringLiteral("The view settings could not be saved."),
                   [&] { return m_config->saveViewConfig(new_cfg, set_env); });
}
// Returns nothing, so a failure at this point shows up only on standard error. A save still
// pending when the program is forced to end is covered by flush_pending in fastExit.
void Backend::saveConfigDelay(const QVariant& new_config, bool set_env) {
    guarded_void("saveConfigDelay", [&] { m_config->saveConfigDelay(new_config, set_env); });
}

// --- Files
void Backend::openFile(const QString& file_dir) {
    guarded_void("openFile", [&] { m_files->openFile(file_dir); });
}
void Backend::openDir(const QString& file_dir) {
    guarded_void("openDir", [&] { m_files->openDir(file_dir); });
}
void Backend::osReadBinary(QObject* object, const QString& key, const QString& name_key) {
    guarded_void("osReadBinary", [&] { m_files->osReadBinary(object, key, name_key); });
}
// An empty path means the conversion failed, or that the part itself returned one; the caller
// cannot tell the two apart.
QString Backend::uriToPath(const QString& uri) {
    return guarded("uriToPath", QString(), [&] { return m_files->uriToPath(uri); });
}

// --- Item
QObject* Backend::createNewInventoryItem() {
    // A failure gives null, here and in the other functions that create objects, so QML has to
    // test the result before using it.
    return guarded("createNewInventoryItem", static_cast<QObject*>(nullptr),
                   [&] { return m_item->createNewInventoryItem(); });
}
QObject* Backend::createNewItemDocument(QObject* model) {
    return guarded("createNewItemDocument", static_cast<QObject*>(nullptr),
                   [&] { return m_item->createNewItemDocument(model); });
}
QObject* Backend::createNewBatch() {
    return guarded("createNewBatch", static_cast<QObject*>(nullptr),
                   [&] { return m_item->createNewBatch(); });
}

// --- Customer
QObject* Backend::createNewCompany() {
    return guarded("createNewCompany", static_cast<QObject*>(nullptr),
                   [&] { return m_customer->createNewCompany(); });
}
QObject* Backend::createNewContact() {
    return guarded("createNewContact", static_cast<QObject*>(nullptr),
                   [&] { return m_customer->createNewContact(); });
}
// Both overloads report under the same slot name, so the line on standard error does not tell
// which of them failed.
QObject* Backend::createNewContact(const QString& company) {
    return guarded("createNewContact", static_cast<QObject*>(nullptr),
                   [&] { return m_customer->createNewContact(company); });
}
void Backend::selectContactCompany(const QModelIndex& company_index, QObject* contact_object) {
    guarded_void("selectContactCompany",
                 [&] { m_customer->selectContactCompany(company_index, contact_object); });
}

// --- Email
QString Backend::sendRfqEmail(const QString& pn, const QString& email, const QString& qty,
                              const QString& desc) {
    // As with saving settings, the fallback is a complete sentence that can be shown as it stands.
    // It covers exceptions only; what the part returns is passed on unchanged.
    return guarded("sendRfqEmail", QStringLiteral("Cannot send email: the RFQ could not be prepared"),
                   [&] { return m_email->sendRfqEmail(pn, email, qty, desc); });
}
QString Backend::sendReplyEmail(QObject* trans, const QString& template_key, int mod) {
    return guarded("sendReplyEmail", QStringLiteral("Cannot send email: the reply could not be prepared"),
                   [&] { return m_email->sendReplyEmail(trans, template_key, mod); });
}
void Backend::reply_to_partsbase_rfq_wrapper(const QString& subject, const QString& to_email,
                                             const QString& pdf_dir) {
    guarded_void("reply_to_partsbase_rfq_wrapper",
                 [&] { m_email->reply_to_partsbase_rfq_wrapper(subject, to_email, pdf_dir); });
}
void Backend::reply_to_proton_rfq_wrapper(const QString& email, const QString& message,
                                          const QString& subject, const QString& abs_path, bool one_time) {
    guarded_void("reply_to_proton_rfq_wrapper",
                 [&] { m_email->reply_to_proton_rfq_wrapper(email, message, subject, abs_path, one_time); });
}

// --- KeyboardModifier
bool Backend::isCtrlPressed() {
    // Qt answers from the events it has processed so far, not from the keyboard itself, so the
    // result fits the event being handled. On macOS the Control modifier stands for the Command
    // key.
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
}

// --- Page intake and bot engine
void Backend::parseWorkFlow(QObject* trans, const QString& data, const QString& download_file,
                            const QString& host, bool remove_items) {
    guarded_void("parseWorkFlow",
                 [&] { m_extension->parseWorkFlow(trans, data, download_file, host, remove_items); });
}
void Backend::importMorvaneAds() {
    guarded_void("importMorvaneAds", [&] { m_extension->import_morvane_ads(); });
}
void Backend::intakeOpened(QObject* host, QObject* record) {
    guarded_void("intakeOpened", [&] { m_extension->intake_opened(host, record); });
}
// Returns an empty text once the extension has been released, so a status read during shutdown
// does not reach a null pointer.
QString Backend::intakeStatus() const {
    return m_extension ? m_extension->intake_status() : QString();
}
// The reference holds from the constructor's creation of the part until the first step of the
// destructor; do not keep it beyond the life of this object.
Morvane& Backend::morvane() const {
    return *m_morvane;
}
// The health accessors from here on keep no copy of the state in this class: each read and write
// goes straight to m_morvane, so the two cannot drift apart.
bool Backend::morvane_health() const {
    return m_morvane->health();
}
void Backend::set_morvane_health(bool value) {
    m_morvane->set_health(value);
}
bool Backend::morvane_health_checking() const {
    return m_morvane->checking();
}
void Backend::set_morvane_health_checking(bool value) {
    m_morvane->set_checking(value);
}
QVariant Backend::botStates() const {
    return m_morvane->bot_states();
}
// Reports under the property's name, not the setter's, so a failure is found in the output as
// "botStates failed".
void Backend::setBotStates(const QVariant& value) {
    guarded_void("botStates", [&] { m_morvane->set_bot_states(value); });
}
void Backend::morvaneAddTransAsTask(QObject* view, bool flag) {
    guarded_void("morvaneAddTransAsTask", [&] { m_morvane->add_trans_as_task(view, flag); });
}
// Goes through the two-argument form with skip_freshness false, so the guard sits in one place and
// both forms fail alike.
void Backend::morvaneAddTask(const QString& pn) {
    morvaneAddTask(pn, false);
}
void Backend::morvaneAddTask(const QString& pn, bool skip_freshness) {
    guarded_void("morvaneAddTask", [&] { m_morvane->add_task(pn, skip_freshness); });
}
void Backend::morvaneSearchPnPrices(QObject* trans) {
    guarded_void("morvaneSearchPnPrices", [&] { m_morvane->search_pn_prices(trans); });
}
void Backend::makeHttpRequest(const QString& requestID, const QString& method, const QString& url,
                              const QString& data, bool feedback) {
    guarded_void("makeHttpRequest",
                 [&] { m_morvane->make_http_request(requestID, method, url, data, feedback); });
}
QString Backend::morvaneBaseUrl() const {
    return m_morvane->api()->base_url();
}
// The constructor has already called start_loop, so a call from here is a repeated one.
void Backend::morvane_api_health_loop() {
    guarded_void("morvane_api_health_loop", [&] { m_morvane->start_loop(); });
}
void Backend::morvane_api_health() {
    guarded_void("morvane_api_health", [&] { m_morvane->health_now(); });
}

// --- Status operations
void Backend::show_error(const QString& msg, const QString& detailed_msg) {
    // The status methods from here to the slots are not guarded: an exception from m_status
    // reaches the caller. They hand the request to m_status and do not touch a box themselves.
    m_status->show_error(msg, detailed_msg);
}
void Backend::show_exception(const QString& msg) {
    m_status->show_exception(msg);
}
void Backend::show_success(const QString& msg) {
    m_status->show_success(msg);
}
void Backend::show_user_aborted(const QString& msg) {
    m_status->show_user_aborted(msg);
}
void Backend::show_notification(const QString& msg) {
    m_status->show_notification(msg);
}
void Backend::show_progress(int max, const QString& title, bool is_cancellable) {
    m_status->show_progress(max, title, is_cancellable);
}
// A maximum of 0 stands for work of unknown length, and such a progress cannot be cancelled by the
// user.
void Backend::show_indeterminate_progress(const QString& title) {
    m_status->show_progress(0, title, false);
}
void Backend::set_progress(int value) {
    m_status->set_progress(value);
}
bool Backend::inc_progress() {
    return m_status->inc_progress();
}
// The byte counts are doubles, so downloads above 2147483647 bytes, the limit of a 32-bit int, can
// still be reported.
void Backend::progress_hook(double bytes_downloaded, double bytes_expected) {
    m_status->progress_hook(bytes_downloaded, bytes_expected);
}
void Backend::complete_progress(const QString& msg, bool show_success_dialog) {
    m_status->complete_progress(msg, show_success_dialog);
}
void Backend::abort_progress(const QString& msg, const QString& details) {
    m_status->abort_progress(msg, details);
}
// function_name and output go to m_status only; the signal that closes the progress display
// carries neither of them.
void Backend::finish_progress(const QString& function_name, const QVariant& output) {
    m_status->finish_progress(function_name, output);
}
void Backend::complete_progress_save_msg(const QString& directory) {
    m_status->complete_progress_save_msg(directory);
}
void Backend::complete_progress_error_save_pdf_msg(const QString& directory, const QString& error_string) {
    m_status->complete_progress_error_save_pdf_msg(directory, error_string);
}
void Backend::complete_progress_no_excel_in_system(const QString& directory) {
    m_status->complete_progress_no_excel_in_system(directory);
}

// --- Status slots (GUI thread)
void Backend::_show_error_slot(const QString& msg, const QString& detailed_msg) {
    // This slot and those below are run by signals, possibly out of the event loop, and Qt does
    // not support exceptions leaving a slot that way. The guard stops them here, and its label
    // leaves out the underscore and the suffix.
    guarded_void("show_error", [&] { m_status->error_message().show(msg, detailed_msg); });
}
void Backend::_show_user_aborted_slot(const QString& msg) {
    guarded_void("show_user_aborted", [&] { m_status->user_aborted_message().show(msg); });
}
// The waiter travels as a plain number, a type Qt can copy into a queued signal without
// registration, and reaches the box together with its message.
void Backend::_show_notification_slot(const QString& msg, quint64 waiter) {
    guarded_void("show_notification", [&] { m_status->show_notification_box(msg, waiter); });
}
void Backend::_show_success_slot(const QString& msg) {
    guarded_void("show_success", [&] { m_status->success_message().show(msg); });
}
void Backend::_show_confirm_save_slot(const QString& msg) {
    guarded_void("show_confirm_save", [&] { m_status->confirm_save_message().show(msg); });
}
void Backend::_show_confirm_save_pdf_error_slot(const QString& directory, const QString& msg) {
    guarded_void("show_confirm_save_pdf_error",
                 [&] { m_status->confirm_save_pdf_error_message().show(directory, msg); });
}
void Backend::_show_confirm_save_no_excel_slot(const QString& msg) {
    guarded_void("show_confirm_save_no_excel", [&] { m_status->confirm_save_no_excel_message().show(msg); });
}
// The display is built here and not in show_progress, so that a request from a worker thread still
// creates it in this object's thread.
void Backend::_show_progress_slot(int max_value, const QString& title, bool is_cancellable) {
    guarded_void("show_progress", [&] { m_status->build_progress(max_value, title, is_cancellable); });
}
void Backend::_set_progress_slot(int value) {
    guarded_void("set_progress", [&] { m_status->step_progress(value); });
}
// Takes a number of steps, unlike inc_progress, so one signal can stand for several increments.
void Backend::_inc_progress_slot(int steps) {
    guarded_void("inc_progress", [&] { m_status->increment_progress(steps); });
}
// Acts on whatever progress is current when the slot runs, which for a queued signal may be later
// than the moment it was emitted.
void Backend::_finish_progress_slot() {
    guarded_void("finish_progress", [&] { m_status->finish_current_progress(); });
}

} // namespace gui::backend
