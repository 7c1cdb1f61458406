// "基本信息扩展属性": the names of the four free properties of goods, partners, employees,
// storehouses and logistics companies, one page per kind (BASEINFOEXPPROPERTIES, one row per kind).
#pragma once

#include "kv/client/DataTable.hpp"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <array>
#include <vector>

namespace kv::baseinfo {

class TfmBaseInfoExpProperties : public QDialog {
    Q_OBJECT
public:
    explicit TfmBaseInfoExpProperties(QWidget* parent = nullptr);

    QTabWidget* pgExpProperties;
    QPushButton *btnOk, *btnCancel;
    // The four edits of a page (kind).
    QLineEdit* Edit(int page, int index) const { return edits_.at(static_cast<std::size_t>(page))[static_cast<std::size_t>(index)]; }
    kv::client::TkvDataTable& Table() { return table_; }

    // Every name of the active page filled; else "属性不能设为空值!" and the empty edit takes the focus.
    bool ValidateExpPropertyNames();
    // Validates, applies, tells the other clients and reloads the cached names, then closes.
    void actOkExecute();

private:
    void ShowPage(int page);
    void WriteName(int page, int index, const QString& text);
    kv::client::TkvDataTable table_;
    std::vector<std::array<QLineEdit*, 4>> edits_;
    int current_ = 0;
    bool showing_ = false;
};

} // namespace kv::baseinfo
