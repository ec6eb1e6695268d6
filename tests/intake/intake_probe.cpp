// intake_probe --host google|proton|partsbaseBasket page.html [frame.html] [--kind rfq] [--pdf file]
// Reads saved mail pages as the intake does and prints subject, sender, the line source (pdf,
// table or text) and the recognised lines as JSON; a page that cannot be read prints the user's
// error text and ends with status 1. For trying the readers on pages of one's own.
#include "gui/backend/intake/ItemExtraction.h"
#include "gui/backend/intake/MailReaders.h"
#include "gui/parse/Parse.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <iostream>

namespace intake = gui::backend::intake;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString host, kind = QStringLiteral("rfq"), pdf;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--host") && i + 1 < args.size())
            host = args[++i];
        else if (args[i] == QLatin1String("--kind") && i + 1 < args.size())
            kind = args[++i];
        else if (args[i] == QLatin1String("--pdf") && i + 1 < args.size())
            pdf = args[++i];
        else
            files << args[i];
    }
    if (host.isEmpty() || files.isEmpty()) {
        std::cerr << "usage: intake_probe --host google|proton|partsbaseBasket page.html [frame.html] "
                     "[--kind rfq] [--pdf file]\n";
        return 2;
    }
    // The Proton reader's trace file goes to a folder of its own.
    QTemporaryDir work;
    const QString here = QDir::currentPath();
    try {
        intake::Pages pages;
        for (const QString& f : files) {
            QFile in(f);
            if (!in.open(QIODevice::ReadOnly))
                throw std::runtime_error(("Cannot open " + f + ": " + in.errorString()).toStdString());
            pages.push_back(vx::html::Document::parse(in.readAll()));
        }
        QDir::setCurrent(work.path());
        const intake::MailPage m =
            host == QLatin1String("google")   ? intake::google_parser(pages)
            : host == QLatin1String("proton") ? intake::proton_parser(pages, {})
            : host == QLatin1String("partsbaseBasket")
                ? intake::web_parser(pages)
                : throw intake::ReaderError(("No page reader for the host " + host).toStdString());
        QDir::setCurrent(here);
        std::vector<parse::ParsedLine> lines;
        QString source;
        if (!pdf.isEmpty()) {
            source = QStringLiteral("pdf");
            lines = parse::text_lines(parse::pdf_text(pdf));
        } else if (const auto table = intake::find_av_items_table(m.body)) {
            source = QStringLiteral("table");
            lines = parse::table_lines(parse::Table{parse::table_rows(*table, intake::item_cell_text)});
        } else {
            source = QStringLiteral("text");
            lines = parse::text_lines(intake::list_text(m.body));
        }
        nlohmann::ordered_json out;
        out["kind"] = kind.toStdString();
        out["subject"] = m.subject.toStdString();
        out["sender"] = m.sender ? nlohmann::ordered_json(m.sender->toStdString()) : nlohmann::ordered_json();
        out["line_source"] = source.toStdString();
        out["lines"] = nlohmann::ordered_json::array();
        for (const auto& l : lines)
            out["lines"].push_back(
                {{"pn", l.pn.toStdString()}, {"qty", l.qty.toStdString()}, {"desc", l.desc.toStdString()}});
        std::cout << out.dump(2) << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "Cannot read email due to error in parsing email. Try browsing an email: " << e.what()
                  << std::endl;
        return 1;
    }
}
