// The till's receipt: the bill's three print tables (GetRetailBillPrint) laid out by the report layer
// as a 58 or 80 mm roll, printed on the system's printer or written as ESC/POS to the receipt
// printer the settings name (a device file or a network printer). The layout is the stored print
// style of "零售单" when the shop made one, else config/posprint.rpt (posbackprint.rpt for a
// return) beside the program, else the roll made from the print tables.
#pragma once

#include "PosSettings.hpp"

#include "kv/client/Printing.hpp"

#include <QByteArray>

#include <memory>

class QWidget;

namespace kv::retail {

class TkvRetailPrinter {
public:
    TkvRetailPrinter(const TkvRetailConfig& config, bool returnMode);
    ~TkvRetailPrinter();

    // The folder of the layout files: config/ beside the program (tests point it elsewhere).
    static QString& LayoutFolder();
    // The print tables of the bill into the receipt's tables (empty with their fields for -1).
    void FetchPrintData(std::int64_t billId);
    // The made layout: the file when there is one, else the roll for the paper.
    zembra::report::ReportTemplate MadeLayout() const;
    // The laid-out receipt of the fetched bill.
    std::unique_ptr<zembra::report::Report> Prepare();
    // The fetched bill as ESC/POS for the roll's width.
    QByteArray EscPos();
    // Prints the bill's receipt where the settings say; false after the message on a failure.
    bool PrintBill(std::int64_t billId);
    void PreviewBill(std::int64_t billId, QWidget* parent);
    // "打印样式": the receipt's styles over the empty print tables.
    void DesignBill(QWidget* parent);
    kv::client::TkvPrinter& Printer() { return *printer_; }

private:
    void BindSources();
    const TkvRetailConfig& config_;
    bool returnMode_;
    std::unique_ptr<kv::client::TkvPrinter> printer_;
};

} // namespace kv::retail
