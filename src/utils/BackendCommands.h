#pragma once
// BackendCommands: the back end's command hub. The back end creates it once (in the GUI thread,
// before the intake server starts) and keeps it for the life of the program. The intake server
// emits the first three signals; every emission reaches the receivers in the GUI thread, queued,
// in the order of emission.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace utils {

class BackendCommands : public QObject {
    Q_OBJECT
public:
    explicit BackendCommands(QObject* parent = nullptr);
    ~BackendCommands() override;

signals:
    // [html_body, download_file, host, trans]: a page to read into a new document of kind trans.
    void createNewRfq(const QVariantList& payload);
    // [html_body, download_file, host]: a page to read into a new group of inventory offers.
    void createNewInboundQuote(const QVariantList& payload);
    // The request to import the prices the bot engine has found.
    void importPricesFromVelmora();
    // A posted page was refused because the desktop holds as many unsaved pages from the browser
    // as it takes (IntakeGate); `text` says so. Once until a post is admitted again.
    void desktopBusy(const QString& text);
    void progressing(const QString& text);
    void finished(const QString& text, const QVariant& value);
};

} // namespace utils
