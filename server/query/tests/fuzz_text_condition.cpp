// libFuzzer target: arbitrary text through the query screens' text-condition parser against a small
// schema. Anything but a data error escaping, a crash, a leak, a deep recursion or an outsized
// allocation is a finding; what parses names only the declared sources and binds every literal.
#include "kv/query/TextCondition.hpp"

#include "zembra/data/schema.hpp"

#include "text_condition_schema.hpp"

#include <cstdint>
#include <string_view>

namespace data = zembra::data;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const data::Schema schema = data::Schema::load(kvtest::kTextConditionSchema, "fuzz");
    static const data::SchemaDataset& ds = schema.dataset("R");
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const kv::query::TextConditionLimits limits{.MaxLength = 4096, .MaxTerms = 64, .MaxDepth = 16};
    try {
        const data::SqlWhere w = kv::query::TextCondition(schema, ds, text, "T", limits);
        // Every value is a parameter: no quote of the text reaches the SQL, and no more values
        // than the limit allows.
        if (w.text.find('\'') != std::string::npos) __builtin_trap();
        if (w.parameters.size() > limits.MaxTerms) __builtin_trap();
    } catch (const data::DataError&) {
    }
    return 0;
}
