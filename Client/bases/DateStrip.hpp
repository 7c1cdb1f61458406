// The date strip of a query screen: the fast-date box ("今天", "本月", ...) and the two dates it fills,
// each date after its caption. A screen adds its own controls after them (Row()).
#pragma once

#include <QWidget>

#include <vector>

class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;

namespace kv::baseforms {

struct TkvDateStripLayout {
    QString objectName{};          // the strip's
    std::vector<QString> fastDates{};  // the items of the fast-date box, in order
    QString fastCaption{};         // a caption before the box (object name "lblFastDate"); empty: none
    QString fromCaption{}, toCaption{};  // before the begin and the end date ("lbFrom", "lbTo")
    bool colouredCaptions = false; // white on green (the fast date) and navy (the dates), else plain
    int fastMinWidth = 0;
    int dateWidth = 0;             // the width the dates are given (a small screen narrows them from it); 0: their own
    int dateMinWidth = 0, dateMaxWidth = 160;
    bool keepDateWidth = false;    // the whole date on a small screen too (kKeepWidth)
};

class TkvDateStrip : public QWidget {
public:
    explicit TkvDateStrip(const TkvDateStripLayout& layout, QWidget* parent = nullptr);

    QComboBox* FastDate() const { return fastDate_; }
    QDateEdit* BeginDate() const { return beginDate_; }
    QDateEdit* EndDate() const { return endDate_; }
    QLabel* FastCaption() const { return fastCaption_; }  // null without one
    QLabel* FromCaption() const { return fromCaption_; }
    QLabel* ToCaption() const { return toCaption_; }
    QHBoxLayout* Row() const { return row_; }

private:
    QHBoxLayout* row_;
    QLabel* fastCaption_ = nullptr;
    QComboBox* fastDate_;
    QLabel* fromCaption_;
    QDateEdit* beginDate_;
    QLabel* toCaption_;
    QDateEdit* endDate_;
};

} // namespace kv::baseforms
