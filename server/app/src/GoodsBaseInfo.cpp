/*
 * Copies the current row of a dataset into a GoodsBaseInfo structure. A small row wrapper looks
 * columns up by name and turns a missing or null one into an empty string, zero or a default date,
 * so one reader serves queries that select different columns. The caller names the columns that
 * vary between queries; the others are read under fixed names.
 */
#include "kv/app/GoodsBaseInfo.hpp"

#include "kv/app/ValueConversion.hpp"

namespace kv::app {

namespace {

// One row's columns, each read only where the dataset carries it and it is not null.
class GoodsRow {
public:
    explicit GoodsRow(const zembra::data::Dataset& d) : d_(d) {}

    // A negative field index means that the dataset lacks the column. That case and a null value
    // both give nullptr, so callers cannot tell them apart.
    const zembra::data::Value* operator[](std::string_view column) const {
        const int i = d_.fieldIndex(column);
        if (i < 0) return nullptr;
        const auto& v = d_.value(static_cast<std::size_t>(i));
        return v.isNull() ? nullptr : &v;
    }
    std::string Text(std::string_view c) const { auto v = (*this)[c]; return v ? v->asString() : std::string(); }
    std::int64_t Int(std::string_view c) const { auto v = (*this)[c]; return v ? v->asInt64() : 0; }
    double Number(std::string_view c) const { auto v = (*this)[c]; return v ? v->asDouble() : 0.0; }
    zembra::remoting::DateTime When(std::string_view c) const {
        auto v = (*this)[c];
        return v ? ToDateTime(v->asTimestamp()) : zembra::remoting::DateTime();
    }

private:
    // Held by reference, so the dataset must outlive the wrapper.
    const zembra::data::Dataset& d_;
};

} // namespace

::kvLibrary::GoodsBaseInfo ReadGoodsBaseInfo(const zembra::data::Dataset& d, const GoodsBaseInfoColumns& columns) {
    const GoodsRow row(d);
    ::kvLibrary::GoodsBaseInfo g;
    g.id = row.Int(columns.id);
    g.code = row.Text(columns.code);
    g.name = row.Text(columns.name);
    g.unitname = row.Text(columns.unit);
    g.MinPrice = row.Number(columns.minPrice);
    g.createtime = row.When(columns.createTime);
    g.modifytime = row.When(columns.modifyTime);
    g.ExpProperty1 = row.Text(columns.properties[0]);
    g.ExpProperty2 = row.Text(columns.properties[1]);
    g.ExpProperty3 = row.Text(columns.properties[2]);
    g.ExpProperty4 = row.Text(columns.properties[3]);
    g.barcode = row.Text("BARCODE");
    g.BaseGoodsId = row.Int("BASEGOODSID");
    g.GoodsClassId = row.Int("GOODSCLASS_ID");
    g.Special = row.Text("SPECIAL");
    // Just the value 1 sets the flag; a missing column, a null or another number gives false.
    g.SequenceManage = row.Int("SEQUENCEMANAGE") == 1;
    g.HelpUnit = row.Text("HELPUNIT");
    g.HelpRate = row.Number("HELPRATE");
    g.CostEcc = static_cast<std::int32_t>(row.Int("COSTECC"));
    g.Remark = row.Text("REMARK");
    g.Area = row.Text("AREA");
    return g;
}

} // namespace kv::app
