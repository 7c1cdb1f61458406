#pragma once

// Shared between the layer's sources only; never installed.

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/error.hpp"
#include "prepared.hpp"

#include <firebird/Interface.h>

#include <string>

namespace zembra::fb::detail {

Firebird::IMaster* master();
Firebird::IUtil* util();

// Throws fb::Error built from a status vector holding an error.
[[noreturn]] void throwStatus(Firebird::IStatus* status);

// A status wrapper that checks after each call: `Status st; obj->call(&st.w, ...); st.check();`
class Status {
public:
    Status() : raw_(master()->getStatus()), w(raw_) {}
    ~Status() { raw_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    void check() {
        if (w.getState() & Firebird::IStatus::STATE_ERRORS) throwStatus(&w);
    }
    Firebird::CheckStatusWrapper* operator&() { return &w; }

private:
    Firebird::IStatus* raw_;

public:
    Firebird::CheckStatusWrapper w;
};

struct AttachmentState {
    ~AttachmentState();

    ConnectSettings settings;
    Firebird::IProvider* provider = nullptr;
    Firebird::IAttachment* att = nullptr;
    Status status;
    StatementHook hook;
    StatementCache statements;
    bool changingMetadata = false;  // DDL run, its transaction not yet ended

    Firebird::IAttachment* attachment() const {
        if (!att) throw Error("the attachment is not open");
        return att;
    }
};

std::string upperAscii(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);

} // namespace zembra::fb::detail
