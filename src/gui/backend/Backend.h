#pragma once
// Backend: the one object the QML user interface talks to (context property `backend`). This
// header declares its whole QML surface; each feature part is a plain class in its own .cpp that
// holds a Backend& and does the work:
//
//   DBObjectManager  table models of every record kind (empty proxies until the manager lands)
//   Update           update check and download            Config    settings and view settings
//   Files            opening files and folders            Customer  new companies and contacts
//   Item             new inventory items, documents, batches
//   Extension        BackendCommands and the browser-extension intake server
//   Email            reply mails and RFQ mails            Morvane   bot-engine client and search loop
//   Status           message boxes, progress display, the result signal `finished`
//
// Construction initialises the parts in a fixed order (Status first, so that every part can
// report), then publishes the twenty-three context properties in their order through the setter it is
// given. No exception leaves a slot: each one catches, writes the error to the standard error
// stream and answers a neutral value.
#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class QAbstractItemModel;
class QSortFilterProxyModel;

namespace utils {
class BackendCommands;
}

namespace gui::backend {

class Config;
class Customer;
class DBObjectManager;
class Email;
class Extension;
class Files;
class IUpdateClient;
class Item;
class Status;
class Update;

using SetContextProperty = std::function<void(const QString& name, const QVariant& value)>;
// Turns JSON text into the value QML reads (the GUI object makes a script value that keeps the
// key order; without one the text is parsed into a plain mapping).
using JsonValue = std::function<QVariant(const QByteArray& json)>;

struct BackendOptions {
    // Port of the intake server; no value: VANDRELIX_PLUGIN_SERVER_PORT when set (0 = any free
    // port), else the standard port.
    std::optional<quint16> pluginServerPort;
    // The update client; null: the HTTP client of the update server setting.
    std::shared_ptr<IUpdateClient> updateClient;
    // How fastExit ends the process (tests replace it); null: _exit.
    std::function<void(int)> exitFunction;
    // How long a delayed view save waits after the last change (tests shorten it).
    int viewSaveDelayMs = 1000;
};

class Backend : public QObject {
    Q_OBJECT

public:
    explicit Backend(SetContextProperty set_context_prop_func, JsonValue json_value = {},
                     BackendOptions options = {});
    ~Backend() override;

    // --- Backend ---
    // Prints "Warning - force exit, any cleanups have to be done in here", writes a pending view
    // save, removes the viewer copies of stored files, flushes the outputs and ends the process
    // with status 0 at once.
    Q_INVOKABLE void fastExit();

    // --- Update ---
    // The newest version from the update server, or "-1" after the box "Cannot check for updates".
    Q_INVOKABLE QString checkUpdates();
    // Downloads the newest version on a worker with the progress display; ends with "Update
    // downloaded: <path>", "Update cancelled." or "Update failed".
    Q_INVOKABLE void updateApp();
    Q_INVOKABLE void abortUpdate();

    // --- Config ---
    Q_INVOKABLE QString saveConfig(const QVariant& new_cfg, bool set_env = true);
    Q_INVOKABLE QString saveViewConfig(const QVariant& new_cfg, bool set_env = true);
    Q_INVOKABLE void saveConfigDelay(const QVariant& new_config, bool set_env = false);

    // --- Files ---
    Q_INVOKABLE void openFile(const QString& file_dir);
    Q_INVOKABLE void openDir(const QString& file_dir);
    Q_INVOKABLE void osReadBinary(QObject* object, const QString& key_in_object,
                                  const QString& original_file_name_key_in_object = {});
    Q_INVOKABLE QString uriToPath(const QString& uri);

    // --- Item ---
    Q_INVOKABLE QObject* createNewInventoryItem();
    Q_INVOKABLE QObject* createNewItemDocument(QObject* model);
    Q_INVOKABLE QObject* createNewBatch();

    // --- Customer ---
    Q_INVOKABLE QObject* createNewCompany();
    Q_INVOKABLE QObject* createNewContact();
    Q_INVOKABLE QObject* createNewContact(const QString& company);
    Q_INVOKABLE void selectContactCompany(const QModelIndex& company_index, QObject* contact_object);

    // --- Email ---
    Q_INVOKABLE QString sendRfqEmail(const QString& pn, const QString& email, const QString& qty,
                                     const QString& desc);
    Q_INVOKABLE QString sendReplyEmail(QObject* trans, const QString& template_key, int mod = -1);
    // Start a Gmail reply / a Proton reply draft as a task and return at once.
    Q_INVOKABLE void reply_to_partsbase_rfq_wrapper(const QString& subject, const QString& to_email,
                                                    const QString& pdf_dir);
    Q_INVOKABLE void reply_to_proton_rfq_wrapper(const QString& email, const QString& message,
                                                 const QString& subject, const QString& abs_path,
                                                 bool one_time);

    // --- KeyboardModifier ---
    Q_INVOKABLE bool isCtrlPressed();

    // --- Page intake and bot engine (seam: no bot-engine client yet) ---
    // Reads a page posted by the browser extension into `document` (a document or a batch) and
    // returns at once (Extension.h); the end is finished("parseWorkFlow", {lines, error}).
    Q_INVOKABLE void parseWorkFlow(QObject* document, const QString& html, const QString& file,
                                   const QString& host, bool remove_items = true);
    // The browser extension's price-import request: the bot engine's offers for the open
    // documents' part numbers become inventory offers (Extension::import_morvane_ads).
    Q_INVOKABLE void importMorvaneAds();
    // The intake's receivers name each tab or batch pop-up (`host`) they open for a posted page
    // with the document or batch it shows: it holds one of the intake's places while it is open
    // and unsaved (Extension::intake_places).
    Q_INVOKABLE void intakeOpened(QObject* host, QObject* record);
    // Empty, or why pages posted by the browser are refused now (for the status bar).
    Q_PROPERTY(QString intakeStatus READ intakeStatus NOTIFY intakeStatusChanged)
    QString intakeStatus() const;

    // --- Morvane (bodies in Morvane.cpp's part; see Morvane.h) ---
    Q_PROPERTY(bool morvane_health READ morvane_health WRITE set_morvane_health NOTIFY morvaneStatusSignal)
    Q_PROPERTY(bool morvane_health_checking READ morvane_health_checking WRITE set_morvane_health_checking
                   NOTIFY morvaneStatusSignal)
    Q_PROPERTY(QVariant botStates READ botStates WRITE setBotStates NOTIFY morvaneStatusSignal)
public:
    bool morvane_health() const;
    void set_morvane_health(bool value);
    bool morvane_health_checking() const;
    void set_morvane_health_checking(bool value);
    QVariant botStates() const;
    void setBotStates(const QVariant& value);
    // Hand a document's part numbers (or one part number) to every bot; offline: the box
    // "Morvane is offline", nothing sent. A client error shows its text; the view stays unchanged.
    Q_INVOKABLE void morvaneAddTransAsTask(QObject* view, bool flag);
    Q_INVOKABLE void morvaneAddTask(const QString& pn);
    Q_INVOKABLE void morvaneAddTask(const QString& pn, bool skip_freshness);
    // Answers through `finished("morvaneSearchPnPrices", [rows, pending, offers])`.
    Q_INVOKABLE void morvaneSearchPnPrices(QObject* trans);
    // Answers through `finished("makeHttpRequest", [requestID, reply])`.
    Q_INVOKABLE void makeHttpRequest(const QString& requestID, const QString& method, const QString& url,
                                     const QString& data = {}, bool feedback = false);
    // The engine address the back end's client uses (con_search_uri, trailing "/" removed).
    Q_INVOKABLE QString morvaneBaseUrl() const;
    Q_INVOKABLE void morvane_api_health_loop();
    Q_INVOKABLE void morvane_api_health();
    class Morvane& morvane() const;

    // ==== Document editor: TransManager, ParseManager, Validator ====
    // (members of the back end; bodies in TransBackend.cpp, the work in Trans*.cpp,
    // ParseManager.cpp and Validators.cpp)
    Q_PROPERTY(QObject* selectedTrans READ selectedTrans WRITE set_selected_trans NOTIFY selectedTransChanged)

public:
    // --- TransManager --- A slot that cannot make its view shows "Cannot complete operation"
    // with the reason and answers null.
    Q_INVOKABLE QObject* newTrans(const QString& trans_label);
    Q_INVOKABLE QObject* newTrans(const QString& trans_label, QObject* default_values_trans);
    Q_INVOKABLE QObject* editSelectedTrans();
    Q_INVOKABLE QObject* replyToTempSelectedTrans();
    Q_INVOKABLE void setSelectedTrans(QObject* table, int row_index);
    Q_INVOKABLE void viewSelectedTrans();
    Q_INVOKABLE void replyToSelectedTrans(const QString& reply_type);
    Q_INVOKABLE void replyToTrans(const QString& reply_type, QObject* trans, bool only_copy = false);
    Q_INVOKABLE QObject* createNewTransForImporting();
    QObject* selectedTrans() const;
    void set_selected_trans(QObject* trans);
    // --- ParseManager ---
    Q_INVOKABLE bool setFromClipboard(QObject* trans, bool remove_items = true);
    Q_INVOKABLE bool setFromPdf(const QString& pdf_dir, QObject* trans, bool remove_items);
    // --- Validator ---
    Q_INVOKABLE QString getUniqueValidationMessage(const QString& label);

    // The parts (declared here by their first mention, in this namespace).
    class TransManager& trans_manager() const;
    class ParseManager& parse_manager() const;
    class Validator& validator_part() const;

signals:
    void morvaneStatusSignal();
    void intakeStatusChanged();
    void selectedTransChanged();
    // A record was refused for an empty required attribute (the short message).
    void invalid(const QString& message);
    // The RFQ mail of sendRfqEmail(pn, email, ...) has left the desktop mail program's hands:
    // `error` is empty when the program took it, else the reason (shown in its box as well).
    void rfqEmailSent(const QString& pn, const QString& email, const QString& error);

private:
    std::unique_ptr<TransManager> m_transManager;
    std::unique_ptr<ParseManager> m_parseManager;
    std::unique_ptr<Validator> m_validator;

public:
    // ==== End of the document editor ====

    // ===== DBObjectManager: record tables, row deletion, import, export, part-number lookups =====
    // Bodies in DBObjectManagerSlots.cpp (the work in DBObjectManager*.cpp). Each catches every
    // error, logs it on "gui" and answers the neutral value (null, an empty list, or for the
    // exports [false, error text]). The import slots and a deletion of several rows return at once;
    // their outcomes arrive through `finished` and the message boxes.
    Q_INVOKABLE QString loadExcelAsJson(const QString& excel_file_dir);
    Q_INVOKABLE void
    validateAndSaveLoadedExcelTransToTable(const QVariantList& headers,
                                           const QString& av_item_type = QStringLiteral("rfq"),
                                           QObject* default_contact = nullptr);
    Q_INVOKABLE void
    validateAndSaveLoadedExcelInventoryItemsToTable(const QVariantList& headers,
                                                    const QVariant& default_values_variant = {});
    Q_INVOKABLE QVariantList suggestPn(const QString& pn_prefix);
    Q_INVOKABLE void setTransItemsTableByPk(QObject* table, int index, const QString& pk, bool ctrl_pressed);
    Q_INVOKABLE void setTransItemsTableNQ(QObject* table, int index, const QString& pn);
    Q_INVOKABLE QObject* getAVItemTransList(const QString& pn, const QString& transLabel);
    Q_INVOKABLE QObject* getAVItemInventoryList(const QString& pn);
    Q_INVOKABLE QVariantList getQuotableItemsIndices();
    // Null for a null part number.
    Q_INVOKABLE QVariant getAVItemInfoList(const QVariant& pn, bool with_po = false,
                                           bool force_rerun = false);
    Q_INVOKABLE QVariantList exportTransTable(const QString& trans_type, bool user_headers = false,
                                              const QVariantList& filter_list = {},
                                              const QString& output_dir = {});
    Q_INVOKABLE QVariantList exportItemsAvailabilityTable(const QString& trans_type,
                                                          bool user_headers = false,
                                                          const QVariantList& filter_list = {},
                                                          const QString& output_dir = {});
    Q_INVOKABLE QVariantList exportPoStatusTable(const QString& trans_type, bool user_headers = false,
                                                 const QVariantList& filter_list = {},
                                                 const QString& output_dir = {});
    Q_INVOKABLE QVariantList exportStatementOfAccountTable(const QString& trans_type,
                                                           bool user_headers = false,
                                                           const QVariantList& filter_list = {},
                                                           const QString& output_dir = {});
    Q_INVOKABLE QVariantList exportUnquotableItems(const QString& trans_type, bool user_headers = false,
                                                   const QVariantList& filter_list = {},
                                                   const QString& output_dir = {});
    Q_INVOKABLE QObject* getExportTable(const QString& modelLabelDirty);
    Q_INVOKABLE void deleteItemsFromModel(QObject* dbModelProxyDataStructure,
                                          const QVariantList& dbModelIndexList, bool deleteStaged = false);
    // ===== end of DBObjectManager =====

    // --- Status: public operations, callable from any thread (not from QML) ---
    void show_error(const QString& msg, const QString& detailed_msg = {});
    void show_exception(const QString& msg); // inside a catch block
    void show_success(const QString& msg);
    void show_user_aborted(const QString& msg);
    void show_notification(const QString& msg);
    void show_progress(int max, const QString& title = QStringLiteral("Work in progress"),
                       bool is_cancellable = true);
    void show_indeterminate_progress(const QString& title = QStringLiteral("Work in progress"));
    // The next three throw gui::backend::UserAborted ("Operation aborted by user") when the user
    // cancelled the current display.
    void set_progress(int value);
    bool inc_progress();
    void progress_hook(double bytes_downloaded, double bytes_expected);
    void complete_progress(const QString& msg = {}, bool show_success_dialog = true);
    void abort_progress(const QString& msg = {}, const QString& details = {});
    void finish_progress(const QString& function_name = QStringLiteral("None"),
                         const QVariant& output = QVariantList());
    void complete_progress_save_msg(const QString& directory);
    void complete_progress_error_save_pdf_msg(const QString& directory, const QString& error_string = {});
    void complete_progress_no_excel_in_system(const QString& directory);

    // The parts, for one another and for tests.
    Status& status() const { return *m_status; }
    Config& config() const { return *m_config; }
    Update& update() const { return *m_update; }
    Customer& customer() const { return *m_customer; }
    Item& item() const { return *m_item; }
    Extension& extension() const { return *m_extension; }
    Email& email() const { return *m_email; }
    DBObjectManager& db_object_manager() const { return *m_dbObjectManager; }
    utils::BackendCommands* backend_commands() const;
    // Stops the intake server and waits for its thread (no effect when it is not running).
    void shutdown_intake_server();
    // Publishes the twenty-three context properties the bundle reads, in their order, through `set`
    // (the construction publishes them through its own setter). A name in `replace` is
    // published with that value instead: a test host passes its recording back end as "backend"
    // and the real values for the rest.
    void publish_context_properties(const SetContextProperty& set, const QVariantMap& replace = {});

signals:
    // Result channel: an asynchronous operation hands QML its result (QML acts on the names).
    void finished(const QString& function_name, const QVariant& output);
    void new_ads_parsed(const QVariantList& ads);
    void new_work_flow_page_pulled(QObject* page);
    // Declared for QML; nothing emits it.
    void set_signal();

    // The notification service's hand-over to the GUI thread (not for QML or other parts).
    void show_error_signal(const QString& msg, const QString& detailed_msg);
    void show_user_aborted_signal(const QString& msg);
    void show_notification_signal(const QString& msg, quint64 waiter);
    void show_success_signal(const QString& msg);
    void show_confirm_save_signal(const QString& msg);
    void show_confirm_save_pdf_error_signal(const QString& directory, const QString& msg);
    void show_confirm_save_no_excel_signal(const QString& msg);
    void show_progress_signal(int max_value, const QString& title, bool is_cancellable);
    void set_progress_signal(int value);
    void inc_progress_signal(int steps); // steps counted on workers, handed over together
    void finish_progress_signal();

private slots:
    void _show_error_slot(const QString& msg, const QString& detailed_msg);
    void _show_user_aborted_slot(const QString& msg);
    void _show_notification_slot(const QString& msg, quint64 waiter);
    void _show_success_slot(const QString& msg);
    void _show_confirm_save_slot(const QString& msg);
    void _show_confirm_save_pdf_error_slot(const QString& directory, const QString& msg);
    void _show_confirm_save_no_excel_slot(const QString& msg);
    void _show_progress_slot(int max_value, const QString& title, bool is_cancellable);
    void _set_progress_slot(int value);
    void _inc_progress_slot(int steps);
    void _finish_progress_slot();

private:
    SetContextProperty m_set_context_prop_func;
    JsonValue m_jsonValue;
    std::function<void(int)> m_exit;
    std::unique_ptr<Status> m_status;
    std::unique_ptr<DBObjectManager> m_dbObjectManager;
    std::unique_ptr<class Morvane> m_morvane;
    std::unique_ptr<Update> m_update;
    std::unique_ptr<Config> m_config;
    std::unique_ptr<Files> m_files;
    std::unique_ptr<Customer> m_customer;
    std::unique_ptr<Item> m_item;
    std::unique_ptr<Extension> m_extension;
    std::unique_ptr<Email> m_email;
};

} // namespace gui::backend
