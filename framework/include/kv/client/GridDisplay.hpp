// How the dataset grids of the client show a value and size their columns, the same in every
// grid: an amount in a read-only list reads as it does in the bill that holds it ("537.60"), a
// bill code or a date and time shows whole when the grid first shows.
#pragma once

#include "zembra/data/dataset.hpp"

#include <QString>

#include <string_view>

class QFontMetrics;
class QTableView;
class QWidget;

namespace kv::client {

// The kinds of number the client configuration has a display format for.
enum class TkvNumberKind { Other, Money, Price, Qty };

// The kind of number a field holds, by its name (any case), as the bill lines group them: names
// ending in "Price" (CostPrice2, TaxPrice) are prices, in "Qty" (HelpQty3) quantities, in "Money"
// (TotalMoney1) or "Sum" (DetailSum), and Tax, Debit and Credit, amounts.
TkvNumberKind NumberKindOf(std::string_view field);

// The client configuration's display format of that kind of number (MoneyFormat, PriceFormat,
// QtyFormat; before a framework runs their defaults); empty for other numbers.
QString DisplayFormatOf(TkvNumberKind kind);

// A value as every grid shows it: amounts, prices and quantities in their display formats, other
// numbers as they are (no trailing zeros of an exact decimal), a date and time to the second,
// NULL as nothing.
QString DisplayText(const zembra::data::Value& v, TkvNumberKind kind);

// Sizes the grid's columns to what they show whenever the grid is shown and, shown, whenever its
// rows change: a column still at the header's default width takes the width of its header text
// and of the text of its first rows, at most about forty digits' width unless the header is wider;
// in a grid the clerk types into, never narrower than that default. A column that a screen or the
// clerk's saved layout sized keeps its width. Call once per grid; the model may be set later.
void FitColumnsToContent(QTableView* view);

// The width that column takes by that rule now: its header text and the text of its first rows,
// at most about forty digits' width unless the header is wider.
int ContentWidth(QTableView* view, int column);

// The width the text of the column's first rows takes, with a digit's room beside it, at most about
// forty digits' width; 0 without rows. Its caption is not measured.
int RowsWidth(QTableView* view, int column);

// The width of a whole bill number in that font ("SPQCRKD-20261216-00000": the longest prefix, the
// day and a number of five digits), for the edits and columns that show one before it is known.
int BillNumberWidth(const QFontMetrics& metrics);

// Writes what the clerk typed into every open cell editor under `root` (a grid, a form) to its model
// and closes the editor, as leaving the cell would. Commands run it first, so that a save sends the
// value just picked and the close question sees it; teardown runs it while the model is alive.
// Returns whether an editor was open.
bool CommitOpenEditors(QWidget* root);

// Whether a cell editor is open under `root`.
bool HasOpenEditor(const QWidget* root);

} // namespace kv::client
