// The bill form: one bill at a time on the bill engine. The header shows the declaration's fields in
// its groups above the line grid, with the status label over them, each field's editor by its kind
// from one table (HeaderEditorRows); the commands, their keys and when each is enabled are one table
// (CommandRows, BillFormCommands.cpp); the line grid edits through the engine, so every change runs
// the bill's arithmetic. A goods line is entered by typing a code, a name, pinyin
// initials or a bar code (a scanner types it and Enter) into the code cell of the last, empty row.
#pragma once

#include "BillLineGrid.hpp"
#include "BillLinesModel.hpp"
#include "fuActionForm.hpp"

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/BillHandler.hpp"
#include "kv/client/DataTable.hpp"
#include "kv/client/GoodsSelector.hpp"

#include "zembra/report/template.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTableView>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kv::client {
class TkvPrinter;
enum class TkvSmsKind;
}

namespace kv::billactions {

struct TkvSequenceItem;
class TkvBillFormPart;

class TfmBillWithGoodsActionForm : public kv::baseforms::TkvActionForm {
    Q_OBJECT
public:
    TfmBillWithGoodsActionForm(kv::client::TkvActionHandler* action, const kv::client::TkvBillDeclaration& declaration,
                               std::unique_ptr<kv::client::TkvBillActionHandler> engine);
    ~TfmBillWithGoodsActionForm() override;

    kv::client::TkvBillActionHandler& Engine() { return *engine_; }
    TkvBillGrid* GetDetailGrid() const { return grid_; }
    QTableView* GetExportGrid() override { return grid_; }
    QWidget* GetFirstFocusControl() override;
    TkvBillLinesModel* Lines() const { return lines_; }
    QLabel* StatusLabel() const { return status_; }
    QLabel* OrderStatusLabel() const { return orderStatus_; }
    QLabel* Footer() const { return footer_; }
    // The header editor of a field (a TdgBaseInfoEdit, QLineEdit, QDateEdit), or nullptr.
    QWidget* HeaderEditor(const QString& field) const;

    // One command of the form: its action, key, what it runs and when it is enabled.
    struct Command {
        const char* Name;
        QString Caption;
        QKeySequence Key;
        std::function<void()> Run;
        std::function<bool()> Enabled;
        bool Hidden = false;  // waits for a screen or layer that is not built
        QAction* Action = nullptr;
        std::function<bool()> Visible = {};  // shown only while this holds (none: always)
    };
    const std::vector<Command>& Commands() const { return commands_; }
    QAction* CommandAction(const char* name) const;
    // Runs a command as its button does (disabled: nothing).
    void Run(const char* name);
    void UpdateActions() override;
    // The header's height above the line grid (the splitter between them).
    int HeaderHeight() const;
    void SetHeaderHeight(int height);
    // Asks to save a changed bill; false keeps the screen open.
    bool CanClose();
    // Opens a stored bill (the bill search, another screen).
    void OpenBill(std::int64_t billId);
    // A price taken back from a price history for the line of that id, given in `unit`: the line's
    // price for its own unit. False (the reason shown) when the line is gone or may not change.
    bool TakeHistoryPrice(std::int64_t lineId, double price, const QString& unit);
    // The configuration's display formats changed: the engine rounds by them from now on and the
    // header, lines and sums show in them.
    void RefreshFormats();
    // The editors of a line grid's columns: the unit, the batch, the goods code (`pick`: the goods
    // selector of a code cell) and a column's edit style; hidden columns hidden.
    void InstallEditors(TkvBillGrid* grid, TkvBillLinesModel* lines, std::function<void(int row, const QString& text)> pick);
    // What the bill's family adds to the form (none for most bills).
    TkvBillFormPart* Part() const { return part_.get(); }
    // A further grid of the bill's lines (a bill shown in two grids) with its footer: the line
    // commands (add, delete, serial numbers, price sources, the pop-up menu) work in the grid the
    // clerk was in last, and each footer counts and sums the lines of its grid. "删除明细" there
    // deletes the current line, or every line chosen in it where `deletesChosen` says so.
    void AddLineGrid(TkvBillGrid* grid, TkvBillLinesModel* lines, QLabel* footer, bool deletesChosen);
    // The bill printer of this screen over the open bill's print data, its lines in the bill
    // type's print order.
    kv::client::TkvPrinter& BillPrinter();

protected:
    void InitToolBar() override;
    void InitOnShow() override;
    // Backspace in the due-date edit empties the due date.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A row of the commands table (CommandRows), of which the form makes one command each: its
    // caption (none: the declaration's call-bill caption) and key in portable text ("Ctrl+N"); what
    // it runs and when it is enabled; whether the bill type or the modules bring none of it
    // (Hidden), when it shows (Visible, none: always) and whether the form has it at all (Made,
    // none: always).
    struct CommandRow {
        const char* Name = nullptr;
        const char* Caption = nullptr;
        const char* Key = nullptr;
        void (*Run)(TfmBillWithGoodsActionForm& form) = nullptr;
        bool (*Enabled)(TfmBillWithGoodsActionForm& form) = nullptr;
        bool (*Hidden)(TfmBillWithGoodsActionForm& form) = nullptr;
        bool (*Visible)(TfmBillWithGoodsActionForm& form) = nullptr;
        bool (*Made)(TfmBillWithGoodsActionForm& form) = nullptr;
    };
    static const std::vector<CommandRow>& CommandRows();
    // A row of the header's editors table (HeaderEditorRows): the editor of a field of that kind.
    struct HeaderEditorRow {
        kv::client::TkvBillFieldKind Kind;
        QWidget* (*Make)(TfmBillWithGoodsActionForm& form, const kv::client::TkvBillHeaderField& field, QWidget* host);
    };
    static const std::vector<HeaderEditorRow>& HeaderEditorRows();
    void BuildCommands();
    void AddLineReportCommands();
    // The steps of the commands: a new bill, the previous or next one, the save (a new bill after it
    // where the shop wants that), a step asked first, the bill read again, its settlements, an order's
    // execution, a quotation called in, the defaults dropped, a message sent.
    void NewBill();
    void StepBill(bool next);
    // The newest bill of the type the user may open, read as "上一单" from past the last; none: the
    // screen stays empty.
    void ShowNewestBill();
    void SaveBill();
    void RunAsked(const QString& question, const std::function<void()>& step);
    void RefreshBill();
    void ShowSettlements();
    void ShowOrderExecution();
    void CallQuotation();
    void DiscardDefaultItems();
    void SendSms(const char* field, kv::client::TkvSmsKind kind);
    bool MaySendSms(const char* field, kv::client::TkvSmsKind kind) const;
    // The bill may change; it is posted or reversed; it may print; a bill may be called into it.
    bool Draft() const { return engine_->Editable() && engine_->CanModifyBill(); }
    bool Posted() const { return engine_->Status() == 1 || engine_->Status() == 2; }
    bool Printable() const { return engine_->BillId() > 0 && !engine_->IsNew() && engine_->State() != kv::client::TkvBillState::Discarded; }
    bool MayCallBill() const { return (HasPermit(kv::client::ptNew) || HasPermit(kv::client::ptModify)) && Draft() && engine_->Status() == 0; }
    // The header's partner, operator or bill maker (0: none).
    std::int64_t HeaderId(const char* field) const;
    // Whether the header shows the field's editor.
    bool HeaderShown(const char* field) const;
    void SaveDefaultItems();
    void ShowStockMovements();
    // Whether the current bill's prices may change now (a price taken back from a history).
    bool MayTakePrice() const;
    void BuildHeader(QWidget* host);
    // The header's height and the splitter's place, kept per bill screen with its column layout
    // (Config/LayoutConfig/<form>.ini: "GroupBoxHeight", "SplitterTop").
    void SaveBillLayout() const;
    void LoadBillLayout();
    // The allowance typed: within 0 and the lines' total, else refused and the old one kept.
    bool AllowanceInRange(const zembra::data::Value& value);
    void ShowBill();
    void ShowHeaderValue(const kv::client::TkvBillHeaderField& f);
    void ShowMaterialFlowTick();
    void HeaderEdited(const char* field, const zembra::data::Value& value);
    // A header edit's text when the clerk leaves it: a text as it is, a figure read (a rate left
    // empty is 100, another figure 0), else refused.
    void HeaderTyped(const char* field, kv::client::TkvBillFieldKind kind, const QString& text);
    void SetHopeDateFromPartner();
    // Runs a step of the bill: a refusal shown (its field focused), the bill shown again; with
    // `busy` under the wait cursor.
    void Guard(const std::function<void()>& work, bool busy = true);
    // "调单" / "调用报价单": the engine calls in a bill of the first type; the due date follows the
    // partner it brought when `fillDueDate`.
    void CallBill(const QStringList& billTypes, bool fillDueDate);
    void ShowFailure(const kv::client::TkvBillError& e);
    void AddLine();
    void DeleteLine();
    int CurrentLine() const;
    struct LineGrid {
        TkvBillGrid* Grid;
        TkvBillLinesModel* Lines;
        QLabel* Footer;
        bool DeletesChosen = false;  // "删除明细" takes every line chosen in it
    };
    const LineGrid& Working() const { return lineGrids_.at(working_); }
    // The bill's lines "删除明细" takes from the working grid, the last first (none: no line).
    std::vector<int> LinesToDelete() const;
    // The grid that shows a bill's line (the first grid when none filters it in).
    const LineGrid& GridOf(int line) const;
    // The count of the grid's lines and the sums of the columns that have one.
    QString FooterText(const TkvBillLinesModel& lines);
    void AddLinePopup(TkvBillGrid* grid);
    // The goods selector for a line's code cell; the chosen goods fill the line on.
    void PickGoods(int row, const QString& text);
    // After goods were entered from a row: with "商品录入后立即跳行" the code cell of the new line
    // takes the focus, else the next cell of the row.
    void GoodsEntered(int row);
    void MoveOnAfterGoods(TkvBillGrid* grid, TkvBillLinesModel* lines, int row);
    // Serial numbers typed or scanned into the lines (coming in, going out, or each line by its direction).
    bool TypesSerials() const { return decl_.Options.SequenceMode >= 1 && decl_.Options.SequenceMode <= 3; }
    // The numbers of the grid worked in go out, found in stock: a bill of goods going out, or the
    // outgoing grid of one that moves both ways.
    bool SerialsGoOut() const {
        return decl_.Options.SequenceMode == 2 || (decl_.Options.SequenceMode == 3 && Working().Lines->NewLineInOut == -1);
    }
    void SequenceFastInput();
    void AddSequences(const std::vector<TkvSequenceItem>& items);
    void ShowSerials();
    void ShowStock();
    // "成本价" (F8): the current line's goods' cost price in its unit and storehouse.
    void ShowCostPrice();
    // The stock window on the current line's goods; `reload` reads it again for the same goods.
    void FollowStock(bool reload = false);
    void SearchBill();
    void EditBatch();
    // "导出单据" into an exchange file; "导入单据" from one, or for the sale from a sheet of orders.
    void ExportBill();
    void ImportBill();
    // The sale line's price or discount picker, for a double-click on that cell.
    bool ShowSaleSourcesOf(const LineGrid& on, const QModelIndex& cell);

    kv::client::TkvBillDeclaration decl_;
    std::unique_ptr<kv::client::TkvBillActionHandler> engine_;
    std::vector<Command> commands_;
    std::map<QString, QWidget*> header_;
    std::map<QString, QLabel*> headerLabels_;
    QLabel* title_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* orderStatus_ = nullptr;  // an order's "（未完成）", "（已完成）", "（已强行完成）"
    TkvBillGrid* grid_ = nullptr;
    TkvBillLinesModel* lines_ = nullptr;
    QSplitter* splitter_ = nullptr;
    bool layoutLoaded_ = false;
    QLabel* footer_ = nullptr;
    std::vector<LineGrid> lineGrids_;  // the form's own grid first
    std::size_t working_ = 0;          // the line grid the clerk was in last
    QComboBox* paymentType_ = nullptr;
    // "物流代收": the logistics company and amount take typing only while it is ticked; it follows
    // the bill shown (ticked when the bill has logistics) until the clerk ticks it himself
    QCheckBox* materialFlow_ = nullptr;
    std::int64_t materialFlowBill_ = -1;
    bool showing_ = false;
    bool refreshQueued_ = false;
    int shownLines_ = 0;
    std::unique_ptr<TkvBillFormPart> part_;  // destroyed first: it holds on to the grid and the engine
};

// What a family of bills adds to the form behind a few hooks (the stock take's views); the form
// holds one when the declaration's options ask for it (MakeBillFormPart).
class TkvBillFormPart {
public:
    virtual ~TkvBillFormPart() = default;
    // Its commands, added to the form's (it may change the form's own) before their actions are made.
    virtual void AddCommands(std::vector<TfmBillWithGoodsActionForm::Command>& commands) = 0;
    // Its toolbar buttons, in place of the call-bill buttons, and its lines of the grid's pop-up menu.
    virtual void AddButtons() = 0;
    // Goods were entered from that grid row; true when the part has put the cursor itself.
    virtual bool GoodsEntered(int /*row*/) { return false; }
    // The bill was shown again (another bill, a change).
    virtual void BillShown() {}
    // Before a print of the bill: its printed lines (the print table "单据明细", loaded, in order,
    // unfiltered), where the part may work out figures and leave out what its view does not show.
    virtual void PrintLines(kv::client::TkvDataTable& /*lines*/) {}
    // The template the bill prints with while no style is stored; empty: the bill form's.
    virtual std::function<zembra::report::ReportTemplate()> PrintTemplate() { return {}; }
};
std::unique_ptr<TkvBillFormPart> MakeBillFormPart(TfmBillWithGoodsActionForm& form, const kv::client::TkvBillDeclaration& declaration);

// The status label's text and colour of a bill status (0 draft, 1 posted, 2 reversed, 3 discarded, 4 held).
struct TkvBillStatusLook {
    QString Text;
    QString Colour;
};
TkvBillStatusLook BillStatusLook(int status);

} // namespace kv::billactions
