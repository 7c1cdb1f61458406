// How the client's grids and edits look, as the clerk sets it in "界面设置" (client configuration):
// grid rows in the odd and even row colours, the selected row's colour, the row height and the line
// numbers, and the colour of the edit that holds the input focus. The client's application installs
// the look once; from then on every grid takes it when it is first shown and every edit while it
// holds the focus, and ApplyUILook() gives it anew to everything open after the configuration
// changed.
//
// Grids are the tables and tree lists that show a column header; a headerless table (a card of
// figures, a search list) and Qt's own lists (calendar, file dialog, combo box popups) keep theirs.
// A grid whose screen hid its row header keeps it hidden; "显示行号" shows or hides the others.
#pragma once

#include <QColor>

class QAbstractItemView;
class QTableView;
class QWidget;

namespace kv::client {

class TkvClientConfig;

// A configuration colour: 24 bits with red in the low byte.
QColor ColourOf(int bgr);
int BgrOf(const QColor& colour);

// The height of the view's rows: the configured height, never less than its font needs.
int GridRowHeight(const QAbstractItemView* view, int configured);

// Gives one grid the configuration's look (nothing when the view is not a grid, see above).
void ApplyGridLook(QAbstractItemView* view, const TkvClientConfig& config);

// Every open grid, and the edit that holds the focus, take the running configuration's look.
void ApplyUILook();

// A table whose row header carries captions of its own (the colours of a size/colour matrix): the
// line-number switch leaves it alone.
void KeepRowCaptions(QTableView* view);

// Installs the application-wide filter that gives the look to every grid when it is first shown and
// to every edit while it holds the focus. Once; later calls do nothing.
void InstallUILook();

} // namespace kv::client
