// "仓库信息": the storehouses of the logged-in shop in their class tree, and the storehouse editor.
#pragma once

#include "fuBaseInfo.hpp"
#include "fuBaseInfoEdit.hpp"

namespace kv::baseinfo {

const kv::baseforms::TkvBaseInfoScreen& StoreHouseScreen();
const kv::baseforms::TkvEditScreen& StoreHouseEditScreen();

class TfmStoreHouse : public kv::baseforms::TfmBaseInfoForm {
    Q_OBJECT
public:
    explicit TfmStoreHouse(kv::client::TkvBaseInfoAction& action);
    void RefreshExecute() override;
    // The free-text search finds only the logged-in shop's storehouses.
    void QueryStorehouses();
};

// Edits one storehouse: a new one belongs to the logged-in shop and to the class chosen in the list;
// the server checks repeated names and codes as the configuration allows.
class TkvStorehouseEditor : public kv::client::TkvBaseInfoEditor {
public:
    TkvStorehouseEditor();

protected:
    void DoNewRecord() override;
    void Validate() override;
    std::unique_ptr<kv::client::IkvBaseInfoEditForm> CreateForm() override;
};

} // namespace kv::baseinfo
