// "修改密码": the logged-in user changes his own password in the shared password dialog.
#include "hckvSystemController.hpp"

#include "fuChangePassword.hpp"

#include "kv/client/Framework.hpp"

namespace kv::sysmodule {

namespace {

class TkvChangePasswordAction : public kv::client::TkvActionHandler {
public:
    void ExecuteWithParams(const kv::client::TkvParams&) override {
        kv::baseforms::TfmChangePassword dialog(kv::client::LoginObject().GetLoginInfo().UserId);
        dialog.exec();
    }
};

} // namespace

void RegisterPasswordScreen() {
    RegisterSystemScreen({.caption = "修改密码", .actionClass = "TkvChangePasswordAction", .formClass = "TfmChangePassword", .actionId = 0x552CB00E00FFC2E0},
                         [] { return std::make_unique<TkvChangePasswordAction>(); });
}

} // namespace kv::sysmodule
