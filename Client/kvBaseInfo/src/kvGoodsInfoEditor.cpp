/*
 * Edits one goods record together with its units, prices, discounts, plans, codes, photo and style
 * matrix. Loading or creating a record fills a dataset for each part; edits then collect there
 * until StoreRecord sends the goods parts as one set of deltas and the photo in a call of its own.
 * The base unit exists twice, as the goods record and as the unit row with the same id, and much
 * of the code keeps these two equal. The price and discount grids are working copies for one unit
 * at a time, written back row by row.
 */
#include "kvGoodsInfoEditor.hpp"

#include "fuGoodsEdit.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/Deltas.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "kvLibrary.hpp"
#include "zembra/data/stream.hpp"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <set>

namespace kv::baseinfo {

using namespace kv::client;
namespace zd = zembra::data;

namespace {

std::int64_t IdOf(const zd::Dataset& ds, std::string_view field) {
    return ds.fieldIndex(field) < 0 || ds.isNull(field) ? -1 : ds.value(field).asInt64();
}

void Browse(zd::Dataset& ds) { PostPending(ds); }

// The fields of a unit row that belong to that unit alone: the goods record writes them into the
// base row only; every other field of the goods is the same in all its unit rows.
const std::set<QString>& PerUnitFields() {
    // Names are in upper case because IsGoodsWideField converts the field name before looking it
    // up.
    static const std::set<QString> fields{
        QStringLiteral("ID_"),    QStringLiteral("CD_"),      QStringLiteral("MD_"),          QStringLiteral("BASEGOODSID"),
        QStringLiteral("UNIT"),   QStringLiteral("RATE"),     QStringLiteral("CODE_"),        QStringLiteral("BARCODE"),
        QStringLiteral("SPECIAL"), QStringLiteral("ISDEFAULTUNIT"), QStringLiteral("P6"),      QStringLiteral("P7"),
        QStringLiteral("P8"),     QStringLiteral("P9"),       QStringLiteral("ALI_ID"),       QStringLiteral("POSINDEX"),
        QStringLiteral("ISBASEGOODS")};
    return fields;
}

std::filesystem::path UnitCacheFile() { return TkvClientConfig::DataFolder() / "Config" / "LocalCache" / "GoodsUnit.txt"; }

} // namespace

// --- the unit-name cache -------------------------------------------------------------------------

QStringList TkvGoodsUnitCache::Units() {
    // Keeps the order of the file and skips blank lines and repeats. A file that cannot be opened
    // counts as an empty cache, as before the first unit is added.
    QStringList units;
    QFile file(QString::fromStdString(UnitCacheFile().string()));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return units;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty() && !units.contains(line)) units << line;
    }
    return units;
}

// Rewrites the whole file, but only when the trimmed name is new. The comparison is
// case-sensitive, so "Box" and "box" are two units.
void TkvGoodsUnitCache::AddUnit(const QString& unit) {
    const QString name = unit.trimmed();
    if (name.isEmpty()) return;
    QStringList units = Units();
    if (units.contains(name)) return;
    units << name;
    std::error_code ec;
    std::filesystem::create_directories(UnitCacheFile().parent_path(), ec);
    // QSaveFile writes to a temporary file and replaces the old one in commit, so a broken write
    // does not leave a half-filled cache. A failure to create the folder shows up here as a failed
    // open.
    QSaveFile file(QString::fromStdString(UnitCacheFile().string()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return;
    file.write(units.join(QLatin1Char('\n')).toUtf8());
    file.commit();
}

// --- the editor -----------------------------------------------------------------------------------

TkvGoodsEditor::TkvGoodsEditor()
    : TkvBaseInfoEditor(kGoodsBaseInfoType, QStringLiteral("Goods"), kGoodsActionId),
      priceGrid_("mdsGoodsPrices", {{"NAME_", zd::FieldType::String, 100},
                                    {"PRICEID", zd::FieldType::BigInt},
                                    {"PRICE", zd::FieldType::Double},
                                    {"GOODSID", zd::FieldType::BigInt}}),
      // the discount list's id is a record id like the price list's, not a number with a fraction
      discGrid_("mdsGoodsDiscs", {{"NAME_", zd::FieldType::String, 100},
                                  {"DISCID", zd::FieldType::BigInt},
                                  {"DISCRATE", zd::FieldType::Double},
                                  {"GOODSID", zd::FieldType::BigInt}}) {
    // The matrix is given the address of prices_, so loading must assign into that same member
    // rather than swap in another dataset.
    matrix_.SetStylePrices(&prices_);
}

// An empty table in browse mode has no current record and gives -1. A record still being inserted
// is read even though it has not been posted, which DoNewRecord relies on when it fills the base
// unit row.
std::int64_t TkvGoodsEditor::GoodsId() const {
    auto& ds = const_cast<TkvGoodsEditor*>(this)->Table();
    if (ds.fieldIndex("ID_") < 0) return -1;
    if (ds.mode() == zd::EditMode::Browse && ds.empty()) return -1;
    return IdOf(ds, "ID_");
}

std::unique_ptr<IkvBaseInfoEditForm> TkvGoodsEditor::CreateForm() { return std::make_unique<TfmGoodsEdit>(); }

// Replaces the parts from one answer of the server, then the photo from a second one. An id of 0
// or more that brings no goods row is an error; a negative id may come back empty.
void TkvGoodsEditor::DoLoadRecord(std::int64_t id) {
    auto sets = zd::readDatasets(ServiceProxy().GetGoodsService().GetGoodsInfoById(id, std::nullopt));
    Table() = TakeDataset(sets, "GOODS");
    units_ = TakeDataset(sets, "GOODSUNITS");
    prices_ = TakeDataset(sets, "GOODSPRICES");
    discs_ = TakeDataset(sets, "GOODSDISCS");
    plans_ = TakeDataset(sets, "GOODSPUSHMONEYPLAN");
    codes_ = TakeDataset(sets, "GOODSCODES");
    matrix_.Load(sets);
    if (id >= 0 && Table().empty()) throw std::runtime_error("没有找到该基本信息！");
    Table().first();
    if (!Table().empty()) {
        if (!Table().isNull("GOODSCLASS_ID")) ClassPreset = Table().value("GOODSCLASS_ID").asInt64();
        wasSerialManaged_ = !Table().isNull("SEQUENCEMANAGE") && Table().value("SEQUENCEMANAGE").asInt64() == 1;
        // -1 stands for no stored cost method, and Validate then skips the question whether it may
        // be changed.
        loadedCostEcc_ = Table().isNull("COSTECC") ? -1 : static_cast<int>(Table().value("COSTECC").asInt64());
    }
    // the base row, whose id is the goods id, comes first
    units_.sortBy("ID_");
    units_.first();
    unitsChanged_ = false;
    LoadPhoto(id);
    PhotoChanged = false;
    LoadUnitPriceGrids(id);
}

void TkvGoodsEditor::LoadPhoto(std::int64_t goodsId) {
    auto sets = zd::readDatasets(ServiceProxy().GetGoodsService().GetGoodsPhoto(goodsId));
    photo_ = TakeDataset(sets, "GOODSPHOTO");
    photo_.first();
}

// Expects the goods record to be open for editing with its new ID_ set, because the base unit row
// is copied from it. The defaults therefore have to be set before units_.append(); a default set
// later here would be missing from the unit row.
void TkvGoodsEditor::DoNewRecord() {
    auto& goods = Table();
    for (auto* ds : {&units_, &prices_, &discs_, &plans_, &codes_, &photo_}) {
        if (ds->mode() != zd::EditMode::Browse) ds->cancel();
        ds->setFiltered(false);
        ds->clear();
    }
    matrix_.Clear();
    wasSerialManaged_ = false;
    loadedCostEcc_ = -1;
    const zd::Value id = goods.value("ID_");
    if (ClassPreset >= 0) goods.setValue("GOODSCLASS_ID", zd::Value(ClassPreset));
    goods.setValue("STOPED", zd::Value(0));
    goods.setValue("VIPSCORERATE", zd::Value(0));
    goods.setValue("BASEGOODSID", id);
    goods.setValue("RATE", zd::Value(1));
    goods.setValue("RECENTPRICE", zd::Value(0));
    goods.setValue("COSTECC", zd::Value(kMovingAverage));
    goods.setValue("SEQUENCEMANAGE", zd::Value(0));
    goods.setValue("UNIT", zd::Value(ClientConfig().DBValue(QStringLiteral("DefaultGoodsUnit")).toStdString()));
    // the base unit row: the goods' own fields, its id and rate 1
    units_.append();
    FillUnitRowFromGoods(units_);
    units_.post();
    unitsChanged_ = false;
    PhotoChanged = false;
    LoadUnitPriceGrids(id.asInt64());
}

// Copies by field name and leaves out goods fields that a unit row does not have. ISBASEGOODS is
// worked out last, after ID_ has been copied, so straight after this call the row looks like the
// base row; AddUnitRow has to override that.
void TkvGoodsEditor::FillUnitRowFromGoods(zd::Dataset& units) {
    const auto& goods = Table();
    for (std::size_t i = 0; i < goods.fields().size(); ++i) {
        const int f = units.fieldIndex(goods.field(i).name);
        if (f >= 0) units.setValue(static_cast<std::size_t>(f), goods.value(i));
    }
    if (units.fieldIndex("ISBASEGOODS") >= 0)
        units.setValue("ISBASEGOODS", zd::Value(IdOf(units, "ID_") == GoodsId() ? 1 : 0));
}

// "Rate" becomes "RATE", which is in the set, so it belongs to one unit; "NAME_" is not in it, so
// it is shared by the units.
bool TkvGoodsEditor::IsGoodsWideField(const QString& field) { return !PerUnitFields().count(field.toUpper()); }

void TkvGoodsEditor::DoFieldChanged(const QString& field) { PropagateBaseField(field); }

// Carries a changed goods field into the unit rows. A shared field such as NAME_ is written to the
// base row and the other units alike, a per-unit field such as BARCODE to the base row alone.
// Fields without a counterpart in units_ are ignored. The row that was current is found again by
// its id at the end, because the loop moves through the dataset.
void TkvGoodsEditor::PropagateBaseField(const QString& field) {
    if (units_.fieldIndex(field.toStdString()) < 0 || units_.empty()) return;
    const std::int64_t goodsId = GoodsId();
    const zd::Value v = Table().value(field.toStdString());
    const bool wide = IsGoodsWideField(field);
    Browse(units_);
    const std::int64_t current = IdOf(units_, "ID_");
    for (std::size_t r = 0; r < units_.recordCount(); ++r) {
        units_.moveTo(r);
        const bool base = IdOf(units_, "ID_") == goodsId;
        if (!wide && !base) continue;
        // The value is first converted to the type of the unit field and equal values are skipped,
        // so that a row is not edited without a real change.
        if (units_.value(field.toStdString()) == zd::coerce(units_.field(units_.requireField(field.toStdString())), v)) continue;
        units_.edit();
        units_.setValue(field.toStdString(), v);
        units_.post();
    }
    units_.locate("ID_", zd::Value(current));
}

// Starts as a copy of the goods, which brings the shared fields and BASEGOODSID, and then
// overrides what belongs to the unit. The order matters: the copy also brings the goods id, and a
// row left so would pass for the base row. Rate 0 is a blank to be filled in; two units left at 0
// are refused by Validate as repeated rates.
void TkvGoodsEditor::AddUnitRow() {
    Browse(units_);
    units_.append();
    FillUnitRowFromGoods(units_);
    units_.setValue("ID_", zd::Value(Framework().GetId()));
    units_.setValue("CD_", NowStamp());
    units_.setValue("MD_", NowStamp());
    units_.setValue("RATE", zd::Value(0));
    for (const char* f : {"UNIT", "CODE_", "BARCODE", "SPECIAL"}) units_.setValue(f, zd::Value(std::string()));
    units_.setValue("ISDEFAULTUNIT", zd::Value(0));
    if (units_.fieldIndex("ISBASEGOODS") >= 0) units_.setValue("ISBASEGOODS", zd::Value(0));
    units_.post();
    unitsChanged_ = true;
}

bool TkvGoodsEditor::DeleteUnitRow() {
    if (units_.empty()) return false;
    Browse(units_);
    const std::int64_t id = IdOf(units_, "ID_");
    if (id == GoodsId()) {
        ShowTip(QStringLiteral("基本单位不能删除"));
        return false;
    }
    if (ServiceProxy().GetGoodsService().IsGoodsUsed(id)) {
        ShowTip(QStringLiteral("此单位已在单据中被使用，不能删除！"));
        return false;
    }
    if (!Ask(QStringLiteral("确认删除此单位吗？"), QStringLiteral("确认"))) return false;
    // the unit's prices and discounts go with it
    for (auto* ds : {&prices_, &discs_}) {
        ds->setFiltered(false);
        // Runs from the last row down, because remove shifts the rows behind it: with rows 0 to 3,
        // removing row 2 moves row 3 into its place, and that one has been looked at already.
        for (std::size_t r = ds->recordCount(); r-- > 0;) {
            ds->moveTo(r);
            if (IdOf(*ds, "GOODSID") == id) ds->remove();
        }
    }
    units_.locate("ID_", zd::Value(id));
    units_.remove();
    unitsChanged_ = true;
    // Puts the unit filter back on both tables. If the removed unit was the one shown, the base
    // unit takes its place.
    LoadUnitPriceGrids(shownUnit_ == id ? GoodsId() : shownUnit_);
    return true;
}

// Makes one grid row for each entry of the name list, with the unit's stored value where there is
// one. The filter stays on after the call; StoreGridRow depends on it to find this unit's row and
// not that of another unit with the same list id. Clearing the grid drops values that were not yet
// stored through StorePrice or StoreDiscRate. Without a name list the grid stays empty.
void TkvGoodsEditor::BuildGrid(zd::Dataset& grid, zd::Dataset& table, const QString& namesTable, const char* idField,
                               const char* valueField, std::int64_t unitId) {
    Browse(grid);
    grid.clear();
    table.setFilter(QStringLiteral("GoodsId = %1").arg(unitId).toStdString());
    table.setFiltered(true);
    auto* names = Framework().GetLookupInterface().GetTableByLogicalName(namesTable);
    if (names && names->Data().fieldIndex("Id_") >= 0) {
        const auto& n = names->Data();
        const std::size_t id = n.requireField("Id_"), name = n.requireField("Name_");
        for (std::size_t r = 0; r < n.recordCount(); ++r) {
            const auto& row = n.visibleRow(r).values;
            grid.append();
            grid.setValue("GOODSID", zd::Value(unitId));
            grid.setValue(idField, row[id]);
            grid.setValue("NAME_", row[name]);
            if (table.fieldIndex(idField) >= 0 && table.locate(idField, row[id])) grid.setValue(valueField, table.value(valueField));
            grid.post();
        }
    }
    grid.mergeChangeLog();
    grid.first();
}

void TkvGoodsEditor::LoadUnitPriceGrids(std::int64_t unitId) {
    shownUnit_ = unitId;
    BuildGrid(priceGrid_, prices_, QStringLiteral("PriceNames"), "PRICEID", "PRICE", unitId);
    BuildGrid(discGrid_, discs_, QStringLiteral("DiscNames"), "DISCID", "DISCRATE", unitId);
}

// Writes one grid row back to the table behind it. An existing row for this list id gets the new
// value and MD_; otherwise a row is added for the unit in the grid's GOODSID and the current shop.
// A row number past the end is ignored.
void TkvGoodsEditor::StoreGridRow(zd::Dataset& grid, std::size_t gridRow, zd::Dataset& table, const char* idField,
                                  const char* valueField) {
    if (gridRow >= grid.recordCount()) return;
    grid.moveTo(gridRow);
    const zd::Value value = grid.value(valueField);
    if (value.isNull()) return;  // a cleared value keeps the stored one
    const zd::Value listId = grid.value(idField);
    Browse(table);
    if (table.locate(idField, listId)) {
        table.edit();
        table.setValue("MD_", NowStamp());
        table.setValue(valueField, value);
        table.post();
        return;
    }
    table.append();
    table.setValue("ID_", zd::Value(Framework().GetId()));
    table.setValue("CD_", NowStamp());
    table.setValue("MD_", NowStamp());
    table.setValue("GOODSID", grid.value("GOODSID"));
    table.setValue(idField, listId);
    table.setValue(valueField, value);
    table.setValue("SHOPID", zd::Value(ClientConfig().ShopId));
    table.post();
}

void TkvGoodsEditor::StorePrice(std::size_t gridRow) { StoreGridRow(priceGrid_, gridRow, prices_, "PRICEID", "PRICE"); }

void TkvGoodsEditor::StoreDiscRate(std::size_t gridRow) { StoreGridRow(discGrid_, gridRow, discs_, "DISCID", "DISCRATE"); }

void TkvGoodsEditor::SetDefaultUnit(const QString& unit) {
    ClientConfig().SetDBValue(QStringLiteral("DefaultGoodsUnit"), unit);
    ClientConfig().SaveDBConfig();
}

bool TkvGoodsEditor::CanChangeSequenceManage(bool value, QString& message) {
    std::string text;
    const bool can = ServiceProxy().GetGoodsService().CanChangeSequenceFlag(GoodsId(), value, text);
    message = QString::fromStdString(text);
    return can;
}

bool TkvGoodsEditor::HasGoodsCode(const QString& code) {
    return ServiceProxy().GetGoodsService().HasCode(code.trimmed().toUpper().toStdString()) == 1;
}

QByteArray TkvGoodsEditor::PhotoBytes() const {
    if (photo_.empty() || photo_.fieldIndex("PHOTO") < 0 || photo_.isNull("PHOTO")) return {};
    const auto bytes = photo_.value("PHOTO").asBytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The size is checked before anything is changed, so a refused picture leaves the present one in
// place. The first picture appends a row tied to the goods id, a later one overwrites that row.
void TkvGoodsEditor::SetPhoto(const QByteArray& bytes) {
    if (bytes.size() > kMaxPhotoBytes) throw std::runtime_error("图片文件太大,请选择低于512K字节的图片文件!");
    Browse(photo_);
    if (photo_.empty()) {
        photo_.append();
        photo_.setValue("GOODSID", zd::Value(GoodsId()));
    } else {
        photo_.edit();
    }
    photo_.setValue("PHOTO", zd::Value(zd::Bytes(bytes.begin(), bytes.end())));
    photo_.post();
    PhotoChanged = true;
}

void TkvGoodsEditor::ClearPhoto() {
    Browse(photo_);
    if (photo_.empty()) return;
    photo_.remove();
    PhotoChanged = true;
}

// Compares only with the codes already listed for this goods; the server is not asked, as it is in
// HasGoodsCode. False means the text was blank or already listed.
bool TkvGoodsEditor::AddCode(const QString& code) {
    const QString text = code.trimmed();
    if (text.isEmpty()) return false;
    Browse(codes_);
    if (codes_.locate("GOODSCODE", zd::Value(text.toStdString()))) return false;
    codes_.append();
    codes_.setValue("ID_", zd::Value(Framework().GetId()));
    codes_.setValue("CD_", NowStamp());
    codes_.setValue("MD_", NowStamp());
    codes_.setValue("GOODSID", zd::Value(GoodsId()));
    codes_.setValue("GOODSCODE", zd::Value(text.toStdString()));
    codes_.post();
    return true;
}

// A row still open for editing counts as a change, as does a posted one. For the two grids only
// the open state is tested, because their values count once they are stored in prices_ or discs_.
// The photo is covered by PhotoChanged.
bool TkvGoodsEditor::DoModified() const {
    for (const auto* ds : {&units_, &prices_, &discs_, &plans_, &codes_, &priceGrid_, &discGrid_})
        if (ds->mode() != zd::EditMode::Browse) return true;
    for (const auto* ds : {&units_, &prices_, &discs_, &plans_, &codes_})
        if (ds->hasChanges()) return true;
    return unitsChanged_ || PhotoChanged || matrix_.Modified();
}

// An open edit is cancelled before the posted changes are undone. The grids hold copies, so they
// are rebuilt from the restored tables.
void TkvGoodsEditor::DoCancel() {
    for (auto* ds : {&units_, &prices_, &discs_, &plans_, &codes_, &photo_}) {
        if (ds->mode() != zd::EditMode::Browse) ds->cancel();
        ds->cancelUpdates();
    }
    matrix_.Cancel();
    unitsChanged_ = false;
    PhotoChanged = false;
    if (!Table().empty()) LoadUnitPriceGrids(shownUnit_);
}

// Sorting brings equal rates next to each other, so comparing neighbours is enough. Rates 12, 1,
// 12 become 1, 12, 12 and the last pair fails. A null rate counts as 0, and the small tolerance
// treats rates that differ by rounding alone as equal.
bool TkvGoodsEditor::RatesAreDistinct() {
    std::vector<double> rates;
    for (std::size_t r = 0; r < units_.recordCount(); ++r) {
        const auto& v = units_.visibleRow(r).values[units_.requireField("RATE")];
        rates.push_back(v.isNull() ? 0.0 : v.asDouble());
    }
    std::sort(rates.begin(), rates.end());
    return std::adjacent_find(rates.begin(), rates.end(), [](double a, double b) { return std::abs(a - b) < 1e-9; }) == rates.end();
}

// Refuses by throwing; the checks made here show a tip or a question first and then throw
// TkvSilentAbort. Pending unit edits are posted at the start so that the rate and default checks
// see the last values.
void TkvGoodsEditor::Validate() {
    auto& goods = Table();
    Browse(units_);
    if (!units_.empty() && !RatesAreDistinct()) {
        ShowTip(QStringLiteral("同一商品的单位之间的转换比率不能重复, 请检查!"));
        throw TkvSilentAbort();
    }
    if (!units_.empty()) {
        int defaults = 0;
        for (std::size_t r = 0; r < units_.recordCount(); ++r) {
            const auto& v = units_.visibleRow(r).values[units_.requireField("ISDEFAULTUNIT")];
            if (!v.isNull() && v.asInt64() == 1) ++defaults;
        }
        if (defaults > 1) {
            ShowTip(QStringLiteral("不能选择多个默认业务单位，请只选择一个！"));
            throw TkvSilentAbort();
        }
    }
    const int costEcc = goods.isNull("COSTECC") ? -1 : static_cast<int>(goods.value("COSTECC").asInt64());
    // Asked only for a stored goods whose method differs from the one loaded. On a refusal the old
    // value is put back and the form is told, so that both show the method that still applies.
    if (!IsNew() && loadedCostEcc_ >= 0 && costEcc != loadedCostEcc_) {
        std::string message;
        if (!ServiceProxy().GetGoodsService().CanChangeCostEcc(GoodsId(), message)) {
            ShowTip(QString::fromStdString(message));
            SetFieldValue(QStringLiteral("COSTECC"), zd::Value(loadedCostEcc_));
            Browse(goods);
            if (Form()) Form()->RecordChanged();
            throw TkvSilentAbort();
        }
    }
    if (!goods.isNull("STOPED") && goods.value("STOPED").asInt64() == 1) {
        const double stock = ServiceProxy().GetGoodsService().GetGoodsStock(IdOf(goods, "BASEGOODSID"), -1);
        if (stock > 0 && !Ask(QStringLiteral("该商品还有库存，是否确认要停用？"))) throw TkvSilentAbort();
    }
    if (!goods.isNull("SEQUENCEMANAGE") && goods.value("SEQUENCEMANAGE").asInt64() == 1 && costEcc != kMovingAverage) {
        ShowTip(QStringLiteral("序列号管理的商品，请选择加权平均成本核算方法！"));
        throw TkvSilentAbort();
    }
    matrix_.Validate();
    Browse(goods);
    const auto text = [&](const char* f) { return goods.isNull(f) ? std::string() : goods.value(f).asString(); };
    // A missing setting counts as "1", which allows repeats and skips the check. Blank codes and
    // barcodes are not checked, while the name is checked as it stands. The results are not read,
    // so only an exception from the service can stop the save.
    const auto allowed = [](const char* key) { return ClientConfig().DBValue(QString::fromLatin1(key), QStringLiteral("1")) == "1"; };
    auto& service = ServiceProxy().GetBaseInfoService();
    const std::int64_t id = GoodsId();
    if (!allowed("CanSameName")) service.CheckGoodsInfo("Name_", text("NAME_"), id);
    if (!allowed("CanSameCode") && !QString::fromStdString(text("CODE_")).trimmed().isEmpty()) service.CheckGoodsInfo("Code_", text("CODE_"), id);
    if (!allowed("CanSameBarCode") && !QString::fromStdString(text("BARCODE")).trimmed().isEmpty())
        service.CheckGoodsInfo("BarCode", text("BARCODE"), id);
}

// The order matters: pending edits are posted, the goods record is completed and brought in line
// with the base unit row, and only then are the deltas made. Change logs are merged after the
// service call returns, so an exception from it leaves the changes in place for another try.
void TkvGoodsEditor::StoreRecord() {
    auto& goods = Table();
    for (auto* ds : {&units_, &priceGrid_, &discGrid_, &goods, &plans_, &codes_, &photo_}) Browse(*ds);
    // A goods without a position, such as a pasted one, gets one from the server. The base unit
    // row alone is given the same value, since POSINDEX is a per-unit field.
    if (goods.isNull("POSINDEX")) {
        goods.edit();
        goods.setValue("POSINDEX", zd::Value(ServiceProxy().GetGoodsService().GetNewGoodsPosIndex()));
        goods.post();
        PropagateBaseField(QStringLiteral("POSINDEX"));
    }
    // The base unit row is the goods record itself: what the unit grid changed on it goes into the
    // record, and a new goods is inserted once, by the record.
    const std::int64_t goodsId = GoodsId();
    if (units_.locate("ID_", zd::Value(goodsId))) {
        // A first pass only compares, so that a goods equal to its base unit row is not edited for
        // nothing.
        bool differs = false;
        for (std::size_t i = 0; i < units_.fields().size() && !differs; ++i) {
            const int f = goods.fieldIndex(units_.field(i).name);
            differs = f >= 0 && !units_.field(i).readOnly && goods.value(static_cast<std::size_t>(f)) != units_.value(i);
        }
        if (differs) {
            goods.edit();
            for (std::size_t i = 0; i < units_.fields().size(); ++i) {
                const int f = goods.fieldIndex(units_.field(i).name);
                if (f >= 0 && !units_.field(i).readOnly && !goods.field(static_cast<std::size_t>(f)).readOnly)
                    goods.setValue(static_cast<std::size_t>(f), units_.value(i));
            }
            goods.post();
        }
    }
    std::vector<zd::Delta> deltas;
    for (auto* ds : {&goods, &units_, &prices_, &discs_, &plans_, &codes_}) {
        if (!ds->hasChanges()) continue;
        zd::Delta delta = zd::makeDelta(*ds);
        if (ds == &units_) {
            const int id = delta.fieldIndex("ID_");
            // A new goods 900 with a second unit 901 has two inserts in units_; the one for 900 is
            // dropped, because the goods delta already inserts it, and 901 stays. Updates of the
            // base row are not dropped. If no change remains, the whole unit delta is left out.
            std::erase_if(delta.changes, [&](const zd::DeltaChange& c) {
                return c.kind == zd::ChangeKind::Insert && id >= 0 && static_cast<std::size_t>(id) < c.newValues.size() &&
                       !c.newValues[static_cast<std::size_t>(id)].isNull() && c.newValues[static_cast<std::size_t>(id)].asInt64() == goodsId;
            });
            if (delta.changes.empty()) continue;
        }
        deltas.push_back(std::move(delta));
    }
    matrix_.FollowStyle(goods);
    matrix_.AppendDeltas(deltas);
    if (!deltas.empty()) ServiceProxy().GetGoodsService().SaveGoodsInfo(goodsId, zd::writeDeltas(deltas));
    for (auto* ds : {&goods, &units_, &prices_, &discs_, &plans_, &codes_}) ds->mergeChangeLog();
    matrix_.Merge();
    if (photo_.hasChanges()) {
        // The photo does not travel with the goods deltas; it has its own call and its own change
        // log, merged after that call.
        ApplyDelta(ServiceProxy().GetGoodsService(), zd::makeDelta(photo_));
        photo_.mergeChangeLog();
    }
    if (OnPhotoSaved) OnPhotoSaved(!PhotoBytes().isEmpty());
    // the goods was saved: a cost method or serial switch is measured from here
    wasSerialManaged_ = !goods.isNull("SEQUENCEMANAGE") && goods.value("SEQUENCEMANAGE").asInt64() == 1;
    loadedCostEcc_ = goods.isNull("COSTECC") ? -1 : static_cast<int>(goods.value("COSTECC").asInt64());
    PhotoChanged = false;
    unitsChanged_ = false;
}

// --- copy and new ---------------------------------------------------------------------------------

void TkvGoodsEditor::DoCopyRecord() {
    // An earlier copy is dropped first. Each table is kept with its field list, so that the paste
    // can match values by name. codes_ is not among the tables, so the extra codes of the goods
    // are not copied.
    copied_.clear();
    // a style's colours and sizes come along; its cells do not (their codes are the style's own)
    const std::pair<const char*, zd::Dataset*> tables[] = {{"units", &units_},   {"prices", &prices_},
                                                           {"discs", &discs_},   {"plans", &plans_},
                                                           {"photo", &photo_},   {"colours", &matrix_.Colours()},
                                                           {"sizes", &matrix_.Sizes()}};
    for (const auto& [name, ds] : tables) {
        Browse(*ds);
        const bool filtered = ds->filtered();
        ds->setFiltered(false);  // every unit's prices and discounts
        Copied c;
        c.fields = ds->fields();
        for (std::size_t r = 0; r < ds->recordCount(); ++r) c.rows.push_back(ds->visibleRow(r).values);
        ds->setFiltered(filtered);
        copied_[name] = std::move(c);
    }
}

// Writes the copied rows into the new goods under new ids. It expects the goods to have its new id
// and units_ to hold a base row already, as DoNewRecord leaves them. Units come first, because
// prices and discounts need the map from old to new unit ids.
void TkvGoodsEditor::DoPasteRecord() {
    if (copied_.empty()) return;
    auto& goods = Table();
    const std::int64_t newId = GoodsId();
    goods.setValue("BASEGOODSID", zd::Value(newId));
    // Left null so that StoreRecord asks the server for a new position.
    goods.setValue("POSINDEX", zd::Value());
    // Matches fields by name and skips read-only ones and both time stamps. It also copies old
    // ids, so ID_ and GOODSID have to be overwritten after the call, not before.
    const auto write = [](zd::Dataset& ds, const Copied& c, const std::vector<zd::Value>& row) {
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
            const QString name = QString::fromStdString(c.fields[i].name).toUpper();
            if (name == QLatin1String("CD_") || name == QLatin1String("MD_")) continue;
            const int f = ds.fieldIndex(c.fields[i].name);
            if (f >= 0 && !ds.field(static_cast<std::size_t>(f)).readOnly) ds.setValue(static_cast<std::size_t>(f), row[i]);
        }
    };
    // units: the first copied row over the new base row, the others appended; old id -> new id
    std::map<std::int64_t, std::int64_t> ids;
    const auto& units = copied_["units"];
    const int oldIdField = zd::findField(units.fields, "ID_");
    Browse(units_);
    for (std::size_t r = 0; r < units.rows.size(); ++r) {
        const auto& row = units.rows[r];
        if (r == 0) {
            units_.first();
            units_.edit();
        } else {
            units_.append();
        }
        write(units_, units, row);
        // Copying units 500 and 501 into goods 900 maps 500 to 900, and 501 to 901 if the
        // framework hands out 901.
        const std::int64_t id = r == 0 ? newId : Framework().GetId();
        if (oldIdField >= 0 && !row[static_cast<std::size_t>(oldIdField)].isNull()) ids[row[static_cast<std::size_t>(oldIdField)].asInt64()] = id;
        units_.setValue("ID_", zd::Value(id));
        units_.setValue("CD_", NowStamp());
        units_.setValue("MD_", NowStamp());
        units_.setValue("BASEGOODSID", zd::Value(newId));
        units_.setValue("ALI_ID", zd::Value());
        units_.setValue("POSINDEX", zd::Value());
        if (units_.fieldIndex("ISBASEGOODS") >= 0) units_.setValue("ISBASEGOODS", zd::Value(r == 0 ? 1 : 0));
        units_.post();
    }
    units_.first();
    if (units.rows.size() > 1) unitsChanged_ = true;
    // Gives the new unit id for a copied price or discount, or -1 when its unit was not among the
    // copied ones; such rows are skipped below. With the ids above, a price of unit 501 goes to
    // 901.
    const auto mapped = [&](const Copied& c, const std::vector<zd::Value>& row) {
        const int f = zd::findField(c.fields, "GOODSID");
        if (f < 0 || row[static_cast<std::size_t>(f)].isNull()) return std::int64_t(-1);
        auto it = ids.find(row[static_cast<std::size_t>(f)].asInt64());
        return it == ids.end() ? std::int64_t(-1) : it->second;
    };
    for (const auto& [name, ds] : {std::pair{"prices", &prices_}, std::pair{"discs", &discs_}}) {
        // The rows may belong to several units, so the filter of the unit shown is taken off;
        // LoadUnitPriceGrids at the end sets it again.
        ds->setFiltered(false);
        const auto& c = copied_[name];
        for (const auto& row : c.rows) {
            const std::int64_t unit = mapped(c, row);
            if (unit < 0) continue;
            ds->append();
            write(*ds, c, row);
            ds->setValue("ID_", zd::Value(Framework().GetId()));
            ds->setValue("CD_", NowStamp());
            ds->setValue("MD_", NowStamp());
            ds->setValue("GOODSID", zd::Value(unit));
            ds->setValue("SHOPID", zd::Value(ClientConfig().ShopId));
            ds->post();
        }
    }
    for (const auto& row : copied_["plans"].rows) {
        plans_.append();
        write(plans_, copied_["plans"], row);
        plans_.setValue("ID_", zd::Value(Framework().GetId()));
        plans_.setValue("GOODSID", zd::Value(newId));
        plans_.post();
    }
    for (const auto& [name, ds] : {std::pair{"colours", &matrix_.Colours()}, std::pair{"sizes", &matrix_.Sizes()}})
        for (const auto& row : copied_[name].rows) {
            ds->append();
            write(*ds, copied_[name], row);
            ds->setValue("ID_", zd::Value(Framework().GetId()));
            ds->setValue("CD_", NowStamp());
            ds->setValue("MD_", NowStamp());
            ds->setValue("GOODSID", zd::Value(newId));
            ds->post();
        }
    if (!copied_["photo"].rows.empty()) {
        photo_.append();
        write(photo_, copied_["photo"], copied_["photo"].rows.front());
        photo_.setValue("GOODSID", zd::Value(newId));
        photo_.post();
        PhotoChanged = true;
    }
    LoadUnitPriceGrids(newId);
}

} // namespace kv::baseinfo
