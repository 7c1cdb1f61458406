#!/usr/bin/env python3
"""Writes the C++ of a service library from its definition file (format: server/contract/FORMAT.md).

    kvgen.py DEFINITION.xml OUTDIR --prefix kvLibrary --namespace kvLibrary [--shards 4]

Outputs, all in OUTDIR:
  PREFIX.hpp                structures, arrays, enumerations, exceptions, interfaces I<service>,
                            proxies T<service>_Proxy, invokers T<service>_Invoker, event sinks, library()
  PREFIX_Types.cpp          reading and writing of structures and exceptions
  PREFIX_Proxy<N>.cpp       proxy methods, spread over N files so that they compile in parallel
  PREFIX_Invoker<N>.cpp     invoker methods, likewise
  PREFIX_Registry.cpp       the library registry (names, UIDs, operations, proxy factories, exceptions)
  PREFIX_Definition.cpp     the definition text itself
  PREFIX_Reflect.hpp        field visitors and a table of every type, for the round-trip tests
Only files whose text changed are rewritten, so an unchanged definition recompiles nothing.
"""

import argparse
import os
import re
import sys
import uuid
import xml.etree.ElementTree as ET

RT = "zembra::remoting"

# Simple types: lower-case name -> (canonical name, C++ type)
SIMPLE = {
    "integer": ("Integer", "std::int32_t"),
    "int64": ("Int64", "std::int64_t"),
    "double": ("Double", "double"),
    "currency": ("Currency", RT + "::Currency"),
    "decimal": ("Decimal", RT + "::Decimal"),
    "boolean": ("Boolean", "bool"),
    "datetime": ("DateTime", RT + "::DateTime"),
    "string": ("String", "std::string"),
    "ansistring": ("String", "std::string"),
    "utf8string": ("Utf8String", "std::string"),
    "widestring": ("WideString", "std::string"),
    "variant": ("Variant", RT + "::Variant"),
    "guid": ("Guid", RT + "::Guid"),
    "xml": ("Xml", "std::string"),
    "binary": ("Binary", RT + "::Binary"),
}

CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
decltype default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch template this
thread_local throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor
xor_eq final override import module NULL""".split())


class DefinitionError(Exception):
    pass


# The kinds of argument the call gate checks against the caller's shops (scope="..."), as the
# remoting layer's Scope names them.
SCOPES = {"storehouse": "Storehouse", "shop": "Shop", "partner": "Partner", "bill": "Bill", "account": "Account",
          "billshop": "BillShop", "billdetail": "BillDetail"}


# The kinds of a number that is not withheld by cost="..." (FORMAT.md, "What every call passes"):
# what it is, for the walk that finds every number of the contract classified; the generated code
# does nothing with them.
NUMBER_KINDS = ("quantity", "sale-money", "bill-money", "account-money", "payable")
NUMBERS = ("double", "currency", "decimal", "integer", "int64", "variant")


def declaration(value, kinds, what):
    """A scope or cost declaration: one of `kinds`, or "harmless: <reason>"; None when absent."""
    if value is None:
        return None
    if value in kinds:
        return value
    if value.startswith("harmless:") and value[len("harmless:"):].strip():
        return "harmless"
    raise DefinitionError(f"{what}: '{value}' is neither {' nor '.join(kinds)} nor 'harmless: <reason>'")


def access_declaration(value, what):
    """An operation's access (FORMAT.md, "Who may call"): ("anyone", []), ("administrator", []) or
    ("right", [(caption, action id, permit type), ...]); None when absent (the administrator's alone)."""
    if value is None:
        return None
    v = value.strip()
    for kind in ("anyone", "administrator"):
        if v.startswith(kind + ":") and v[len(kind) + 1:].strip():
            return (kind, [])
    if v.startswith("right:"):
        rights = []
        for entry in v[len("right:"):].split(";"):
            m = re.fullmatch(r"\s*(\S.*?)\s+(0x[0-9A-Fa-f]{16})/(\d+)\s*", entry)
            if not m or int(m.group(3)) > 62:
                raise DefinitionError(f"{what}: '{entry.strip()}' is not '<screen> 0x<action id, 16 digits>/<permit type>'")
            rights.append((m.group(1), int(m.group(2), 16), int(m.group(3))))
        return ("right", rights)
    raise DefinitionError(f"{what}: '{value}' is neither 'anyone: <reason>', 'administrator: <reason>' nor "
                          f"'right: <screen> 0x<action id>/<permit type>[; ...]'")


def ident(name, what):
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name or ""):
        raise DefinitionError(f"{what}: '{name}' is not a usable name")
    return name + "_" if name in CPP_KEYWORDS else name


def guid_expr(text, what):
    try:
        g = uuid.UUID((text or "").strip("{}"))
    except ValueError:
        raise DefinitionError(f"{what}: uid '{text}' is not a GUID")
    return RT + "::Guid(" + RT + "::Guid::Bytes{" + ",".join(f"0x{b:02X}" for b in g.bytes) + "})"


def cstr(s):
    """A C++ string literal holding the UTF-8 bytes of s exactly."""
    out = []
    for b in s.encode("utf-8"):
        c = chr(b)
        if c in '"\\':
            out.append("\\" + c)
        elif 32 <= b < 127 and c != "?":
            out.append(c)
        else:
            out.append(f"\\{b:03o}")
    return '"' + "".join(out) + '"'


class Field:
    def __init__(self, el, owner):
        self.name = el.get("name")
        self.type = el.get("type")
        self.member = ident(el.get("member") or self.name, f"{owner}.{self.name}")
        self.flag = el.get("flag", "In")
        if not self.type:
            raise DefinitionError(f"{owner}.{self.name}: no type")
        # what the call gate does with it (FORMAT.md, "What every call passes")
        self.scope = declaration(el.get("scope"), SCOPES, f"{owner}.{self.name} scope")
        self.cost = declaration(el.get("cost"), ("withheld", "purchase"), f"{owner}.{self.name} cost")
        self.kind = declaration(el.get("kind"), NUMBER_KINDS, f"{owner}.{self.name} kind")
        if self.kind and self.cost:
            raise DefinitionError(f"{owner}.{self.name}: a number is either withheld (cost) or of a kind, not both")
        if self.kind and self.type.lower() not in NUMBERS:
            raise DefinitionError(f"{owner}.{self.name}: kind needs a number, not {self.type}")
        # the values of this argument for which the answer's purchase fields hold purchase prices
        when = el.get("purchase-when")
        self.purchase_when = None
        if when is not None:
            values = [v.strip() for v in when.split(";")]
            if not values or not all(re.fullmatch(r"-?[0-9]+", v) for v in values):
                raise DefinitionError(f"{owner}.{self.name} purchase-when: '{when}' is not a list of whole numbers")
            self.purchase_when = [int(v) for v in values]

    @property
    def checked_scope(self):
        return self.scope if self.scope in SCOPES else None

    @property
    def withheld(self):
        return self.cost == "withheld"


class Node(ET.Element):
    """An element that can carry the parsed fields, events and operations."""


class Library:
    def __init__(self, path):
        try:
            parser = ET.XMLParser(target=ET.TreeBuilder(element_factory=Node))
            root = ET.parse(path, parser).getroot()
        except ET.ParseError as e:
            raise DefinitionError(f"not well-formed XML: {e}")
        if root.tag != "library":
            raise DefinitionError(f"{path}: the root element is <{root.tag}>, not <library>")
        self.text = open(path, encoding="utf-8").read()
        self.name = root.get("name")
        self.uid = root.get("uid")
        self.version = root.get("version", "")
        self.structs, self.arrays, self.enums, self.exceptions, self.sinks, self.services = [], [], [], [], [], []
        self.types = {}  # lower-case name -> (kind, element)
        for el in root.iter():
            kind = el.tag
            if kind not in ("struct", "array", "enum", "exception", "eventsink", "service"):
                continue
            name = el.get("name")
            ident(name, kind)
            if kind in ("struct", "array", "enum"):
                key = name.lower()
                if key in self.types or key in SIMPLE:
                    raise DefinitionError(f"{kind} {name}: the name is taken")
                self.types[key] = (kind, el)
            if kind in ("struct", "exception"):
                el.fields = [Field(f, name) for f in el.findall("field")]
            if kind == "eventsink":
                el.events = [(e.get("name"), [Field(p, name) for p in e.findall("param")]) for e in el.findall("event")]
            if kind == "service":
                el.ops = []
                for op in el.findall("operation"):
                    params = [Field(p, name + "." + op.get("name")) for p in op.findall("param")]
                    for p in params:
                        if p.flag not in ("In", "Out", "InOut"):
                            raise DefinitionError(f"{name}.{op.get('name')}.{p.name}: flag '{p.flag}'")
                    results = op.findall("result")
                    if len(results) > 1:
                        raise DefinitionError(f"{name}.{op.get('name')}: more than one result")
                    op.params = params
                    op.access = access_declaration(op.get("access"), f"{name}.{op.get('name')} access")
                    op.result = results[0].get("type") if results else None
                    op.result_cost = declaration(results[0].get("cost"), ("withheld",),
                                                 f"{name}.{op.get('name')} result cost") if results else None
                    if results and declaration(results[0].get("kind"), NUMBER_KINDS, f"{name}.{op.get('name')} result kind"):
                        if op.result_cost or (op.result or "").lower() not in NUMBERS:
                            raise DefinitionError(f"{name}.{op.get('name')} result: kind needs a number that is not withheld")
                    if sum(1 for p in params if p.purchase_when is not None) > 1:
                        raise DefinitionError(f"{name}.{op.get('name')}: more than one purchase-when argument")
                    for p in params:
                        if p.cost == "purchase":
                            raise DefinitionError(f"{name}.{op.get('name')}.{p.name}: cost=\"purchase\" belongs to a "
                                                  f"structure's field")
                        if p.purchase_when is not None and (p.flag != "In" or p.type.lower() not in ("int64", "integer")):
                            raise DefinitionError(f"{name}.{op.get('name')}.{p.name}: purchase-when needs an In Int64 or "
                                                  f"Integer argument")
                        # an account is named by its id or by its code
                        ids = ("int64", "integer", "string") if p.checked_scope == "account" else ("int64", "integer")
                        if p.checked_scope and (p.flag == "Out" or p.type.lower() not in ids):
                            raise DefinitionError(f"{name}.{op.get('name')}.{p.name}: scope needs an Int64 or Integer "
                                                  f"argument" + (" (or a String code)" if p.checked_scope == "account" else ""))
                        if p.withheld and p.flag == "In":
                            raise DefinitionError(f"{name}.{op.get('name')}.{p.name}: cost=\"withheld\" on an In argument")
                    el.ops.append(op)
            {"struct": self.structs, "array": self.arrays, "enum": self.enums, "exception": self.exceptions,
             "eventsink": self.sinks, "service": self.services}[kind].append(el)
        self.struct_by = {s.get("name"): s for s in self.structs}
        self.exc_by = {e.get("name"): e for e in self.exceptions}
        self.svc_by = {s.get("name"): s for s in self.services}
        self.check()

    # ---- types --------------------------------------------------------------------------------------------
    def resolve(self, t, where):
        key = t.lower()
        if key in SIMPLE:
            return ("simple", key)
        if key in self.types:
            kind, el = self.types[key]
            return (kind, el.get("name"))
        raise DefinitionError(f"{where}: unknown type '{t}'")

    def canonical(self, t, where):
        kind, name = self.resolve(t, where)
        return SIMPLE[name][0] if kind == "simple" else name

    def cpp(self, t, where, ns):
        """C++ type of a field, parameter or result."""
        kind, name = self.resolve(t, where)
        if kind == "simple":
            return SIMPLE[name][1]
        if kind == "enum":
            return f"{ns}::{name}"
        return f"std::optional<{ns}::{name}>"

    def element_cpp(self, t, where, ns):
        kind, name = self.resolve(t, where)
        if kind == "simple":
            return SIMPLE[name][1]
        if kind == "array":
            raise DefinitionError(f"{where}: arrays of arrays are not supported")
        return f"{ns}::{name}"

    def ancestors(self, el, by, what):
        chain, seen = [], set()
        anc = el.get("ancestor") or ""
        while anc:
            if anc in seen or anc not in by:
                raise DefinitionError(f"{what} {el.get('name')}: ancestor '{anc}' is unknown or circular")
            seen.add(anc)
            chain.insert(0, by[anc])
            anc = by[anc].get("ancestor") or ""
        return chain

    def all_fields(self, el, by, what):
        out = []
        for a in self.ancestors(el, by, what) + [el]:
            out.extend(a.fields)
        return out

    def check(self):
        for s in self.structs:
            guid_expr(s.get("uid"), "struct " + s.get("name"))
            members = set()
            for a in self.ancestors(s, self.struct_by, "struct") + [s]:
                for f in a.fields:
                    self.resolve(f.type, f"{s.get('name')}.{f.name}")
                    if a is s and f.member in members:
                        # a repeated wire name without its own C++ name: give it one
                        n = 2
                        while f"{f.member}{n}" in members:
                            n += 1
                        print(f"kvgen: {s.get('name')}.{f.name} repeats an inherited name; C++ member "
                              f"{f.member}{n}", file=sys.stderr)
                        f.member = f"{f.member}{n}"
                    members.add(f.member)
        for a in self.arrays:
            guid_expr(a.get("uid"), "array " + a.get("name"))
            self.element_cpp(a.get("element") or "", "array " + a.get("name"), "")
        for e in self.enums:
            guid_expr(e.get("uid"), "enum " + e.get("name"))
            values = [v.get("name") for v in e.findall("value")]
            for v in values:
                ident(v, f"enum {e.get('name')}")
            if not values or len(values) > 256:
                raise DefinitionError(f"enum {e.get('name')}: {len(values)} values (1 to 256 allowed)")
        for x in self.exceptions:
            guid_expr(x.get("uid"), "exception " + x.get("name"))
            for f in self.all_fields(x, self.exc_by, "exception"):
                self.resolve(f.type, f"{x.get('name')}.{f.name}")
        for s in self.services:
            guid_expr(s.get("uid"), "service " + s.get("name"))
            guid_expr(s.get("interface-uid"), "service " + s.get("name"))
            self.ancestors(s, self.svc_by, "service")
            for op in s.ops:
                ident(op.get("name"), "operation")
                for p in op.params:
                    self.resolve(p.type, f"{s.get('name')}.{op.get('name')}.{p.name}")
                if op.result:
                    self.resolve(op.result, f"{s.get('name')}.{op.get('name')} result")

    def withholding(self, kind="withheld"):
        """The structures and arrays that hold a field declared cost=`kind` ("withheld": a cost;
        "purchase": a price that is a purchase price in an answer for a purchase), in themselves, an
        ancestor, a structure field or an array element."""
        cache = self.__dict__.setdefault("_withholding", {})
        if kind in cache:
            return cache[kind]
        found = set()
        changed = True
        while changed:
            changed = False
            for s in self.structs:
                name = s.get("name")
                if name in found:
                    continue
                parts = self.ancestors(s, self.struct_by, "struct")[-1:]
                if any(f.cost == kind for f in s.fields) or any(a.get("name") in found for a in parts) or \
                        any(self.resolve(f.type, name)[1] in found for f in s.fields):
                    found.add(name)
                    changed = True
            for a in self.arrays:
                if a.get("name") not in found and self.resolve(a.get("element"), a.get("name"))[1] in found:
                    found.add(a.get("name"))
                    changed = True
        cache[kind] = found
        return found

    def withholds(self, t, where, kind="withheld"):
        """Whether a value of type `t` has fields of the kind to withhold."""
        return self.resolve(t, where)[1] in self.withholding(kind)

    def struct_order(self):
        """Structures with every ancestor and nil-able structure field before its user."""
        done, order = set(), []

        def visit(s, path):
            name = s.get("name")
            if name in done:
                return
            if name in path:
                raise DefinitionError(f"struct {name} contains itself")
            deps = [self.struct_by[a.get("name")] for a in self.ancestors(s, self.struct_by, "struct")[-1:]]
            for f in s.fields:
                kind, tname = self.resolve(f.type, name)
                if kind == "struct":
                    deps.append(self.struct_by[tname])
            for d in deps:
                visit(d, path | {name})
            done.add(name)
            order.append(s)

        for s in self.structs:
            visit(s, set())
        return order

    def signature_text(self, op, where):
        params = ",".join(f"{p.flag} {self.canonical(p.type, where)}" for p in op.params)
        text = f"{op.get('name')}({params})"
        if op.result:
            text += ":" + self.canonical(op.result, where)
        return text

    def event_signature_text(self, name, params, where):
        return f"{name}(" + ",".join(f"In {self.canonical(p.type, where)}" for p in params) + ")"


def fnv1a(text):
    h = 2166136261
    for b in text.encode("utf-8"):
        h ^= b
        h = (h * 16777619) & 0xFFFFFFFF
    return h


class Generator:
    def __init__(self, lib, ns, prefix, shards):
        self.lib, self.ns, self.prefix, self.shards = lib, ns, prefix, shards
        self.files = {}

    def q(self, name):
        return f"::{self.ns}::{name}"

    def cpp(self, t, where):
        return self.lib.cpp(t, where, "::" + self.ns)

    # ---- header -------------------------------------------------------------------------------------------
    def header(self):
        lib, ns = self.lib, self.ns
        o = [f"// Generated by server/contract/gen/kvgen.py from the definition of {lib.name}. Do not edit.",
             "#pragma once", "",
             '#include "zembra/remoting/body.hpp"', '#include "zembra/remoting/library.hpp"',
             '#include "zembra/remoting/proxy.hpp"', '#include "zembra/remoting/values.hpp"', "",
             "#include <cstdint>", "#include <optional>", "#include <string>", "#include <string_view>",
             "#include <vector>", "", f"namespace {ns} {{", "",
             "// ---- structures, arrays and enumerations --------------------------------------------------------", ""]
        for s in lib.structs:
            o.append(f"struct {s.get('name')};")
        o.append("")
        for e in lib.enums:
            values = [ident(v.get("name"), "enum") for v in e.findall("value")]
            o.append(f"enum class {e.get('name')} : std::uint8_t {{ {', '.join(values)} }};")
            o.append(f"constexpr std::size_t enumValueCount({e.get('name')}) {{ return {len(values)}; }}")
            o.append(f"std::string_view enumValueName({e.get('name')} value);")
        o.append("")
        for a in lib.arrays:
            el = lib.element_cpp(a.get("element"), "array " + a.get("name"), "::" + ns)
            o.append(f"using {a.get('name')} = std::vector<{el}>;")
        o.append("")
        for s in lib.struct_order():
            name = s.get("name")
            anc = s.get("ancestor") or ""
            o.append(f"struct {name}{' : ' + self.q(anc) if anc else ''} {{")
            o.append(f"  static constexpr std::string_view kStructName = {cstr(name)};")
            for f in s.fields:
                o.append(f"  {self.cpp(f.type, name)} {f.member}{{}};")
            o.append(f"  void writeFields({RT}::BodyWriter& w) const;")
            o.append(f"  void readFields({RT}::BodyReader& r);")
            o.append(f"  bool operator==(const {name}&) const = default;")
            o.append("};")
            o.append("")
        for kind, function, note in (
                ("withheld", "withholdCost",
                 ["// ---- cost fields: withholdCost empties those declared cost=\"withheld\", for a caller who may not see",
                  "// cost; the invokers call it on what an operation answers ---------------------------------------"]),
                ("purchase", "withholdPurchasePrices",
                 ["// ---- purchase prices: withholdPurchasePrices empties those declared cost=\"purchase\", for a caller who",
                  "// may not see cost, in an answer whose operation's purchase-when argument says it is for a purchase ---"])):
            held = lib.withholding(kind)
            if not held:
                continue
            o.extend(note + [""])
            for s in lib.struct_order():
                if s.get("name") in held:
                    o.append(f"void {function}({s.get('name')}& v);")
                    o.append(f"inline void {function}(std::optional<{s.get('name')}>& v) {{ if (v) {function}(*v); }}")
            for a in lib.arrays:
                if a.get("name") in held:
                    o.append(f"inline void {function}(std::optional<{a.get('name')}>& v) {{ if (v) for (auto& e : *v) {function}(e); }}")
            o.append("")
        o.append("// ---- exceptions -----------------------------------------------------------------------------------")
        o.append("")
        for x in self.exceptions_in_order():
            name = x.get("name")
            base = self.q(x.get("ancestor")) if x.get("ancestor") else f"{RT}::RemoteException"
            fields = lib.all_fields(x, lib.exc_by, "exception")
            args = "".join(f", {self.cpp(f.type, name)} {f.member}_ = {{}}" for f in fields)
            o.append(f"class {name} : public {base} {{")
            o.append(" public:")
            o.append(f"  static constexpr std::string_view kClassName = {cstr(name)};")
            o.append(f"  explicit {name}(const std::string& message{args});")
            for f in x.fields:
                o.append(f"  {self.cpp(f.type, name)} {f.member}{{}};")
            o.append(f"  void writeFields({RT}::BodyWriter& w) const override;")
            o.append(f"  void readFields({RT}::BodyReader& r);")
            o.append("")
            o.append(" protected:")
            o.append(f"  {name}({RT}::ClassNameTag className, const std::string& message);")
            o.append("};")
            o.append("")
        o.append("// ---- services ------------------------------------------------------------------------------------")
        o.append("")
        for s in self.services_in_order():
            o.extend(self.interface_decl(s))
        for s in self.services_in_order():
            o.extend(self.proxy_decl(s))
        for s in self.services_in_order():
            o.extend(self.invoker_decl(s))
        o.append("// ---- event sinks ---------------------------------------------------------------------------------")
        o.append("")
        for k in lib.sinks:
            o.extend(self.sink_decl(k))
        o.append(f"/// The registry of {lib.name}: every type, exception, event sink and service by name and UID.")
        o.append(f"const {RT}::LibraryInfo& library();")
        o.append("")
        o.append(f"}}  // namespace {ns}")
        self.files[f"{self.prefix}.hpp"] = "\n".join(o) + "\n"

    def exceptions_in_order(self):
        done, out = set(), []
        for x in self.lib.exceptions:
            for a in self.lib.ancestors(x, self.lib.exc_by, "exception") + [x]:
                if a.get("name") not in done:
                    done.add(a.get("name"))
                    out.append(a)
        return out

    def services_in_order(self):
        done, out = set(), []
        for s in self.lib.services:
            for a in self.lib.ancestors(s, self.lib.svc_by, "service") + [s]:
                if a.get("name") not in done:
                    done.add(a.get("name"))
                    out.append(a)
        return out

    def op_params(self, svc, op):
        where = f"{svc.get('name')}.{op.get('name')}"
        out = []
        for p in op.params:
            t = self.cpp(p.type, where)
            out.append(f"const {t}& {p.member}" if p.flag == "In" else f"{t}& {p.member}")
        return ", ".join(out)

    def op_result(self, svc, op):
        return self.cpp(op.result, f"{svc.get('name')}.{op.get('name')}") if op.result else "void"

    def interface_decl(self, s):
        name = s.get("name")
        anc = s.get("ancestor")
        base = f"public virtual {self.q('I' + anc)}" if anc else f"public virtual {RT}::IService"
        o = [f"/// Service {name}{' (abstract: an ancestor of services, never served itself)' if s.get('abstract') == 'true' else ''}.",
             f"class I{name} : {base} {{", " public:"]
        o.append(f"  static constexpr std::string_view kServiceName = {cstr(name)};")
        for op in s.ops:
            o.append(f"  virtual {self.op_result(s, op)} {ident(op.get('name'), 'operation')}({self.op_params(s, op)}) = 0;")
        o.append("};")
        o.append("")
        return o

    def proxy_decl(self, s):
        name = s.get("name")
        anc = s.get("ancestor")
        base = self.q(f"T{anc}_Proxy") if anc else f"{RT}::ProxyBase"
        o = [f"class T{name}_Proxy : public {base}, public virtual {self.q('I' + name)} {{", " public:",
             f"  explicit T{name}_Proxy({RT}::IClientChannel& channel, std::string_view interfaceName = {cstr(name)});"]
        for op in s.ops:
            o.append(f"  {self.op_result(s, op)} {ident(op.get('name'), 'operation')}({self.op_params(s, op)}) override;")
        o.append("};")
        o.append("")
        return o

    def invoker_decl(self, s):
        name = s.get("name")
        o = [f"struct T{name}_Invoker {{"]
        for op in s.ops:
            o.append(f"  static void Invoke_{op.get('name')}({RT}::IService& service, {RT}::BodyReader& request, "
                     f"{RT}::BodyWriter& response);")
        o.append("};")
        o.append("")
        return o

    def sink_decl(self, k):
        name = k.get("name")
        o = [f"/// Event sink {name}: the client side implements it; the server writes its events with T{name}_Writer.",
             f"class I{name} {{", " public:", f"  virtual ~I{name}() = default;"]
        for ev, params in k.events:
            args = ", ".join(f"const {self.cpp(p.type, name)}& {p.member}" for p in params)
            o.append(f"  virtual void {ident(ev, 'event')}({args}) = 0;")
        o.append("};")
        o.append("")
        o.append(f"struct T{name}_Writer {{")
        for ev, params in k.events:
            args = ", ".join(f"const {self.cpp(p.type, name)}& {p.member}" for p in params)
            o.append(f"  /// The event message (kind Event) of {ev}; the channel stamps the session.")
            o.append(f"  static {RT}::Message {ev}({args});")
        o.append("};")
        o.append("")
        o.append(f"struct T{name}_Invoker {{")
        o.append(f"  /// Reads an event message of this sink and calls the handler's operation; throws MessageFormatError")
        o.append(f"  /// for a message of another sink, an unknown event or a signature of another definition.")
        o.append(f"  static void dispatch(const {RT}::Message& event, I{name}& handler);")
        o.append("};")
        o.append("")
        return o

    # ---- types ----------------------------------------------------------------------------------------------
    def types_cpp(self):
        lib = self.lib
        o = [f"// Generated by server/contract/gen/kvgen.py. Do not edit.", f'#include "{self.prefix}.hpp"', "",
             "#include <iterator>", "", f"namespace {self.ns} {{", ""]
        for e in lib.enums:
            values = [v.get("name") for v in e.findall("value")]
            o.append(f"std::string_view enumValueName({e.get('name')} value) {{")
            o.append(f"  static constexpr std::string_view kNames[] = {{{', '.join(cstr(v) for v in values)}}};")
            o.append(f"  auto i = static_cast<std::size_t>(value);")
            o.append(f"  return i < std::size(kNames) ? kNames[i] : std::string_view();")
            o.append("}")
            o.append("")
        for s in lib.structs:
            name = s.get("name")
            anc = s.get("ancestor")
            members = ", ".join(f.member for f in s.fields)
            o.append(f"void {name}::writeFields({RT}::BodyWriter& w) const {{")
            if anc:
                o.append(f"  {anc}::writeFields(w);")
            if s.fields:
                o.append(f"  w.putAll({members});")
            elif not anc:
                o.append("  (void)w;")
            o.append("}")
            o.append(f"void {name}::readFields({RT}::BodyReader& r) {{")
            if anc:
                o.append(f"  {anc}::readFields(r);")
            if s.fields:
                o.append(f"  r.getAll({members});")
            elif not anc:
                o.append("  (void)r;")
            o.append("}")
            o.append("")
        for kind, function in (("withheld", "withholdCost"), ("purchase", "withholdPurchasePrices")):
            held = lib.withholding(kind)
            for s in lib.structs:
                name = s.get("name")
                if name not in held:
                    continue
                o.append(f"void {function}({name}& v) {{")
                anc = s.get("ancestor")
                if anc and anc in held:
                    o.append(f"  {function}(static_cast<{anc}&>(v));")
                for f in s.fields:
                    if f.cost == kind:
                        o.append(f"  v.{f.member} = {{}};")
                    elif lib.withholds(f.type, name, kind):
                        o.append(f"  {function}(v.{f.member});")
                o.append("}")
                o.append("")
        for x in self.exceptions_in_order():
            name = x.get("name")
            anc = x.get("ancestor")
            base = anc if anc else f"{RT}::RemoteException"
            fields = lib.all_fields(x, lib.exc_by, "exception")
            args = "".join(f", {self.cpp(f.type, name)} {f.member}_" for f in fields)
            o.append(f"{name}::{name}(const std::string& message{args}) : {name}({RT}::ClassNameTag{{std::string(kClassName)}}, message) {{")
            for f in fields:
                o.append(f"  this->{f.member} = std::move({f.member}_);")
            o.append("}")
            pass_on = "std::move(className)" if anc else "std::move(className.name)"
            o.append(f"{name}::{name}({RT}::ClassNameTag className, const std::string& message) : {base}({pass_on}, message) {{}}")
            members = ", ".join(f.member for f in x.fields)
            o.append(f"void {name}::writeFields({RT}::BodyWriter& w) const {{")
            if anc:
                o.append(f"  {anc}::writeFields(w);")
            o.append(f"  w.putAll({members});" if x.fields else ("" if anc else "  (void)w;"))
            o.append("}")
            o.append(f"void {name}::readFields({RT}::BodyReader& r) {{")
            if anc:
                o.append(f"  {anc}::readFields(r);")
            o.append(f"  r.getAll({members});" if x.fields else ("" if anc else "  (void)r;"))
            o.append("}")
            o.append("")
        for k in lib.sinks:
            o.extend(self.sink_impl(k))
        o.append(f"}}  // namespace {self.ns}")
        self.files[f"{self.prefix}_Types.cpp"] = "\n".join(o) + "\n"

    def sink_impl(self, k):
        name = k.get("name")
        o = []
        for ev, params in k.events:
            sig = fnv1a(self.lib.event_signature_text(ev, params, name))
            args = ", ".join(f"const {self.cpp(p.type, name)}& {p.member}" for p in params)
            o.append(f"{RT}::Message T{name}_Writer::{ev}({args}) {{")
            o.append(f"  {RT}::Message m;")
            o.append(f"  m.kind = {RT}::MessageKind::Event;")
            o.append(f"  m.signature = 0x{sig:08X}u;")
            o.append(f"  m.library = {cstr(self.lib.name)};")
            o.append(f"  m.interfaceName = {cstr(name)};")
            o.append(f"  m.messageName = {cstr(ev)};")
            o.append(f"  {RT}::BodyWriter w;")
            if params:
                o.append(f"  w.putAll({', '.join(p.member for p in params)});")
            o.append("  m.body = w.take();")
            o.append("  return m;")
            o.append("}")
        o.append(f"void T{name}_Invoker::dispatch(const {RT}::Message& event, I{name}& handler) {{")
        o.append(f"  {RT}::BodyReader r(event.body);")
        o.append(f"  if (event.kind != {RT}::MessageKind::Event || event.interfaceName != {cstr(name)}) r.fail(\"not an event of {name}\");")
        for ev, params in k.events:
            sig = fnv1a(self.lib.event_signature_text(ev, params, name))
            o.append(f"  if (event.messageName == {cstr(ev)}) {{")
            o.append(f"    if (event.signature != 0x{sig:08X}u) r.fail(\"event {ev} of another definition\");")
            for i, p in enumerate(params):
                o.append(f"    {self.cpp(p.type, name)} v{i}{{}};")
            if params:
                o.append(f"    r.getAll({', '.join(f'v{i}' for i in range(len(params)))});")
            o.append("    r.expectEnd();")
            o.append(f"    handler.{ident(ev, 'event')}({', '.join(f'v{i}' for i in range(len(params)))});")
            o.append("    return;")
            o.append("  }")
        if not k.events:
            o.append("  (void)handler;")
        o.append(f"  r.fail(\"unknown event \" + event.messageName + \" of {name}\");")
        o.append("}")
        o.append("")
        return o

    # ---- proxies and invokers -------------------------------------------------------------------------------
    def shard_of(self):
        """Spreads services over the shards by their number of operations."""
        load = [0] * self.shards
        out = {}
        for s in sorted(self.services_in_order(), key=lambda s: -len(s.ops)):
            i = load.index(min(load))
            out[s.get("name")] = i
            load[i] += len(s.ops) + 1
        return out

    def proxies_invokers(self):
        shard = self.shard_of()
        proxies = [[] for _ in range(self.shards)]
        invokers = [[] for _ in range(self.shards)]
        for s in self.services_in_order():
            name = s.get("name")
            anc = s.get("ancestor")
            i = shard[name]
            p = proxies[i]
            base = f"T{anc}_Proxy(channel, interfaceName)" if anc else f"{RT}::ProxyBase(channel, library(), interfaceName)"
            p.append(f"T{name}_Proxy::T{name}_Proxy({RT}::IClientChannel& channel, std::string_view interfaceName) : {base} {{}}")
            p.append("")
            for op in s.ops:
                where = f"{name}.{op.get('name')}"
                sig = fnv1a(self.lib.signature_text(op, where))
                sends = [x.member for x in op.params if x.flag in ("In", "InOut")]
                gets = (["returned_"] if op.result else []) + [x.member for x in op.params if x.flag in ("Out", "InOut")]
                rt = self.op_result(s, op)
                p.append(f"{rt} T{name}_Proxy::{ident(op.get('name'), 'operation')}({self.op_params(s, op)}) {{")
                if op.result:
                    p.append(f"  {rt} returned_{{}};")
                write = f"[&]({RT}::BodyWriter& w_) {{ w_.putAll({', '.join(sends)}); }}" if sends else f"[]({RT}::BodyWriter&) {{}}"
                read = f"[&]({RT}::BodyReader& r_) {{ r_.getAll({', '.join(gets)}); }}" if gets else f"[]({RT}::BodyReader&) {{}}"
                p.append(f"  remoteCall({cstr(op.get('name'))}, 0x{sig:08X}u, {write},")
                p.append(f"             {read});")
                if op.result:
                    p.append("  return returned_;")
                p.append("}")
                p.append("")
            v = invokers[i]
            for op in s.ops:
                where = f"{name}.{op.get('name')}"
                v.append(f"void T{name}_Invoker::Invoke_{op.get('name')}({RT}::IService& service, {RT}::BodyReader& request, "
                         f"{RT}::BodyWriter& response) {{")
                v.append(f"  auto& implementation = {RT}::serviceCast<I{name}>(service, {cstr(name)});")
                for k, x in enumerate(op.params):
                    v.append(f"  {self.cpp(x.type, where)} v{k}{{}};")
                reads = [f"v{k}" for k, x in enumerate(op.params) if x.flag in ("In", "InOut")]
                if reads:
                    v.append(f"  request.getAll({', '.join(reads)});")
                v.append("  request.expectEnd();")
                # the call gate: the declared arguments checked before the call, the cost withheld after it
                scoped = [(k, x) for k, x in enumerate(op.params) if x.checked_scope]
                held = [f"v{k}" for k, x in enumerate(op.params) if x.flag in ("Out", "InOut") and
                        (x.withheld or (x.cost != "harmless" and self.lib.withholds(x.type, where)))]
                if op.result and (op.result_cost == "withheld" or
                                  (op.result_cost != "harmless" and self.lib.withholds(op.result, where))):
                    held.insert(0, "result")
                # purchase prices: withheld where the purchase-when argument says the answer is for a
                # purchase, always where the operation has no such argument
                bought = [f"v{k}" for k, x in enumerate(op.params) if x.flag in ("Out", "InOut") and
                          x.cost != "harmless" and self.lib.withholds(x.type, where, "purchase")]
                if op.result and op.result_cost != "harmless" and self.lib.withholds(op.result, where, "purchase"):
                    bought.insert(0, "result")
                when = [(k, x) for k, x in enumerate(op.params) if x.purchase_when is not None]
                if when and not bought:
                    raise DefinitionError(f"{where}.{when[0][1].name}: purchase-when, but the answer holds no purchase field")
                # who may call: every operation but one declared for anyone asks the gate first; an
                # operation declared by no one is the administrator's alone
                kind, rights = op.access or ("administrator", [])
                if scoped or held or bought or kind != "anyone":
                    v.append(f"  auto& gate_ = {RT}::callGate(service, {cstr(name + '.' + op.get('name'))});")
                if kind != "anyone":
                    entries = ", ".join(f"{{0x{a:016X}, {t}, {cstr(c)}}}" for c, a, t in rights)
                    v.append(f"  static constexpr {RT}::AccessRight rights_[] = {{{entries}}};" if rights else
                             f"  constexpr std::span<const {RT}::AccessRight> rights_{{}};")
                    v.append(f"  gate_.checkAccess(rights_, {cstr(op.get('refusal') or '')});")
                for k, x in scoped:
                    scope = SCOPES[x.checked_scope]
                    # an account: an answer of datasets withholds its figures itself, one value cannot
                    if scope == "Account" and (op.result or "").lower() == "binary":
                        scope = "AccountRows"
                    arg = f"std::string_view(v{k})" if x.type.lower() == "string" else f"static_cast<std::int64_t>(v{k})"
                    v.append(f"  gate_.checkScope({RT}::Scope::{scope}, {arg});")
                call = f"implementation.{ident(op.get('name'), 'operation')}({', '.join(f'v{k}' for k in range(len(op.params)))})"
                writes = [f"v{k}" for k, x in enumerate(op.params) if x.flag in ("Out", "InOut")]
                if op.result:
                    v.append(f"  auto result = {call};")
                    writes.insert(0, "result")
                else:
                    v.append(f"  {call};")
                if held or bought:
                    v.append("  if (!gate_.mayViewCost()) {")
                    for h in held:
                        whole = op.result_cost == "withheld" if h == "result" else op.params[int(h[1:])].withheld
                        v.append(f"    {h} = {{}};" if whole else f"    withholdCost({h});")
                    if bought:
                        indent = "    "
                        if when:
                            k, x = when[0]
                            test = " || ".join(f"v{k} == {value}" for value in x.purchase_when)
                            v.append(f"    if ({test}) {{")
                            indent = "      "
                        for h in bought:
                            v.append(f"{indent}withholdPurchasePrices({h});")
                        if when:
                            v.append("    }")
                    v.append("  }")
                if writes:
                    v.append(f"  response.putAll({', '.join(writes)});")
                else:
                    v.append("  (void)response;")
                v.append("}")
                v.append("")
        for i in range(self.shards):
            for kind, body in (("Proxy", proxies[i]), ("Invoker", invokers[i])):
                text = [f"// Generated by server/contract/gen/kvgen.py. Do not edit.", f'#include "{self.prefix}.hpp"', "",
                        f"namespace {self.ns} {{", ""] + body + [f"}}  // namespace {self.ns}"]
                self.files[f"{self.prefix}_{kind}{i}.cpp"] = "\n".join(text) + "\n"

    # ---- registry -------------------------------------------------------------------------------------------
    def registry(self):
        lib = self.lib
        o = [f"// Generated by server/contract/gen/kvgen.py. Do not edit.", f'#include "{self.prefix}.hpp"', "",
             "#include <memory>", "", f"namespace {self.ns} {{", "",
             "extern const std::string_view kDefinitionText;", "", "namespace {", ""]
        o.append(f"using namespace {RT};")
        o.append("")
        o.append("const StructInfo kStructs[] = {")
        for s in lib.structs:
            o.append(f"    {{{cstr(s.get('name'))}, {guid_expr(s.get('uid'), '')}, {cstr(s.get('ancestor') or '')}}},")
        o.append("};")
        o.append("const ArrayInfo kArrays[] = {")
        for a in lib.arrays:
            o.append(f"    {{{cstr(a.get('name'))}, {guid_expr(a.get('uid'), '')}, {cstr(lib.canonical(a.get('element'), ''))}}},")
        o.append("};")
        for e in lib.enums:
            o.append(f"const std::string_view kValues_{e.get('name')}[] = {{{', '.join(cstr(v.get('name')) for v in e.findall('value'))}}};")
        o.append("const EnumInfo kEnums[] = {")
        for e in lib.enums:
            o.append(f"    {{{cstr(e.get('name'))}, {guid_expr(e.get('uid'), '')}, kValues_{e.get('name')}}},")
        o.append("};")
        for x in lib.exceptions:
            o.append(f"[[noreturn]] void raise_{x.get('name')}(const std::string& text, BodyReader& fields) {{")
            o.append(f"  {x.get('name')} e(text);")
            o.append("  e.readFields(fields);")
            o.append("  fields.expectEnd();")
            o.append("  throw e;")
            o.append("}")
        o.append("const ExceptionInfo kExceptions[] = {")
        for x in lib.exceptions:
            o.append(f"    {{{cstr(x.get('name'))}, {guid_expr(x.get('uid'), '')}, {cstr(x.get('ancestor') or '')}, &raise_{x.get('name')}}},")
        o.append("};")
        for k in lib.sinks:
            if not k.events:
                continue
            o.append(f"const EventInfo kEvents_{k.get('name')}[] = {{")
            for ev, params in k.events:
                o.append(f"    {{{cstr(ev)}, 0x{fnv1a(lib.event_signature_text(ev, params, '')):08X}u}},")
            o.append("};")
        o.append("const EventSinkInfo kSinks[] = {")
        for k in lib.sinks:
            events = f"kEvents_{k.get('name')}" if k.events else "std::span<const EventInfo>()"
            o.append(f"    {{{cstr(k.get('name'))}, {guid_expr(k.get('uid'), '')}, {events}}},")
        o.append("};")
        for s in lib.services:
            name = s.get("name")
            has_ops = any(a.ops for a in lib.ancestors(s, lib.svc_by, "service") + [s])
            if has_ops:
                o.append(f"const OperationInfo kOperations_{name}[] = {{")
            for a in lib.ancestors(s, lib.svc_by, "service") + [s]:
                for op in a.ops:
                    where = f"{a.get('name')}.{op.get('name')}"
                    sig = fnv1a(lib.signature_text(op, where))
                    nothing = not op.result and not any(p.flag in ("Out", "InOut") for p in op.params)
                    o.append(f"    {{{cstr(op.get('name'))}, 0x{sig:08X}u, {'true' if nothing else 'false'}, "
                             f"&T{a.get('name')}_Invoker::Invoke_{op.get('name')}}},")
            if has_ops:
                o.append("};")
            if s.get("abstract") != "true":
                o.append(f"std::unique_ptr<IService> createProxy_{name}(IClientChannel& channel) {{")
                o.append(f"  return std::make_unique<T{name}_Proxy>(channel);")
                o.append("}")
        o.append("const ServiceInfo kServices[] = {")
        for s in lib.services:
            name = s.get("name")
            abstract = s.get("abstract") == "true"
            has_ops = any(a.ops for a in lib.ancestors(s, lib.svc_by, "service") + [s])
            ops = f"kOperations_{name}" if has_ops else f"std::span<const OperationInfo>()"
            o.append(f"    {{{cstr(name)}, {guid_expr(s.get('uid'), '')}, {guid_expr(s.get('interface-uid'), '')}, "
                     f"{cstr(s.get('ancestor') or '')}, {'true' if abstract else 'false'}, {ops}, "
                     f"{'nullptr' if abstract else '&createProxy_' + name}}},")
        o.append("};")
        o.append("")
        o.append("}  // namespace")
        o.append("")
        o.append(f"const LibraryInfo& library() {{")
        o.append(f"  static const LibraryInfo info{{{cstr(lib.name)}, {guid_expr(lib.uid, 'library')}, {cstr(lib.version)}, "
                 f"{self.span('kStructs', lib.structs, 'StructInfo')}, {self.span('kArrays', lib.arrays, 'ArrayInfo')}, "
                 f"{self.span('kEnums', lib.enums, 'EnumInfo')}, {self.span('kExceptions', lib.exceptions, 'ExceptionInfo')}, "
                 f"{self.span('kSinks', lib.sinks, 'EventSinkInfo')}, {self.span('kServices', lib.services, 'ServiceInfo')}, "
                 f"kDefinitionText}};")
        o.append("  return info;")
        o.append("}")
        o.append("")
        o.append(f"}}  // namespace {self.ns}")
        text = "\n".join(o) + "\n"
        # empty arrays are not C++: drop the tables that have no rows
        for table, items, typ in (("kStructs", lib.structs, "StructInfo"), ("kArrays", lib.arrays, "ArrayInfo"),
                                  ("kEnums", lib.enums, "EnumInfo"), ("kExceptions", lib.exceptions, "ExceptionInfo"),
                                  ("kSinks", lib.sinks, "EventSinkInfo"), ("kServices", lib.services, "ServiceInfo")):
            if not items:
                text = text.replace(f"const {typ} {table}[] = {{\n}};\n", "")
        self.files[f"{self.prefix}_Registry.cpp"] = text

    @staticmethod
    def span(table, items, typ):
        return table if items else f"std::span<const {RT}::{typ}>()"

    def definition(self):
        text = self.lib.text
        chunks = [text[i:i + 2000] for i in range(0, len(text), 2000)] or [""]
        body = "\n".join("    " + cstr(c) for c in chunks)
        self.files[f"{self.prefix}_Definition.cpp"] = (
            f"// Generated by server/contract/gen/kvgen.py: the definition text of {self.lib.name}, byte for byte.\n"
            f"#include <string_view>\n\nnamespace {self.ns} {{\n\n"
            f"namespace {{\nconstexpr char kText[] =\n{body};\n}}  // namespace\n\n"
            f"extern const std::string_view kDefinitionText;\n"
            f"const std::string_view kDefinitionText(kText, sizeof kText - 1);\n\n}}  // namespace {self.ns}\n")

    # ---- reflection for tests -------------------------------------------------------------------------------
    def reflect(self):
        lib, ns = self.lib, self.ns
        o = [f"// Generated by server/contract/gen/kvgen.py for the tests of {lib.name}. Do not edit.",
             "#pragma once", f'#include "{self.prefix}.hpp"', "", "#include <functional>", "#include <stdexcept>", "",
             f"namespace {ns}::reflect {{", "",
             ""]
        for s in lib.struct_order() + self.exceptions_in_order():
            name = s.get("name")
            anc = s.get("ancestor")
            o.append(f"template <class F> void visitFields(::{ns}::{name}& v, F&& f) {{")
            if anc:
                o.append(f"  visitFields(static_cast<::{ns}::{anc}&>(v), f);")
            for f in s.fields:
                o.append(f"  f(v.{f.member});")
            if not s.fields and not anc:
                o.append("  (void)v; (void)f;")
            o.append("}")
        o.append("")
        o.append("// Implementations of every service interface whose operations all fail; a test overrides what it")
        o.append("// serves. Each takes its ancestor's operations from the ancestor's (virtual) base.")
        for s in self.services_in_order():
            name = s.get("name")
            anc = s.get("ancestor")
            bases = f"public virtual ::{ns}::I{name}" + (f", public virtual I{anc}_TestBase" if anc else "")
            o.append(f"class I{name}_TestBase : {bases} {{")
            o.append(" public:")
            for op in s.ops:
                unnamed = re.sub(r"&\s+[A-Za-z_][A-Za-z0-9_]*", "&", self.op_params(s, op))
                o.append(f"  {self.op_result(s, op)} {ident(op.get('name'), 'operation')}({unnamed}) override {{")
                o.append(f"    throw std::logic_error(\"{name}.{op.get('name')} is not served in this test\");")
                o.append("  }")
            o.append("};")
        o.append("")
        o.append("/// Every operation of every served service (its ancestors' included), as a call through the service's")
        o.append("/// proxy: each argument is `args.template get<T>(service, operation, argument)`, and `visit(argument, value)`")
        o.append("/// sees the result (argument \"\") and each Out and InOut value the answer brings.")
        o.append("struct OperationCall {")
        o.append("  std::string_view service;")
        o.append("  std::string_view operation;")
        o.append("  std::function<void()> call;")
        o.append("};")
        o.append("")
        o.append("template <class Args, class Visit>")
        o.append(f"std::vector<OperationCall> operationCalls({RT}::IClientChannel& channel, Args& args, Visit& visit) {{")
        o.append("  std::vector<OperationCall> calls;")
        for s in lib.services:
            if s.get("abstract") == "true":
                continue
            name = s.get("name")
            for a in lib.ancestors(s, lib.svc_by, "service") + [s]:
                for op in a.ops:
                    where = f"{a.get('name')}.{op.get('name')}"
                    opname = op.get("name")
                    body = [f"::{ns}::T{name}_Proxy proxy_(channel);"]
                    for k, x in enumerate(op.params):
                        body.append(f"auto a{k} = args.template get<{self.cpp(x.type, where)}>({cstr(name)}, {cstr(opname)}, {cstr(x.name)});")
                    call = f"proxy_.{ident(opname, 'operation')}({', '.join(f'a{k}' for k in range(len(op.params)))})"
                    if op.result:
                        body.append(f"auto r_ = {call};")
                        body.append('visit("", r_);')
                    else:
                        body.append(f"{call};")
                    for k, x in enumerate(op.params):
                        if x.flag in ("Out", "InOut"):
                            body.append(f"visit({cstr(x.name)}, a{k});")
                    o.append(f"  calls.push_back({{{cstr(name)}, {cstr(opname)}, [&channel, &args, &visit] {{ {' '.join(body)} }}}});")
        o.append("  return calls;")
        o.append("}")
        o.append("")
        o.append("struct TypeCase {")
        o.append("  std::string_view kind;")
        o.append("  std::string_view name;")
        o.append("  void (*run)();")
        o.append("};")
        o.append("")
        o.append("/// Every structure, array, enumeration and exception, with Runner's static runStruct<T>, runArray<T>,")
        o.append("/// runEnum<T> and runException<T> for it.")
        o.append("template <class Runner>")
        o.append("std::vector<TypeCase> typeCases() {")
        o.append("  return {")
        for s in lib.structs:
            o.append(f"      {{\"struct\", {cstr(s.get('name'))}, &Runner::template runStruct<::{ns}::{s.get('name')}>}},")
        for a in lib.arrays:
            o.append(f"      {{\"array\", {cstr(a.get('name'))}, &Runner::template runArray<::{ns}::{a.get('name')}>}},")
        for e in lib.enums:
            o.append(f"      {{\"enum\", {cstr(e.get('name'))}, &Runner::template runEnum<::{ns}::{e.get('name')}>}},")
        for x in lib.exceptions:
            o.append(f"      {{\"exception\", {cstr(x.get('name'))}, &Runner::template runException<::{ns}::{x.get('name')}>}},")
        o.append("  };")
        o.append("}")
        o.append("")
        o.append(f"}}  // namespace {ns}::reflect")
        self.files[f"{self.prefix}_Reflect.hpp"] = "\n".join(o) + "\n"

    def run(self):
        self.header()
        self.types_cpp()
        self.proxies_invokers()
        self.registry()
        self.definition()
        self.reflect()
        return self.files


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("definition")
    ap.add_argument("outdir")
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--namespace", required=True)
    ap.add_argument("--shards", type=int, default=4)
    ap.add_argument("--print-signatures", action="store_true", help="list each operation's signature text and hash")
    args = ap.parse_args()
    try:
        lib = Library(args.definition)
        if args.print_signatures:
            for s in lib.services:
                for op in s.ops:
                    t = lib.signature_text(op, s.get("name"))
                    print(f"{s.get('name')}.{op.get('name')}\t{t}\t0x{fnv1a(t):08X}")
            return 0
        files = Generator(lib, args.namespace, args.prefix, max(1, args.shards)).run()
    except DefinitionError as e:
        print(f"kvgen: {args.definition}: {e}", file=sys.stderr)
        return 1
    os.makedirs(args.outdir, exist_ok=True)
    for name, text in files.items():
        path = os.path.join(args.outdir, name)
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
