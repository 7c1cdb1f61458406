// The expressions inside a template's texts: "[单据明细.QTY * 单据明细.PRICE]", "[Sum(单据明细.TOTALMONEY)]",
// "[MoneyToChinese(Sum(单据明细.TOTALMONEY))]", "[Page]". Compiled once per template, evaluated per band.
#pragma once

#include "zembra/report/data.hpp"
#include "zembra/report/limits.hpp"
#include "zembra/report/template.hpp"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace zembra::report {

// What a report has computed: each aggregate's value, kept once computed (so an aggregate inside
// an aggregate, or in a band printed for every row, walks its rows once), and the steps of the pass
// under way (a page, a reading, one evaluation), stopped with printWorkFault past the budget.
struct EvalWork {
    std::int64_t budget = kMaxWork;
    std::int64_t steps = 0;
    // `n` steps more: past the budget the pass stops (printWorkFault)
    void add(std::int64_t n) {
        steps += n;
        if (steps > budget) throw TemplateError(printWorkFault(budget));
    }
    // by the aggregate's node, its dataset and rows [first, last), and the page and page count
    // where its argument names them
    std::map<std::tuple<const void*, const ReportData*, int, int, int, int>, QVariant> aggregates;
};

// Where an expression is evaluated: the current row of the band's dataset, the rows its
// aggregates walk, the page.
struct EvalContext {
    const ReportSources* sources = nullptr;
    const ReportData* dataset = nullptr;   // the band's dataset (the detail's), may be none
    int row = -1;                          // its current row
    int first = 0, last = -1;              // aggregates over the band's dataset walk [first, last); last -1: every row
    int page = 0, pageCount = 0;           // 1-based
    QDateTime now;
    EvalWork* work = nullptr;              // what the report has computed; none: nothing kept or counted

    // `n` steps of work done outside an expression (formatting, printing a text)
    void charge(std::int64_t n) const {
        if (work) work->add(n);
    }
};

class Expression {
public:
    struct Node;
    explicit Expression(const QString& text);   // throws TemplateError
    ~Expression();
    Expression(Expression&&) noexcept;
    QVariant evaluate(const EvalContext& context) const;

private:
    std::shared_ptr<const Node> root_;
};

// A text with [expression] parts ("[[" is a bracket of its own).
class TextTemplate {
public:
    explicit TextTemplate(const QString& text);
    // The whole text is one expression: its value is the cell's value in a tabular reading.
    bool isSingleExpression() const { return parts_.size() == 1 && parts_.front().expression; }
    QVariant value(const EvalContext& context) const;   // the single expression's value
    // The text as printed; a value written through a format counts the format's and the text's
    // characters as steps (limits.hpp).
    QString text(const EvalContext& context, const QString& format) const;
    bool empty() const { return parts_.empty(); }

private:
    struct Part {
        QString literal;
        std::shared_ptr<Expression> expression;
    };
    std::vector<Part> parts_;
};

bool isNumber(const QVariant& value);

// A value as a report prints it: numbers and dates through the format when one is given.
QString formatValue(const QVariant& value, const QString& format);

} // namespace zembra::report
