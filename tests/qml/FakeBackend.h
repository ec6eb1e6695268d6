#pragma once
// A back end for the QML tests: records which of its members the bundle called and with which
// arguments, answers checkUpdates with the version the test sets, and the other calls with the
// values the test sets (`answers`, by member name).
#include <QModelIndex>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

class FakeBackend : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)
    Q_PROPERTY(QString latest MEMBER m_latest)
    Q_PROPERTY(QVariantMap answers MEMBER m_answers)
    Q_PROPERTY(bool ctrlPressed MEMBER m_ctrlPressed)
    Q_PROPERTY(QObject* selectedTrans MEMBER m_selectedTrans NOTIFY selectedTransChanged)
    // The bot panel's two bindings; a test writing either emits morvaneStatusSignal.
    Q_PROPERTY(bool morvane_health READ morvaneHealth WRITE setMorvaneHealth NOTIFY morvaneStatusSignal)
    Q_PROPERTY(QVariant botStates MEMBER m_botStates NOTIFY morvaneStatusSignal)

public:
    QStringList calls() const { return m_calls; }
    Q_INVOKABLE void clear();
    Q_INVOKABLE int count(const QString& name) const { return m_calls.count(name); }
    // The arguments of the last call of `name` (empty when it was not called).
    Q_INVOKABLE QVariantList lastArgs(const QString& name) const { return m_args.value(name).toList(); }
    // The arguments of every call of `name`, in call order.
    Q_INVOKABLE QVariantList allArgs(const QString& name) const { return m_history.value(name).toList(); }

    Q_INVOKABLE void fastExit();
    Q_INVOKABLE QString checkUpdates();
    Q_INVOKABLE void updateApp();

    Q_INVOKABLE void saveConfigDelay(const QVariant& cfg, bool set_env = false);
    Q_INVOKABLE void deleteItemsFromModel(QObject* model, const QVariantList& rows, bool stage = false);
    Q_INVOKABLE QString getUniqueValidationMessage(const QString& key);
    Q_INVOKABLE QObject* getExportTable(const QString& model_name);
    Q_INVOKABLE bool isCtrlPressed();
    Q_INVOKABLE QVariantList suggestPn(const QString& prefix);
    Q_INVOKABLE void setTransItemsTableByPk(QObject* table, int index, const QString& pk, bool ctrl);
    Q_INVOKABLE void setTransItemsTableNQ(QObject* table, int index, const QString& pn);
    Q_INVOKABLE void intakeOpened(QObject* host, QObject* shown);
    Q_PROPERTY(QString intakeStatus MEMBER m_intakeStatus NOTIFY intakeStatusChanged)
    Q_INVOKABLE void parseWorkFlow(QObject* document, const QString& html, const QString& file,
                                   const QString& host, bool remove_items = true);
    Q_INVOKABLE void morvaneAddTransAsTask(QObject* view, bool flag);
    Q_INVOKABLE void morvaneAddTask(const QString& pn);
    Q_INVOKABLE void morvane_api_health();
    // The engine address of the back end's own client.
    Q_INVOKABLE QString morvaneBaseUrl() const { return QStringLiteral("http://127.0.0.1:7777"); }
    // Recorded only: the test answers with report("makeHttpRequest", [requestID, reply]).
    Q_INVOKABLE void makeHttpRequest(const QString& request_id, const QString& method, const QString& url,
                                     const QString& data, bool feedback);
    bool morvaneHealth() const { return m_morvaneHealth; }
    void setMorvaneHealth(bool value) {
        m_morvaneHealth = value;
        emit morvaneStatusSignal();
    }
    Q_INVOKABLE void emitMorvaneStatus() { emit morvaneStatusSignal(); }
    Q_INVOKABLE void emitRfqEmailSent(const QString& pn, const QString& email, const QString& error) {
        emit rfqEmailSent(pn, email, error);
    }

    // Document views: the object the test put under the member's name in `answers`.
    Q_INVOKABLE QObject* newTrans(const QString& label);
    Q_INVOKABLE QObject* editSelectedTrans();
    Q_INVOKABLE QObject* replyToTempSelectedTrans();
    Q_INVOKABLE void replyToTrans(const QString& reply_type, QObject* trans, bool only_copy = false);
    Q_INVOKABLE bool setFromClipboard(QObject* trans, bool remove_items = true);
    Q_INVOKABLE bool setFromPdf(const QString& pdf_dir, QObject* trans, bool remove_items);
    Q_INVOKABLE QString sendReplyEmail(QObject* trans, const QString& template_key, int mod = -1);
    // The history window: selecting a row records the table and row; the selected document is the
    // object the test put under "selectedTrans" in `answers` (nothing without one).
    Q_INVOKABLE void setSelectedTrans(QObject* table, int row_index);
    Q_INVOKABLE void viewSelectedTrans();
    Q_INVOKABLE void replyToSelectedTrans(const QString& reply_type);
    // The customer window: new records are the objects the test put under the member's name;
    // choosing a contact's company records the row.
    Q_INVOKABLE QObject* createNewCompany();
    Q_INVOKABLE QObject* createNewContact();
    Q_INVOKABLE void selectContactCompany(const QModelIndex& company_index, QObject* contact_object);
    // The export window: each layout records its arguments and answers the pair the test put
    // under its name ([true, 0] without one).
    Q_INVOKABLE QVariantList exportTransTable(const QString& kind, bool user_headers,
                                              const QVariantList& rows, const QString& output);
    Q_INVOKABLE QVariantList exportPoStatusTable(const QString& kind, bool user_headers,
                                                 const QVariantList& rows, const QString& output);
    Q_INVOKABLE QVariantList exportStatementOfAccountTable(const QString& kind, bool user_headers,
                                                           const QVariantList& rows, const QString& output);
    Q_INVOKABLE QVariantList exportItemsAvailabilityTable(const QString& kind, bool user_headers,
                                                          const QVariantList& rows, const QString& output);
    Q_INVOKABLE QVariantList exportUnquotableItems(const QString& kind, bool user_headers,
                                                   const QVariantList& rows, const QString& output);
    Q_INVOKABLE QVariantList getQuotableItemsIndices();
    // The inventory window: new records, the part number's lists and the mail answer are what
    // the test put under the member's name (the mail: empty, sent, without one).
    Q_INVOKABLE QObject* createNewInventoryItem();
    Q_INVOKABLE QObject* createNewBatch();
    Q_INVOKABLE QObject* createNewItemDocument(QObject* item);
    Q_INVOKABLE QObject* getAVItemInventoryList(const QString& pn);
    Q_INVOKABLE QObject* getAVItemTransList(const QString& pn, const QString& trans_label);
    Q_INVOKABLE void osReadBinary(QObject* object, const QString& key, const QString& name_key);
    Q_INVOKABLE QString sendRfqEmail(const QString& pn, const QString& email, const QString& qty,
                                     const QString& desc);
    // The import window: loads and saves are recorded; the test reports their outcome with
    // report(), as the back end's `finished` does.
    Q_INVOKABLE QString loadExcelAsJson(const QString& file);
    Q_INVOKABLE void validateAndSaveLoadedExcelTransToTable(const QVariantList& headers,
                                                            const QString& av_item_type,
                                                            QObject* default_contact);
    Q_INVOKABLE void validateAndSaveLoadedExcelInventoryItemsToTable(const QVariantList& headers,
                                                                     const QVariant& defaults);
    Q_INVOKABLE QObject* createNewTransForImporting();
    Q_INVOKABLE void report(const QString& function_name, const QVariant& output) {
        emit finished(function_name, output);
    }
    // The settings window: each save records the document and answers the text the test put
    // under "saveConfig" (empty: stored).
    Q_INVOKABLE QString saveConfig(const QVariant& cfg);
    Q_INVOKABLE QString uriToPath(const QString& uri) { return QUrl(uri).toLocalFile(); }
    Q_INVOKABLE QVariant getAVItemInfoList(const QVariant& pn, bool with_po = false,
                                           bool force_rerun = false);

signals:
    void callsChanged();
    void selectedTransChanged();
    void finished(const QString& function_name, const QVariant& output);
    void morvaneStatusSignal();
    void intakeStatusChanged();
    // Emitted by a test (emitRfqEmailSent) as the mail program's outcome of an RFQ mail.
    void rfqEmailSent(const QString& pn, const QString& email, const QString& error);

private:
    QVariant answer(const QString& name, const QVariant& fallback) const {
        return m_answers.contains(name) ? m_answers.value(name) : fallback;
    }
    QObject* answered(const QString& name, const QVariantList& args = {}) {
        record(name, args);
        return answer(name, QVariant()).value<QObject*>();
    }
    void record(const QString& name, const QVariantList& args = {});
    QVariantList exported(const QString& name, const QString& kind, bool user_headers,
                          const QVariantList& rows, const QString& output);
    QStringList m_calls;
    QVariantMap m_args;
    QVariantMap m_history;
    bool m_morvaneHealth = false;
    QVariant m_botStates = QVariantMap();
    QVariantMap m_answers;
    QString m_latest = QStringLiteral("-1");
    QString m_intakeStatus;
    bool m_ctrlPressed = false;
    QObject* m_selectedTrans = nullptr;
};
