// The colour and size matrix of a clothing goods (a style): the style's colours and sizes, taken
// from the colour and size catalogues, and one goods row of its own for each colour and size (a
// cell) with its own code, bar code and preset prices. The goods editor loads it with the goods and
// sends its changes in the same save.
#pragma once

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <QString>

#include <cstdint>
#include <vector>

namespace kv::baseinfo {

// The dataset of that name out of a stream's sets (moved out); an empty one of that name when it is missing.
zembra::data::Dataset TakeDataset(std::vector<zembra::data::Dataset>& sets, const char* name);
// Posts a row being edited or added.
void PostPending(zembra::data::Dataset& ds);

class TkvGoodsMatrix {
public:
    // The sets of the goods' load: GOODSCOLOS, COLORS, GOODSSIZES, SIZES, GOODSMATRIX, MATRIXGOODS,
    // MATRIXPRICES.
    void Load(std::vector<zembra::data::Dataset>& sets);
    // A new goods: no colours, sizes or cells (the catalogues stay).
    void Clear();

    zembra::data::Dataset& Colours() { return colours_; }
    zembra::data::Dataset& Sizes() { return sizes_; }
    zembra::data::Dataset& ColourCatalogue() { return colourCatalogue_; }
    zembra::data::Dataset& SizeCatalogue() { return sizeCatalogue_; }
    zembra::data::Dataset& Cells() { return cells_; }
    zembra::data::Dataset& Links() { return links_; }
    zembra::data::Dataset& Prices() { return prices_; }
    // The style's own price rows (the editor's GOODSPRICES): a new cell starts with the prices of
    // the style's base unit.
    void SetStylePrices(const zembra::data::Dataset* prices) { stylePrices_ = prices; }

    // A colour (size) of the catalogue joins the style with its name and bar code part; false
    // when the style has it already.
    bool AddColour(std::int64_t styleId, std::int64_t catalogueId);
    bool AddSize(std::int64_t styleId, std::int64_t catalogueId);
    // The colour (size) at that row leaves the style with its cells; a cell a bill uses keeps it
    // (the message names the goods).
    void RemoveColour(std::size_t row);
    void RemoveSize(std::size_t row);

    // A goods row for each colour and size that has none: the style's fields, a code and a bar
    // code of the style's own followed by the colour's and the size's parts, "colour/size" as its
    // size description (规格). Returns how many it made.
    int MakeCells(const zembra::data::Dataset& style);
    // The cell of a colour row and a size row: its goods id, or -1.
    std::int64_t CellAt(std::size_t colourRow, std::size_t sizeRow) const;
    // A cell's code (CODE_) or bar code (BARCODE); typing into a cell without goods makes it.
    QString CellText(std::size_t colourRow, std::size_t sizeRow, const char* field) const;
    void SetCellText(std::size_t colourRow, std::size_t sizeRow, const char* field, const QString& text,
                     const zembra::data::Dataset& style);

    // A cell's preset price of one price list (PRICEID), as text; empty when it has none. Typing a
    // price into a cell without goods makes it; an empty text removes the price.
    QString CellPrice(std::size_t colourRow, std::size_t sizeRow, std::int64_t priceId) const;
    void SetCellPrice(std::size_t colourRow, std::size_t sizeRow, std::int64_t priceId, const QString& text,
                      const zembra::data::Dataset& style);

    // Before a save: the style's goods-wide fields into every cell, then the cells' codes and bar
    // codes checked to differ from each other.
    void FollowStyle(const zembra::data::Dataset& style);
    void Validate();
    void AppendDeltas(std::vector<zembra::data::Delta>& deltas);
    bool Modified() const;
    void Cancel();
    void Merge();

private:
    std::int64_t MakeCell(std::size_t colourRow, std::size_t sizeRow, const zembra::data::Dataset& style);
    void RemoveMember(zembra::data::Dataset& members, const char* linkField, std::size_t row);
    void CopyStylePrices(std::int64_t styleId, std::int64_t cell);
    std::vector<zembra::data::Dataset*> Edited() { return {&colours_, &sizes_, &cells_, &links_, &prices_}; }

    zembra::data::Dataset colours_, sizes_, colourCatalogue_, sizeCatalogue_, cells_, links_, prices_;
    const zembra::data::Dataset* stylePrices_ = nullptr;
};

} // namespace kv::baseinfo
