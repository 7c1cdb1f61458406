/*
 * Keeps the colour and size variants of a style: its member colours and sizes, a goods record
 * (cell) per pair, the links between them and the cells' prices. Load takes the datasets over, and
 * a link row ties one colour and one size member to a goods id, which CellAt looks up for the
 * other methods. A cell is made when a text or price is first entered for its pair, or for the
 * missing pairs at once by MakeCells. Edits are posted before rows are searched or appended.
 * AppendDeltas collects the changes for saving; Merge or Cancel then settles them.
 */
#include "GoodsMatrix.hpp"

#include "kvGoodsInfoEditor.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientConfig.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/ServiceProxy.hpp"

#include <set>
#include <stdexcept>

namespace kv::baseinfo {

using namespace kv::client;
namespace zd = zembra::data;

// Moves the dataset out of the vector, so take each name only once. A name that isn't there gives
// a new dataset carrying just that name.
zd::Dataset TakeDataset(std::vector<zd::Dataset>& sets, const char* name) {
    for (auto& s : sets)
        if (zd::equalsNoCase(s.name(), name)) return std::move(s);
    return zd::Dataset(name);
}

// Finishes an open edit or insert, so that the code that follows doesn't search or append around a
// half-entered row.
void PostPending(zd::Dataset& ds) {
    if (ds.mode() != zd::EditMode::Browse) ds.post();
}

namespace {

// Reads by row index and leaves the current record where it is. The reference points into the
// dataset's row, so don't keep it across changes to the dataset.
const zd::Value& At(const zd::Dataset& ds, std::size_t row, std::string_view field) {
    return ds.visibleRow(row).values[ds.requireField(field)];
}

// A null id becomes -1, the same value CellAt returns for no cell, so real ids must not be
// negative.
std::int64_t IdAt(const zd::Dataset& ds, std::size_t row, std::string_view field) {
    const auto& v = At(ds, row, field);
    return v.isNull() ? -1 : v.asInt64();
}

std::string TextAt(const zd::Dataset& ds, std::size_t row, std::string_view field) {
    const auto& v = At(ds, row, field);
    return v.isNull() ? std::string() : v.asString();
}

std::int64_t IdOf(const zd::Dataset& ds) { return ds.isNull("ID_") ? -1 : ds.value("ID_").asInt64(); }

// Reads the current record, unlike TextAt. A missing column and a null both give an empty text.
std::string TextOf(const zd::Dataset& ds, std::string_view field) {
    return ds.fieldIndex(field) < 0 || ds.isNull(field) ? std::string() : ds.value(field).asString();
}

// The kinds of member of a style: the colours and the sizes, each with its catalogue.
struct MemberKind {
    const char* catalogueId;  // the member row's catalogue id, name and bar code part
    const char* name;
    const char* barcode;
    const char* linkField;  // the link's column naming the member
};
constexpr MemberKind kColour{.catalogueId = "COLORSID", .name = "COLORSNAME", .barcode = "COLORSBARCODE", .linkField = "COLORID"};
constexpr MemberKind kSize{.catalogueId = "SIZESID", .name = "SIZESNAME", .barcode = "SIZESBARCODE", .linkField = "SIZEID"};

// Returns false when the catalogue entry is already a member or isn't in the catalogue. Duplicates
// are found by the catalogue id, because a member row has an ID_ of its own.
bool AddMember(zd::Dataset& members, zd::Dataset& catalogue, const MemberKind& kind, std::int64_t styleId,
               std::int64_t catalogueId) {
    PostPending(members);
    for (std::size_t r = 0; r < members.recordCount(); ++r)
        if (IdAt(members, r, kind.catalogueId) == catalogueId) return false;
    // locate also makes the entry current, and the name and bar code part are copied from it
    // below.
    if (!catalogue.locate("ID_", zd::Value(catalogueId))) return false;
    members.append();
    // The links refer to this new id, not to the catalogue id.
    members.setValue("ID_", zd::Value(Framework().GetId()));
    members.setValue("CD_", NowStamp());
    members.setValue("MD_", NowStamp());
    members.setValue("GOODSID", zd::Value(styleId));
    members.setValue(kind.catalogueId, zd::Value(catalogueId));
    members.setValue(kind.name, catalogue.value("NAME_"));
    members.setValue(kind.barcode, catalogue.value("BARCODE"));
    members.post();
    return true;
}

} // namespace

// Takes the datasets over from the caller's vector. The row numbers that CellAt, RemoveColour and
// the other methods take count in the order sorted here.
void TkvGoodsMatrix::Load(std::vector<zd::Dataset>& sets) {
    colours_ = TakeDataset(sets, "GOODSCOLOS");
    sizes_ = TakeDataset(sets, "GOODSSIZES");
    colourCatalogue_ = TakeDataset(sets, "COLORS");
    sizeCatalogue_ = TakeDataset(sets, "SIZES");
    links_ = TakeDataset(sets, "GOODSMATRIX");
    cells_ = TakeDataset(sets, "MATRIXGOODS");
    prices_ = TakeDataset(sets, "MATRIXPRICES");
    // colours and sizes in the order they were added; the catalogues by their bar code parts
    for (auto* ds : {&colours_, &sizes_}) ds->sortBy("CD_;ID_");
    for (auto* ds : {&colourCatalogue_, &sizeCatalogue_}) ds->sortBy("BARCODE;ID_");
}

void TkvGoodsMatrix::Clear() {
    for (auto* ds : Edited()) {
        // An open edit is dropped first, so no half-entered row is left when the rows are cleared.
        if (ds->mode() != zd::EditMode::Browse) ds->cancel();
        ds->clear();
    }
}

bool TkvGoodsMatrix::AddColour(std::int64_t styleId, std::int64_t catalogueId) {
    return AddMember(colours_, colourCatalogue_, kColour, styleId, catalogueId);
}

bool TkvGoodsMatrix::AddSize(std::int64_t styleId, std::int64_t catalogueId) {
    return AddMember(sizes_, sizeCatalogue_, kSize, styleId, catalogueId);
}

// Removes a colour or size together with the cells that use it, their links and their prices. The
// use of the cells is checked completely before the first deletion, so a refusal leaves the data
// as it was. A row past the end is ignored.
void TkvGoodsMatrix::RemoveMember(zd::Dataset& members, const char* linkField, std::size_t row) {
    PostPending(members);
    if (row >= members.recordCount()) return;
    const std::int64_t memberId = IdAt(members, row, "ID_");
    PostPending(links_);
    PostPending(cells_);
    // The goods ids are gathered first, since removing links shifts the row numbers this search
    // runs over.
    std::vector<std::int64_t> cells;
    for (std::size_t r = 0; r < links_.recordCount(); ++r)
        if (IdAt(links_, r, linkField) == memberId) cells.push_back(IdAt(links_, r, "GOODSID"));
    // nothing goes when one of them stays
    for (const std::int64_t cell : cells)
        if (ServiceProxy().GetGoodsService().IsGoodsUsed(cell)) {
            // Makes the refused goods current, so that TextOf can put its name and colour/size
            // into the message.
            cells_.locate("ID_", zd::Value(cell));
            throw std::runtime_error("商品“" + TextOf(cells_, "NAME_") + " " + TextOf(cells_, "SPECIAL") +
                                     "”已被单据使用，不能删除！");
        }
    PostPending(prices_);
    // A cell can have several prices, so they are removed in a loop; its link and its goods row
    // are removed once each.
    for (const std::int64_t cell : cells) {
        while (prices_.locate("GOODSID", zd::Value(cell))) prices_.remove();
        if (links_.locate("GOODSID", zd::Value(cell))) links_.remove();
        if (cells_.locate("ID_", zd::Value(cell))) cells_.remove();
    }
    // The member goes last, found by its id.
    if (members.locate("ID_", zd::Value(memberId))) members.remove();
}

void TkvGoodsMatrix::RemoveColour(std::size_t row) { RemoveMember(colours_, kColour.linkField, row); }

void TkvGoodsMatrix::RemoveSize(std::size_t row) { RemoveMember(sizes_, kSize.linkField, row); }

// Returns the goods id of the pair, or -1 when a row is out of range or no link exists. If colour
// row 0 has id 11 and size row 1 has id 22, the result is the GOODSID of the link with COLORID 11
// and SIZEID 22.
std::int64_t TkvGoodsMatrix::CellAt(std::size_t colourRow, std::size_t sizeRow) const {
    if (colourRow >= colours_.recordCount() || sizeRow >= sizes_.recordCount()) return -1;
    const std::int64_t colour = IdAt(colours_, colourRow, "ID_"), size = IdAt(sizes_, sizeRow, "ID_");
    for (std::size_t r = 0; r < links_.recordCount(); ++r)
        if (IdAt(links_, r, "COLORID") == colour && IdAt(links_, r, "SIZEID") == size) return IdAt(links_, r, "GOODSID");
    return -1;
}

QString TkvGoodsMatrix::CellText(std::size_t colourRow, std::size_t sizeRow, const char* field) const {
    const std::int64_t cell = CellAt(colourRow, sizeRow);
    if (cell < 0) return {};
    for (std::size_t r = 0; r < cells_.recordCount(); ++r)
        if (IdAt(cells_, r, "ID_") == cell) return QString::fromStdString(TextAt(cells_, r, field));
    return {};
}

// Creates goods, link and prices for a pair and returns the new goods id. It doesn't look for an
// existing cell, so callers test CellAt first. A style without a code is refused before anything
// is appended.
std::int64_t TkvGoodsMatrix::MakeCell(std::size_t colourRow, std::size_t sizeRow, const zd::Dataset& style) {
    const std::string code = TextOf(style, "CODE_");
    if (QString::fromStdString(code).trimmed().isEmpty()) throw std::runtime_error("请先输入商品编码，再生成颜色尺码商品！");
    // With style code A100, style bar code 690, colour part 01 and size part 02, the cell gets
    // code A1000102 and bar code 6900102. Without a style bar code the code takes its place, and
    // both come out as A1000102.
    const std::string barcode = TextOf(style, "BARCODE").empty() ? code : TextOf(style, "BARCODE");
    const std::string parts = TextAt(colours_, colourRow, kColour.barcode) + TextAt(sizes_, sizeRow, kSize.barcode);
    const std::int64_t id = Framework().GetId();
    PostPending(cells_);
    cells_.append();
    // Copies the style's values into the writable columns of the same name. This must come before
    // the assignments below, which replace what may not be shared with the style, above all the
    // id, code and bar code.
    for (std::size_t i = 0; i < style.fields().size(); ++i) {
        const int f = cells_.fieldIndex(style.field(i).name);
        if (f >= 0 && !cells_.field(static_cast<std::size_t>(f)).readOnly) cells_.setValue(static_cast<std::size_t>(f), style.value(i));
    }
    cells_.setValue("ID_", zd::Value(id));
    cells_.setValue("CD_", NowStamp());
    cells_.setValue("MD_", NowStamp());
    // The cell is its own base goods, with a rate of 1.
    cells_.setValue("BASEGOODSID", zd::Value(id));
    cells_.setValue("RATE", zd::Value(1));
    cells_.setValue("ISDEFAULTUNIT", zd::Value(0));
    cells_.setValue("POSINDEX", zd::Value());
    cells_.setValue("CODE_", zd::Value(code + parts));
    cells_.setValue("BARCODE", zd::Value(barcode + parts));
    cells_.setValue("SPECIAL", zd::Value(TextAt(colours_, colourRow, kColour.name) + "/" + TextAt(sizes_, sizeRow, kSize.name)));
    cells_.post();
    PostPending(links_);
    links_.append();
    links_.setValue("ID_", zd::Value(Framework().GetId()));
    links_.setValue("CD_", NowStamp());
    links_.setValue("MD_", NowStamp());
    // The link refers to the member rows' own ids, the ones CellAt compares.
    links_.setValue("STYLEID", style.value("ID_"));
    links_.setValue("COLORID", zd::Value(IdAt(colours_, colourRow, "ID_")));
    links_.setValue("SIZEID", zd::Value(IdAt(sizes_, sizeRow, "ID_")));
    links_.setValue("GOODSID", zd::Value(id));
    links_.post();
    CopyStylePrices(IdOf(style), id);
    return id;
}

// Gives a new cell its own copies of the style's price rows, with new ids. Without style prices,
// or without their GOODSID column, the cell starts with no prices.
void TkvGoodsMatrix::CopyStylePrices(std::int64_t styleId, std::int64_t cell) {
    if (!stylePrices_ || stylePrices_->fieldIndex("GOODSID") < 0) return;
    PostPending(prices_);
    for (std::size_t r = 0; r < stylePrices_->recordCount(); ++r) {
        // The price set may hold rows of other goods; only those of the style itself are copied.
        if (IdAt(*stylePrices_, r, "GOODSID") != styleId) continue;
        prices_.append();
        prices_.setValue("ID_", zd::Value(Framework().GetId()));
        prices_.setValue("CD_", NowStamp());
        prices_.setValue("MD_", NowStamp());
        prices_.setValue("GOODSID", zd::Value(cell));
        for (const char* f : {"PRICEID", "PRICE", "SHOPID"}) prices_.setValue(f, At(*stylePrices_, r, f));
        prices_.post();
    }
}

// Gives an empty text when the pair has no cell or the cell has no such price.
QString TkvGoodsMatrix::CellPrice(std::size_t colourRow, std::size_t sizeRow, std::int64_t priceId) const {
    const std::int64_t cell = CellAt(colourRow, sizeRow);
    if (cell < 0) return {};
    for (std::size_t r = 0; r < prices_.recordCount(); ++r)
        if (IdAt(prices_, r, "GOODSID") == cell && IdAt(prices_, r, "PRICEID") == priceId) return ValueText(At(prices_, r, "PRICE"));
    return {};
}

// An empty text removes the price, a number sets it, and anything else is refused. The text is
// checked before MakeCell, so a typing error doesn't create goods.
void TkvGoodsMatrix::SetCellPrice(std::size_t colourRow, std::size_t sizeRow, std::int64_t priceId, const QString& text,
                                  const zd::Dataset& style) {
    const QString typed = text.trimmed();
    bool number = typed.isEmpty();
    if (!number) typed.toDouble(&number);
    if (!number) throw std::runtime_error("请输入正确的价格！");
    std::int64_t cell = CellAt(colourRow, sizeRow);
    // MakeCell copies the style's prices as well. That is why the price is searched for only
    // afterwards: a copied price is then changed, or removed for an empty text, instead of getting
    // a second row.
    if (cell < 0) cell = MakeCell(colourRow, sizeRow, style);
    PostPending(prices_);
    const zd::Value keys[] = {zd::Value(cell), zd::Value(priceId)};
    const bool found = prices_.locate("GOODSID;PRICEID", std::span<const zd::Value>(keys));
    if (typed.isEmpty()) {
        if (found) prices_.remove();
        return;
    }
    if (found) prices_.edit();
    else {
        prices_.append();
        prices_.setValue("ID_", zd::Value(Framework().GetId()));
        prices_.setValue("CD_", NowStamp());
        prices_.setValue("GOODSID", zd::Value(cell));
        prices_.setValue("PRICEID", zd::Value(priceId));
        prices_.setValue("SHOPID", zd::Value(ClientConfig().ShopId));
    }
    prices_.setValue("PRICE", zd::Value(typed.toStdString()));
    prices_.setValue("MD_", NowStamp());
    prices_.post();
}

// Fills in the missing pairs and returns how many were made: three colours and two sizes with four
// cells present give 2, and a second call gives 0. Pending members are posted first so that they
// count as rows.
int TkvGoodsMatrix::MakeCells(const zd::Dataset& style) {
    PostPending(colours_);
    PostPending(sizes_);
    int made = 0;
    for (std::size_t c = 0; c < colours_.recordCount(); ++c)
        for (std::size_t s = 0; s < sizes_.recordCount(); ++s)
            if (CellAt(c, s) < 0) {
                MakeCell(c, s, style);
                ++made;
            }
    return made;
}

// Writes one text of a pair's goods, trimmed, and makes the goods first if the pair has none.
void TkvGoodsMatrix::SetCellText(std::size_t colourRow, std::size_t sizeRow, const char* field, const QString& text,
                                 const zd::Dataset& style) {
    std::int64_t cell = CellAt(colourRow, sizeRow);
    if (cell < 0) cell = MakeCell(colourRow, sizeRow, style);
    PostPending(cells_);
    if (!cells_.locate("ID_", zd::Value(cell))) return;
    cells_.edit();
    cells_.setValue(field, zd::Value(text.trimmed().toStdString()));
    cells_.setValue("MD_", NowStamp());
    cells_.post();
}

// Carries the fields the style shares with its cells over to each cell. Code, bar code and the
// like stay the cell's own unless IsGoodsWideField names them.
void TkvGoodsMatrix::FollowStyle(const zd::Dataset& style) {
    PostPending(cells_);
    for (std::size_t r = 0; r < cells_.recordCount(); ++r) {
        cells_.moveTo(r);
        bool editing = false;
        for (std::size_t i = 0; i < style.fields().size(); ++i) {
            const QString name = QString::fromStdString(style.field(i).name);
            const int f = cells_.fieldIndex(style.field(i).name);
            if (f < 0 || cells_.field(static_cast<std::size_t>(f)).readOnly) continue;
            // a cell is sold in the style's unit
            if (!TkvGoodsEditor::IsGoodsWideField(name) && name.toUpper() != QLatin1String("UNIT")) continue;
            // The value is converted to the cell column's type before the comparison, so the same
            // value held in another type doesn't count as a change.
            const zd::Value v = zd::coerce(cells_.field(static_cast<std::size_t>(f)), style.value(i));
            if (cells_.value(static_cast<std::size_t>(f)) == v) continue;
            // The edit opens at the first real difference, so cells that already agree with the
            // style are not edited or posted at all.
            if (!editing) cells_.edit();
            editing = true;
            cells_.setValue(static_cast<std::size_t>(f), v);
        }
        if (editing) cells_.post();
    }
}

// Looks for duplicates among the cells themselves, bar codes before codes, and throws at the first
// one. Texts are compared trimmed and with regard to case; blank ones may repeat.
void TkvGoodsMatrix::Validate() {
    PostPending(cells_);
    const std::pair<const char*, const char*> checks[] = {{"BARCODE", "颜色尺码商品的条码重复："},
                                                          {"CODE_", "颜色尺码商品的编码重复："}};
    for (const auto& [field, message] : checks) {
        std::set<QString> seen;
        for (std::size_t r = 0; r < cells_.recordCount(); ++r) {
            const QString text = QString::fromStdString(TextAt(cells_, r, field)).trimmed();
            if (!text.isEmpty() && !seen.insert(text).second) throw std::runtime_error(message + text.toStdString());
        }
    }
}

// Posts open edits first, so that they are part of the delta. Datasets without changes add
// nothing, and the deltas follow the order of Edited().
void TkvGoodsMatrix::AppendDeltas(std::vector<zd::Delta>& deltas) {
    for (auto* ds : Edited()) {
        PostPending(*ds);
        if (ds->hasChanges()) deltas.push_back(zd::makeDelta(*ds));
    }
}

// An open edit counts as a change even before it is posted. The two catalogues are left out, since
// they are only read here.
bool TkvGoodsMatrix::Modified() const {
    for (const auto* ds : {&colours_, &sizes_, &cells_, &links_, &prices_})
        if (ds->mode() != zd::EditMode::Browse || ds->hasChanges()) return true;
    return false;
}

// Drops the open edit first, then takes back the changes already posted.
void TkvGoodsMatrix::Cancel() {
    for (auto* ds : Edited()) {
        if (ds->mode() != zd::EditMode::Browse) ds->cancel();
        ds->cancelUpdates();
    }
}

// Belongs after a successful save: once the change logs are merged, the changes are no longer
// pending for AppendDeltas or Cancel.
void TkvGoodsMatrix::Merge() {
    for (auto* ds : Edited()) ds->mergeChangeLog();
}

} // namespace kv::baseinfo
