/*
 * Calls a remote operation known only by name at run time, using the service library's XML
 * definition in place of a generated proxy. TkvServiceDefinition parses and indexes the XML, and
 * Resolve turns a service and operation name into typed parameters plus a signature hash.
 * TkvRemoteOperation converts the given variants to those types, sends them through NamedProxy and
 * reads the answer into named values. CallRemote wraps this with a cache of resolved operations
 * for the current definition. Names are compared without regard to ASCII letter case, and bad
 * names or unsuitable values throw TkvRemoteCallError.
 */
#include "kv/client/RemoteRequest.hpp"

#include "kvLibrary.hpp"

#include "zembra/remoting/proxy.hpp"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <mutex>

namespace kv::client {

namespace {

// Changes just A to Z and leaves other bytes alone, so the result does not depend on the locale
// and UTF-8 text stays intact.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// The simple types of the definition, by their lower-case names.
enum class Simple { Integer, Int64, Double, Currency, Decimal, Boolean, DateTime, String, Guid, Binary, Variant, Enum };

// A parameter type reduced to what the wire format needs. For an array, kind describes the
// elements; for an enumeration, the position in enumValues is the ordinal that is sent.
struct TypeRef {
    Simple kind = Simple::String;
    bool array = false;
    std::vector<std::string> enumValues;
};

struct Param {
    std::string name;
    TypeRef type;
    bool in = false, out = false;
};

// Owns copies of what it needs from the XML, so it stays usable after the definition it came from
// is gone.
struct Operation {
    std::string service, name;
    std::uint32_t signature = 0;
    std::vector<Param> params;
    std::optional<TypeRef> result;
};

// Gives the fixed spelling of a simple type for the signature text, or an empty string for other
// types. AnsiString is folded into String here, while Utf8String and WideString keep their own
// names even though Type treats them as plain text.
std::string Canonical(std::string_view simple) {
    static const std::map<std::string, std::string> names{
        {"integer", "Integer"},   {"int64", "Int64"},       {"double", "Double"},     {"currency", "Currency"},
        {"decimal", "Decimal"},   {"boolean", "Boolean"},   {"datetime", "DateTime"}, {"string", "String"},
        {"ansistring", "String"}, {"utf8string", "Utf8String"}, {"widestring", "WideString"},
        {"variant", "Variant"},   {"guid", "Guid"},         {"xml", "Xml"},           {"binary", "Binary"}};
    auto it = names.find(Lower(simple));
    return it == names.end() ? std::string() : it->second;
}

} // namespace

// The definition of the service library, indexed once.
struct TkvServiceDefinition::Index {
    // Must live as long as the index: the nodes in services are handles into this document.
    pugi::xml_document doc;
    std::string text;
    std::map<std::string, pugi::xml_node> services;
    std::map<std::string, std::string> arrays;     // lower name -> element type
    std::map<std::string, std::string> spelled;    // lower name -> the name as its element spells it
    std::map<std::string, std::vector<std::string>> enums;

    // Turns a type name into its wire form, looking through one level of array. Structures match
    // neither table and throw, as does an array whose elements are structures or arrays. The param
    // argument serves the error message.
    TypeRef Type(const std::string& name, const std::string& param) const {
        TypeRef t;
        std::string n = Lower(name);
        if (auto a = arrays.find(n); a != arrays.end()) {
            t.array = true;
            n = Lower(a->second);
        }
        static const std::map<std::string, Simple> simple{
            {"integer", Simple::Integer}, {"int64", Simple::Int64},       {"double", Simple::Double},
            {"currency", Simple::Currency}, {"decimal", Simple::Decimal}, {"boolean", Simple::Boolean},
            {"datetime", Simple::DateTime}, {"string", Simple::String},   {"ansistring", Simple::String},
            {"utf8string", Simple::String}, {"widestring", Simple::String}, {"xml", Simple::String},
            {"guid", Simple::Guid},         {"binary", Simple::Binary},   {"variant", Simple::Variant}};
        if (auto s = simple.find(n); s != simple.end()) {
            t.kind = s->second;
            return t;
        }
        if (auto e = enums.find(n); e != enums.end()) {
            t.kind = Simple::Enum;
            t.enumValues = e->second;
            return t;
        }
        throw TkvRemoteCallError("参数 " + param + " 的类型 " + name + " 是结构，不能按名称传递");
    }

    // A type as the signature text writes it.
    std::string SignatureType(const std::string& name) const {
        // Simple types come first, then declared types in the definition's own spelling, and an
        // undeclared name is taken as written. The caller's letter case therefore does not affect
        // the hash for known types.
        if (auto c = Canonical(name); !c.empty()) return c;
        if (auto s = spelled.find(Lower(name)); s != spelled.end()) return s->second;
        return name;
    }

    Operation Resolve(std::string_view service, std::string_view operation) const {
        auto svc = services.find(Lower(service));
        // Abstract services exist for inheritance; they stay in the index so the ancestor walk
        // finds them, but cannot be called directly.
        if (svc == services.end() || svc->second.attribute("abstract").as_bool())
            throw TkvRemoteCallError("服务库中没有服务 " + std::string(service));
        // The operation's element: in the service or in one of its ancestors.
        pugi::xml_node node;
        // Starts at the service itself and moves up, so an operation declared nearer to the
        // service hides an inherited one. A service without a known ancestor ends the walk.
        for (pugi::xml_node s = svc->second; s && !node;) {
            for (auto o : s.children("operation"))
                if (Lower(o.attribute("name").value()) == Lower(operation)) node = o;
            auto parent = services.find(Lower(s.attribute("ancestor").value()));
            s = parent == services.end() ? pugi::xml_node() : parent->second;
        }
        const std::string serviceName = svc->second.attribute("name").value();
        if (!node) throw TkvRemoteCallError("服务 " + serviceName + " 没有操作 " + std::string(operation));
        Operation r;
        // An inherited operation is still called on the service that was asked for, not on the
        // ancestor declaring it.
        r.service = serviceName;
        r.name = node.attribute("name").value();
        // Builds the text that is hashed. An operation Find with an int64 input, a string output
        // and a boolean result gives "Find(In Int64,Out String):Boolean". Order, direction and
        // type spelling count; parameter names do not.
        std::string signature = r.name + "(";
        bool firstParam = true;
        for (auto p : node.children("param")) {
            const std::string flag = Lower(p.attribute("flag").value());
            const std::string flagText = flag == "out" ? "Out" : flag == "inout" ? "InOut" : "In";
            signature += (firstParam ? "" : ",") + flagText + " " + SignatureType(p.attribute("type").value());
            firstParam = false;
        }
        signature += ")";
        if (auto res = node.child("result")) signature += ":" + SignatureType(res.attribute("type").value());
        r.signature = rm::fnv1a(signature);
        for (auto p : node.children("param")) {
            Param param;
            param.name = p.attribute("name").value();
            param.type = Type(p.attribute("type").value(), param.name);
            const std::string flag = Lower(p.attribute("flag").value());
            // A parameter without a flag is an input; an InOut one is both sent and read back.
            param.in = flag == "in" || flag == "inout" || flag.empty();
            param.out = flag == "out" || flag == "inout";
            r.params.push_back(std::move(param));
        }
        if (auto res = node.child("result")) r.result = Type(res.attribute("type").value(), "Result");
        return r;
    }
};

TkvServiceDefinition::TkvServiceDefinition(std::string xml) : index_(std::make_unique<Index>()) {
    Index& d = *index_;
    d.text = std::move(xml);
    // Parses with UTF-8 fixed instead of letting the parser guess the encoding.
    const auto parsed = d.doc.load_buffer(d.text.data(), d.text.size(), pugi::parse_default, pugi::encoding_utf8);
    auto lib = d.doc.child("library");
    // A definition needs a library element with at least one service; otherwise construction
    // fails, so an existing object has a usable index.
    if (!parsed || !lib || !lib.child("service"))
        throw TkvRemoteCallError(std::string("服务定义无效：") + (parsed ? "没有服务库" : parsed.description()));
    for (auto s : lib.children("service")) d.services[Lower(s.attribute("name").value())] = s;
    for (auto a : lib.children("array")) {
        d.arrays[Lower(a.attribute("name").value())] = a.attribute("element").value();
        d.spelled[Lower(a.attribute("name").value())] = a.attribute("name").value();
    }
    for (auto s : lib.children("struct")) d.spelled[Lower(s.attribute("name").value())] = s.attribute("name").value();
    for (auto e : lib.children("enum")) {
        d.spelled[Lower(e.attribute("name").value())] = e.attribute("name").value();
        auto& values = d.enums[Lower(e.attribute("name").value())];
        // Document order matters here, because a value's position becomes its ordinal on the wire.
        for (auto v : e.children("value")) values.push_back(v.attribute("name").value());
    }
}

// Defined here because Index is complete only in this file, and the unique_ptr needs the full type
// to delete it.
TkvServiceDefinition::~TkvServiceDefinition() = default;

std::shared_ptr<const TkvServiceDefinition> TkvServiceDefinition::BuiltIn() {
    // Parsed on first use and then shared; the initialization of a local static is thread-safe.
    static const auto builtIn = std::make_shared<const TkvServiceDefinition>(std::string(::kvLibrary::library().definition));
    return builtIn;
}

const std::string& TkvServiceDefinition::Text() const { return index_->text; }

std::vector<std::string> TkvServiceDefinition::ServiceNames() const {
    std::vector<std::string> names;
    // Reads the document instead of the map, so the names come in document order and original
    // spelling.
    for (auto s : index_->doc.child("library").children("service"))
        if (!s.attribute("abstract").as_bool()) names.emplace_back(s.attribute("name").value());
    return names;
}

namespace {
std::mutex g_sourceMutex;
TkvDefinitionSource g_source;
} // namespace

void SetServiceDefinitionSource(TkvDefinitionSource source) {
    std::lock_guard lock(g_sourceMutex);
    g_source = std::move(source);
}

std::shared_ptr<const TkvServiceDefinition> CurrentServiceDefinition() {
    TkvDefinitionSource source;
    {
        // The source is copied under the lock and called outside it, so a slow source does not
        // block others, and one that calls SetServiceDefinitionSource does not deadlock.
        std::lock_guard lock(g_sourceMutex);
        source = g_source;
    }
    if (source)
        if (auto d = source()) return d;
    return TkvServiceDefinition::BuiltIn();
}

namespace {

// Being noreturn, it lets the switch cases below end in a call to it without falling into the next
// case.
[[noreturn]] void Refuse(const Param& p, const char* what) {
    throw TkvRemoteCallError("参数 " + p.name + " 的值不能转换为" + what);
}

// Converts to an integer only where nothing is lost: 3.0 gives 3, while 3.5 gives nullopt. Text
// must be a complete decimal number, so "42" passes and "42 " or an empty string does not. Null
// and empty variants count as 0.
std::optional<std::int64_t> AsInteger(const rm::Variant& v) {
    return std::visit(
        [](const auto& x) -> std::optional<std::int64_t> {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) return x;
            else if constexpr (std::is_same_v<T, bool>) return x ? 1 : 0;
            else if constexpr (std::is_same_v<T, double>) {
                if (std::isfinite(x) && std::trunc(x) == x) return static_cast<std::int64_t>(x);
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, std::string>) {
                std::int64_t n = 0;
                auto r = std::from_chars(x.data(), x.data() + x.size(), n);
                if (x.empty() || r.ec != std::errc{} || r.ptr != x.data() + x.size()) return std::nullopt;
                return n;
            } else if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, rm::Null>) return 0;
            else return std::nullopt;
        },
        v.value());
}

std::optional<double> AsDouble(const rm::Variant& v) {
    if (auto d = v.get<double>()) return *d;
    if (auto c = v.get<rm::Currency>()) return c->toDouble();
    if (auto s = v.get<std::string>()) {
        // stod throws for text that is not a number or out of range; both end as nullopt. The used
        // count rejects trailing characters, as in "1.5x".
        try {
            std::size_t used = 0;
            double d = std::stod(*s, &used);
            if (used == s->size()) return d;
        } catch (...) {
        }
        return std::nullopt;
    }
    if (auto i = AsInteger(v)) return static_cast<double>(*i);
    return std::nullopt;
}

std::string AsText(const rm::Variant& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) return x;
            else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) return std::to_string(x);
            else if constexpr (std::is_same_v<T, bool>) return x ? "True" : "False";
            else if constexpr (std::is_same_v<T, double>) return std::to_string(x);
            else if constexpr (std::is_same_v<T, rm::Guid>) return x.toString();
            else return std::string();
        },
        v.value());
}

// Writes one value, or one array element, in the parameter's declared type, converting where a
// conversion is defined and refusing otherwise. Null and empty variants are written as the type's
// zero or empty value, except for Variant, which is passed through as it is.
void WriteOne(rm::BodyWriter& w, const Param& p, const rm::Variant& v) {
    switch (p.type.kind) {
    case Simple::Integer: {
        auto i = AsInteger(v);
        // AsInteger works in 64 bits, so the range is checked before narrowing; 3000000000 is
        // refused here but accepted as Int64.
        if (!i || *i < INT32_MIN || *i > INT32_MAX) Refuse(p, "整数");
        w.put(static_cast<std::int32_t>(*i));
        return;
    }
    case Simple::Int64: {
        auto i = AsInteger(v);
        if (!i) Refuse(p, "整数");
        w.put(*i);
        return;
    }
    case Simple::Double: {
        auto d = v.isEmpty() || v.isNull() ? std::optional<double>(0) : AsDouble(v);
        if (!d) Refuse(p, "数值");
        w.put(*d);
        return;
    }
    case Simple::Currency: {
        if (auto c = v.get<rm::Currency>()) return w.put(*c);
        if (auto s = v.get<std::string>()) {
            try {
                // Text is parsed straight into Currency and does not take a detour through double.
                return w.put(rm::Currency::parse(*s));
            } catch (const std::exception&) {
                Refuse(p, "金额");
            }
        }
        auto d = v.isEmpty() || v.isNull() ? std::optional<double>(0) : AsDouble(v);
        if (!d) Refuse(p, "金额");
        w.put(rm::Currency::fromDouble(*d));
        return;
    }
    case Simple::Decimal: {
        if (auto d = v.get<rm::Decimal>()) return w.put(*d);
        if (v.isEmpty() || v.isNull()) return w.put(rm::Decimal{});
        Refuse(p, "十进制数");
    }
    case Simple::Boolean: {
        if (auto b = v.get<bool>()) return w.put(*b);
        // Numbers and numeric text count as true when not zero. What is not an integer must read
        // "true" or "false" in some letter case, so 0.5 is refused.
        auto i = AsInteger(v);
        if (!i) {
            const std::string t = Lower(AsText(v));
            if (t == "true") return w.put(true);
            if (t == "false") return w.put(false);
            Refuse(p, "是否");
        }
        w.put(*i != 0);
        return;
    }
    case Simple::DateTime: {
        if (auto d = v.get<rm::DateTime>()) return w.put(*d);
        // A plain double is taken as a count of days.
        if (auto d = v.get<double>()) return w.put(rm::DateTime::fromDays(*d));
        if (v.isEmpty() || v.isNull()) return w.put(rm::DateTime{});
        Refuse(p, "日期时间");
    }
    case Simple::String:
        // Refused explicitly, since AsText would turn binary data into an empty string.
        if (v.get<rm::Binary>()) Refuse(p, "文本");
        w.put(AsText(v));
        return;
    case Simple::Guid:
        if (auto g = v.get<rm::Guid>()) return w.put(*g);
        if (v.isEmpty() || v.isNull()) return w.put(rm::Guid{});
        Refuse(p, "GUID");
    case Simple::Binary:
        if (auto b = v.get<rm::Binary>()) return w.put(*b);
        if (v.isEmpty() || v.isNull()) return w.put(rm::Binary{});
        Refuse(p, "二进制数据");
    case Simple::Variant:
        w.put(v);
        return;
    case Simple::Enum: {
        if (auto s = v.get<std::string>()) {
            // Text is matched against the value names and sent as the position: the third name
            // becomes byte 2. Numeric text is not read as an ordinal, so "2" is refused unless a
            // value bears that name.
            for (std::size_t i = 0; i < p.type.enumValues.size(); ++i)
                if (Lower(p.type.enumValues[i]) == Lower(*s)) return w.putU8(static_cast<std::uint8_t>(i));
            Refuse(p, "枚举值");
        }
        auto i = AsInteger(v);
        // A number must be an existing ordinal. Null arrives here as 0 and selects the first
        // value.
        if (!i || *i < 0 || static_cast<std::size_t>(*i) >= p.type.enumValues.size()) Refuse(p, "枚举值");
        w.putU8(static_cast<std::uint8_t>(*i));
        return;
    }
    }
}

// Reads in the formats WriteOne writes. The kinds must be consumed in exact order, since the body
// carries no type names to check against.
rm::Variant ReadOne(rm::BodyReader& r, const TypeRef& t) {
    switch (t.kind) {
    case Simple::Integer: { std::int32_t v; r.get(v); return v; }
    case Simple::Int64: { std::int64_t v; r.get(v); return v; }
    case Simple::Double: { double v; r.get(v); return v; }
    case Simple::Currency: { rm::Currency v; r.get(v); return v; }
    case Simple::Decimal: { rm::Decimal v; r.get(v); return v; }
    case Simple::Boolean: { bool v; r.get(v); return v; }
    case Simple::DateTime: { rm::DateTime v; r.get(v); return v; }
    case Simple::String: { std::string v; r.get(v); return v; }
    case Simple::Guid: { rm::Guid v; r.get(v); return v; }
    case Simple::Binary: { rm::Binary v; r.get(v); return v; }
    case Simple::Variant: { rm::Variant v; r.get(v); return v; }
    case Simple::Enum: {
        const std::uint8_t b = r.getU8();
        if (b >= t.enumValues.size()) r.fail("enumeration ordinal out of range");
        // The caller gets the ordinal as an integer, not the value's name.
        return static_cast<std::int32_t>(b);
    }
    }
    return {};
}

} // namespace

// A proxy of no particular interface: the call path of the generated ones.
class NamedProxy : public rm::ProxyBase {
public:
    NamedProxy(rm::IClientChannel& channel, std::string_view service)
        : rm::ProxyBase(channel, ::kvLibrary::library(), service) {}
    // Makes the base class's remoteCall reachable with an operation name and signature chosen at
    // run time.
    void Call(std::string_view op, std::uint32_t signature, rm::FunctionRef<void(rm::BodyWriter&)> write,
              rm::FunctionRef<void(rm::BodyReader&)> read) {
        remoteCall(op, signature, write, read);
    }
};

struct TkvRemoteOperation::Impl {
    Operation op;
};

// A null definition means the current one. Names are resolved here, so an unknown service,
// operation or structure type throws at construction and not at the first call.
TkvRemoteOperation::TkvRemoteOperation(std::string_view service, std::string_view operation,
                                       std::shared_ptr<const TkvServiceDefinition> definition)
    : impl_(std::make_unique<Impl>(
          Impl{(definition ? definition : CurrentServiceDefinition())->index_->Resolve(service, operation)})) {}
TkvRemoteOperation::~TkvRemoteOperation() = default;
TkvRemoteOperation::TkvRemoteOperation(TkvRemoteOperation&&) noexcept = default;

const std::string& TkvRemoteOperation::ServiceName() const { return impl_->op.service; }
const std::string& TkvRemoteOperation::OperationName() const { return impl_->op.name; }
std::uint32_t TkvRemoteOperation::Signature() const { return impl_->op.signature; }

// Sends the inputs and returns the result and output parameters by name. It changes nothing in the
// object, so one resolved operation can serve several calls.
TkvRemoteAnswer TkvRemoteOperation::Call(rm::IClientChannel& channel,
                                        const std::map<std::string, TkvRemoteValue>& params) const {
    const Operation& op = impl_->op;
    // Each given name must be an In or InOut parameter (in any case).
    std::vector<const TkvRemoteValue*> values(op.params.size(), nullptr);
    for (const auto& [name, value] : params) {
        bool found = false;
        for (std::size_t i = 0; i < op.params.size(); ++i)
            if (op.params[i].in && Lower(op.params[i].name) == Lower(name)) {
                // Points into the caller's map, which outlives the call, so the values are not
                // copied.
                values[i] = &value;
                found = true;
            }
        // Unknown names and pure output parameters are refused before anything is sent, so a
        // misspelled name does not quietly become a default.
        if (!found) throw TkvRemoteCallError(op.service + "." + op.name + " 没有输入参数 " + name);
    }
    auto write = [&](rm::BodyWriter& request) {
    // The body has no names, so inputs are written in the order of the definition, whatever the
    // order in the map. An input that was not given is written as an empty variant, which WriteOne
    // turns into the type's default.
    for (std::size_t i = 0; i < op.params.size(); ++i) {
        const Param& p = op.params[i];
        if (!p.in) continue;
        static const TkvRemoteValue empty{rm::Variant{}};
        const TkvRemoteValue& v = values[i] ? *values[i] : empty;
        if (p.type.array) {
            // An array is a marker byte 1, the count and the elements: two integers give 1, 2,
            // then both values. A null or missing array is the single byte 0, which differs from
            // an empty list, sent as 1 and count 0.
            if (const auto* list = std::get_if<std::vector<rm::Variant>>(&v)) {
                request.putU8(1);
                request.putU32(static_cast<std::uint32_t>(list->size()));
                for (const auto& e : *list) WriteOne(request, p, e);
            } else if (std::get<rm::Variant>(v).isEmpty() || std::get<rm::Variant>(v).isNull()) {
                request.putU8(0);
            } else {
                throw TkvRemoteCallError("参数 " + p.name + " 是数组");
            }
        } else {
            const auto* one = std::get_if<rm::Variant>(&v);
            if (!one) throw TkvRemoteCallError("参数 " + p.name + " 不是数组");
            WriteOne(request, p, *one);
        }
    }
    };
    TkvRemoteAnswer answer;
    auto read = [&](rm::BodyReader& r) {
        auto readValue = [&](const TypeRef& t) -> TkvRemoteValue {
            if (!t.array) return ReadOne(r, t);
            const std::uint8_t present = r.getU8();
            if (present > 1) r.fail("presence marker is neither 0 nor 1");
            // An absent array and an empty one look the same to the caller.
            if (!present) return std::vector<rm::Variant>{};
            const std::uint32_t n = r.getU32();
            // Checked before reserve, so a corrupt count cannot trigger an allocation far larger
            // than the body received.
            if (n > r.remaining()) r.fail("array count beyond the body");
            std::vector<rm::Variant> items;
            items.reserve(n);
            for (std::uint32_t k = 0; k < n; ++k) items.push_back(ReadOne(r, t));
            return items;
        };
        // The result comes first in the body, followed by the output parameters in definition
        // order; reading them in another order would misread the bytes.
        if (op.result) answer.values["Result"] = readValue(*op.result);
        for (const Param& p : op.params)
            if (p.out) answer.values[p.name] = readValue(p.type);
    };
    NamedProxy proxy(channel, op.service);
    proxy.Call(op.name, op.signature, write, read);
    return answer;
}

// The returned reference points into this answer, so the answer must be kept while it is used. A
// name that is not present throws; Has tests for it beforehand.
const TkvRemoteValue& TkvRemoteAnswer::operator[](std::string_view name) const {
    for (const auto& [n, v] : values)
        if (Lower(n) == Lower(name)) return v;
    throw TkvRemoteCallError("应答中没有 " + std::string(name));
}

// For single values; an array has to be fetched with operator[].
const rm::Variant& TkvRemoteAnswer::Value(std::string_view name) const {
    const auto& v = (*this)[name];
    if (const auto* one = std::get_if<rm::Variant>(&v)) return *one;
    throw TkvRemoteCallError(std::string(name) + " 是数组");
}

bool TkvRemoteAnswer::Has(std::string_view name) const {
    for (const auto& [n, v] : values)
        if (Lower(n) == Lower(name)) return true;
    return false;
}

TkvRemoteAnswer CallRemote(rm::IClientChannel& channel, std::string_view service, std::string_view operation,
                           const std::map<std::string, TkvRemoteValue>& params) {
    // Resolved operations are kept per definition: a definition handed in later resolves anew.
    static std::mutex mutex;
    // Weak, so the cache does not keep an outdated definition alive. An expired one locks to null,
    // differs from the current definition and empties the cache.
    static std::weak_ptr<const TkvServiceDefinition> cachedFor;
    static std::map<std::string, std::shared_ptr<TkvRemoteOperation>> cache;
    const auto definition = CurrentServiceDefinition();
    const std::string key = Lower(service) + "." + Lower(operation);
    std::shared_ptr<TkvRemoteOperation> op;
    {
        std::lock_guard lock(mutex);
        if (cachedFor.lock() != definition) {
            cache.clear();
            cachedFor = definition;
        }
        auto& slot = cache[key];
        // If resolving throws, the slot stays null and the next call tries again.
        if (!slot) slot = std::make_shared<TkvRemoteOperation>(service, operation, definition);
        op = slot;
    }
    // Runs outside the lock, so a slow remote call does not hold up others. The shared pointer
    // keeps the operation alive if another thread clears the cache meanwhile.
    return op->Call(channel, params);
}

} // namespace kv::client
