// Values between the wire (remoting Variant) and the database layer (fb::Value).
#pragma once

#include "zembra/fb/types.hpp"
#include "zembra/remoting/values.hpp"

namespace kv::app {

// Empty and Null become NULL; a GUID its text; Currency and Decimal exact numerics.
zembra::fb::Value ToDbValue(const zembra::remoting::Variant& v);
// NULL becomes Null; dates and times a DateTime; exact numerics a Decimal.
zembra::remoting::Variant ToVariant(const zembra::fb::Value& v);

zembra::fb::Timestamp ToTimestamp(const zembra::remoting::DateTime& t);
zembra::remoting::DateTime ToDateTime(const zembra::fb::Timestamp& t);

} // namespace kv::app
