#pragma once

#include "zembra/fb/types.hpp"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Firebird { class IStatement; }

namespace zembra::fb {

class Attachment;
class Transaction;

// A statement prepared once and run many times.
//
// Parameters are written as ":name" (letters, digits, "_" and "$"; matched without regard to case;
// one name may occur several times and is set once) or as "?" markers. Positions count every
// marker from 0 in the order of the text. Markers inside string literals, quoted identifiers and
// comments are not parameters, nor is "::". In EXECUTE BLOCK only the parameter list before AS is
// scanned (":x" in the body names a local variable), and CREATE/ALTER/RECREATE texts are not scanned.
//
// Values are converted to the parameter's type: integers to NUMERIC exactly (or an error when the
// value does not fit), text to numbers and dates by parsing, and so on. BLOB parameters take text
// or Bytes and are written when the statement runs.
//
// Reading: columns count from 0. CHAR values come back without their trailing padding spaces
// unless setTrimChar(false) is called. Reading a NULL as a typed value throws fb::Error; check
// isNull() first, or read a Value or a std::optional<T>.
class Statement {
public:
    Statement(Attachment& attachment, Transaction& tr, std::string_view sql);
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    ~Statement();

    const std::string& sql() const;
    bool isSelect() const;

    // --- parameters
    int parameterCount() const;
    const std::vector<ColumnInfo>& parameters() const;
    // The name of a parameter position ("" for "?").
    const std::string& parameterName(int position) const;
    bool hasParameter(std::string_view name) const;

    template <class T> Statement& set(int position, const T& value) {
        setOne(position, value);
        return *this;
    }
    template <class T> Statement& set(std::string_view name, const T& value) {
        for (int p : positionsOf(name)) setOne(p, value);
        return *this;
    }
    Statement& setNull(int position);
    Statement& setNull(std::string_view name);
    // Every parameter back to NULL.
    void clearParameters();

    // --- running
    // Runs a statement that is not a SELECT. Output values (EXECUTE PROCEDURE, RETURNING) can be
    // read afterwards as the statement's only row.
    void execute(Transaction& tr);
    // Opens the cursor of a SELECT; fetch() moves to each row in turn.
    void open(Transaction& tr);
    bool fetch();
    void close();
    bool isOpen() const;
    // Rows inserted, updated or deleted by the last execute.
    std::uint64_t affectedRows() const;

    // --- results
    int columnCount() const;
    const std::vector<ColumnInfo>& columns() const;
    // Finds a column by alias, then by field name, without regard to case; throws when absent.
    int columnIndex(std::string_view name) const;
    std::optional<int> findColumn(std::string_view name) const;

    bool isNull(int column) const;
    bool isNull(std::string_view name) const { return isNull(columnIndex(name)); }
    std::int64_t getInt64(int column) const;
    std::int32_t getInt32(int column) const;
    double getDouble(int column) const;
    Numeric getNumeric(int column) const;
    bool getBool(int column) const;
    Date getDate(int column) const;
    Time getTime(int column) const;
    Timestamp getTimestamp(int column) const;
    // CHAR/VARCHAR as UTF-8, text BLOBs whole, other kinds in their text form.
    std::string getString(int column) const;
    // CHAR/VARCHAR without a copy: valid until the next fetch or execute.
    std::string_view getStringView(int column) const;
    Bytes getBytes(int column) const;
    Value getValue(int column) const;

    template <class T> T get(int column) const;
    template <class T> T get(std::string_view name) const { return get<T>(columnIndex(name)); }

    void setTrimChar(bool trim);

    Firebird::IStatement* raw() const;

private:
    const std::vector<int>& positionsOf(std::string_view name) const;
    [[noreturn]] void throwOutOfRange(int column) const;
    void setValue(int position, const Value& value);
    void setInt64(int position, std::int64_t value);
    void setDouble(int position, double value);
    void setNumeric(int position, const Numeric& value);
    void setBool(int position, bool value);
    void setDate(int position, const Date& value);
    void setTime(int position, const Time& value);
    void setTimestamp(int position, const Timestamp& value);
    void setText(int position, std::string_view value);
    void setBytes(int position, std::span<const std::uint8_t> value);

    template <class T> struct IsOptional : std::false_type {};
    template <class U> struct IsOptional<std::optional<U>> : std::true_type {};

    template <class T> void setOne(int p, const T& v) {
        if constexpr (std::is_same_v<T, std::nullptr_t>) setNull(p);
        else if constexpr (std::is_same_v<T, bool>) setBool(p, v);
        else if constexpr (std::is_integral_v<T>) setInt64(p, static_cast<std::int64_t>(v));
        else if constexpr (std::is_floating_point_v<T>) setDouble(p, static_cast<double>(v));
        else if constexpr (std::is_same_v<T, Numeric>) setNumeric(p, v);
        else if constexpr (std::is_same_v<T, Date>) setDate(p, v);
        else if constexpr (std::is_same_v<T, Time>) setTime(p, v);
        else if constexpr (std::is_same_v<T, Timestamp>) setTimestamp(p, v);
        else if constexpr (std::is_same_v<T, Bytes>) setBytes(p, v);
        else if constexpr (std::is_same_v<T, Value>) setValue(p, v);
        else if constexpr (IsOptional<T>::value) {
            if (v) setOne(p, *v); else setNull(p);
        }
        else if constexpr (std::is_convertible_v<const T&, std::string_view>) setText(p, std::string_view(v));
        else static_assert(sizeof(T) == 0, "no parameter conversion for this type");
    }

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

template <class T> T Statement::get(int column) const {
    if constexpr (IsOptional<T>::value) {
        if (isNull(column)) return std::nullopt;
        return get<typename T::value_type>(column);
    }
    else if constexpr (std::is_same_v<T, bool>) return getBool(column);
    else if constexpr (std::is_same_v<T, std::int64_t>) return getInt64(column);
    else if constexpr (std::is_integral_v<T>) {
        std::int64_t v = getInt64(column);
        if (!std::in_range<T>(v)) throwOutOfRange(column);
        return static_cast<T>(v);
    }
    else if constexpr (std::is_floating_point_v<T>) return static_cast<T>(getDouble(column));
    else if constexpr (std::is_same_v<T, Numeric>) return getNumeric(column);
    else if constexpr (std::is_same_v<T, Date>) return getDate(column);
    else if constexpr (std::is_same_v<T, Time>) return getTime(column);
    else if constexpr (std::is_same_v<T, Timestamp>) return getTimestamp(column);
    else if constexpr (std::is_same_v<T, std::string>) return getString(column);
    else if constexpr (std::is_same_v<T, Bytes>) return getBytes(column);
    else if constexpr (std::is_same_v<T, Value>) return getValue(column);
    else static_assert(sizeof(T) == 0, "no column conversion for this type");
}

// EXECUTE PROCEDURE name(args...): the output parameters are the returned statement's only row.
// `name` must be a plain identifier (letters, digits, "_", "$") or a double-quoted one.
Statement executeProcedure(Attachment& attachment, Transaction& tr, std::string_view name,
                           std::span<const Value> args);
Statement executeProcedure(Attachment& attachment, Transaction& tr, std::string_view name,
                           std::initializer_list<Value> args = {});
// SELECT * FROM name(args...), opened: fetch() the rows.
Statement selectProcedure(Attachment& attachment, Transaction& tr, std::string_view name,
                          std::span<const Value> args);
Statement selectProcedure(Attachment& attachment, Transaction& tr, std::string_view name,
                          std::initializer_list<Value> args = {});

} // namespace zembra::fb
