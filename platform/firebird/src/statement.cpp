/*
 * Runs one SQL statement through the engine's message buffers: values are stored at fixed offsets
 * in an input buffer, and rows are read from an output buffer in the same way. A Statement takes a
 * Prepared from the attachment's cache or prepares one, and hands it back when destroyed. Setters
 * go either straight to the buffer, when the types match, or through writeValue, which converts;
 * getters mirror this with readValue. A non-SELECT goes through execute, a SELECT through open and
 * then fetch, and both first pass beforeRun, which closes the old cursor and writes the BLOBs.
 * Getters work only while haveRow is true.
 */
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include "internal.hpp"
#include "sql_text.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace zembra::fb {

using detail::AttachmentState;
using detail::Field;
using detail::Prepared;

namespace {

// The OCTETS character set, which marks binary data: such a CHAR is padded with zero bytes, not
// trimmed, and read as Bytes instead of a string.
constexpr unsigned kOctets = 1;
// ISC_DATE counts days from 1858-11-17; 1970-01-01 is day 40587.
constexpr int kUnixEpochMjd = 40587;

// Copies bytes instead of casting the pointer, because a field's address in the byte buffer need
// not suit T's alignment, and a cast would break the aliasing rules.
template <class T> T load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// Callers name T explicitly, since it decides how many bytes are written: store<short>(p, -1)
// writes two, whereas a deduced int would spill into the next field.
template <class T> void store(unsigned char* p, T v) { std::memcpy(p, &v, sizeof v); }

// Expects the type code with its nullable bit already cleared, as describe does; a code with that
// bit set would match no case and end up as Other.
SqlType sqlType(unsigned t) {
    switch (t) {
    case SQL_TEXT: return SqlType::Char;
    case SQL_VARYING: return SqlType::VarChar;
    case SQL_SHORT: return SqlType::SmallInt;
    case SQL_LONG: return SqlType::Integer;
    case SQL_INT64: return SqlType::BigInt;
    case SQL_FLOAT: return SqlType::Float;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return SqlType::Double;
    case SQL_TYPE_DATE: return SqlType::Date;
    case SQL_TYPE_TIME: return SqlType::Time;
    case SQL_TIMESTAMP: return SqlType::Timestamp;
    case SQL_BLOB: return SqlType::Blob;
    case SQL_BOOLEAN: return SqlType::Boolean;
    case SQL_NULL: return SqlType::Null;
    default: return SqlType::Other;
    }
}

// Turns one side's metadata, input or output, into three parallel results: the offsets used to
// reach the values, the public column information, and a message buffer of the size the engine
// asks for. Index i means the same field in both vectors.
void describe(AttachmentState& s, Firebird::IMessageMetadata* meta, std::vector<Field>& fields,
              std::vector<ColumnInfo>& infos, std::vector<unsigned char>& buffer) {
    auto& st = s.status;
    unsigned n = meta->getCount(&st.w);
    st.check();
    fields.resize(n);
    infos.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        Field& f = fields[i];
        // The lowest bit only says that the field may be NULL. Clearing it leaves the plain code,
        // so 449 becomes 448, SQL_VARYING, and comparisons elsewhere need just one constant per
        // type.
        f.type = meta->getType(&st.w, i) & ~1u;
        f.subType = meta->getSubType(&st.w, i);
        // The engine gives decimal places as a negative scale: NUMERIC(9,2) reports -2, which
        // becomes 2 places here.
        f.places = -meta->getScale(&st.w, i);
        f.length = meta->getLength(&st.w, i);
        f.charSet = meta->getCharSet(&st.w, i);
        f.offset = meta->getOffset(&st.w, i);
        f.nullOffset = meta->getNullOffset(&st.w, i);
        ColumnInfo& c = infos[i];
        c.name = meta->getField(&st.w, i);
        c.alias = meta->getAlias(&st.w, i);
        c.relation = meta->getRelation(&st.w, i);
        c.type = sqlType(f.type);
        c.subType = f.subType;
        c.scale = f.places;
        c.length = f.length;
        c.charSet = f.charSet;
        c.nullable = meta->isNullable(&st.w, i);
        st.check();
    }
    unsigned len = meta->getMessageLength(&st.w);
    st.check();
    buffer.assign(len, 0);
    // Every parameter starts as NULL.
    for (const Field& f : fields) store<short>(buffer.data() + f.nullOffset, -1);
}

// Returns a view into buf, not a copy, so it holds only until the buffer is written again. A
// VARCHAR starts with a two-byte length that bounds the view, and trim does not touch it. A CHAR
// fills its whole length, so "AB" in a CHAR(5) is five bytes and is cut back to two when trim is
// set.
std::string_view textOf(const Field& f, const unsigned char* buf, bool trim) {
    const char* p = reinterpret_cast<const char*>(buf + f.offset);
    if (f.type == SQL_VARYING) return std::string_view(p + 2, load<std::uint16_t>(buf + f.offset));
    std::string_view v(p, f.length);
    if (trim && f.charSet != kOctets) {
        auto end = v.find_last_not_of(' ');
        // A CHAR of nothing but blanks has no last non-blank character and gives an empty view.
        v = end == std::string_view::npos ? std::string_view() : v.substr(0, end + 1);
    }
    return v;
}

// Moves the day count from the 1858 epoch to the 1970 one: 40588 - 40587 = 1, which is 1970-01-02.
Date dateOf(ISC_DATE d) { return Date(std::chrono::sys_days{std::chrono::days{d - kUnixEpochMjd}}); }
// The count is passed on unchanged, so Time::Ticks has to keep the unit of ISC_TIME, a
// ten-thousandth of a second; 36000000 is 01:00:00.
Time timeOf(ISC_TIME t) { return Time(Time::Ticks{static_cast<std::int64_t>(t)}); }
// The reverse of dateOf: 1970-01-02 is day 1 of the system clock and becomes 40588.
ISC_DATE iscDate(const Date& d) {
    return static_cast<ISC_DATE>(d.sysDays().time_since_epoch().count() + kUnixEpochMjd);
}
ISC_TIME iscTime(const Time& t) { return static_cast<ISC_TIME>(t.sinceMidnight().count()); }

// Gives the stored integer sign-extended but without its scale: 12.34 in a field with two places
// comes back as 1234. Any type other than SQL_SHORT and SQL_LONG is read as eight bytes, so
// callers check for an integer type first.
std::int64_t intOf(const Field& f, const unsigned char* buf) {
    switch (f.type) {
    case SQL_SHORT: return load<std::int16_t>(buf + f.offset);
    case SQL_LONG: return load<std::int32_t>(buf + f.offset);
    default: return load<std::int64_t>(buf + f.offset);
    }
}

// Reads the blob whole.
std::string readBlob(AttachmentState& s, Firebird::ITransaction* tra, ISC_QUAD id) {
    if (!tra) throw Error("no transaction to read the BLOB in");
    auto& st = s.status;
    Firebird::IBlob* blob = s.attachment()->openBlob(&st.w, tra, &id, 0, nullptr);
    st.check();
    // A close that succeeds also releases the interface, so the guard is only for the paths that
    // throw before that. Its pointer is cleared after the close has been checked; otherwise the
    // blob would be released twice.
    struct Guard {
        Firebird::IBlob* b;
        ~Guard() { if (b) b->release(); }
    } guard{blob};
    std::string out;
    // The total length is only used to reserve memory, and the loop below finds the end by itself.
    // The answer is an item byte, a two-byte length and the value, lowest byte first: 70000 bytes
    // arrive as the item, 4 0, then 112 17 1 0.
    const unsigned char items[] = {isc_info_blob_total_length};
    unsigned char info[32] = {};
    blob->getInfo(&st.w, sizeof items, items, sizeof info, info);
    st.check();
    if (info[0] == isc_info_blob_total_length) {
        auto len = static_cast<short>(isc_vax_integer(reinterpret_cast<const char*>(info + 1), 2));
        out.reserve(static_cast<std::size_t>(isc_vax_integer(reinterpret_cast<const char*>(info + 3), len)));
    }
    char chunk[65535];
    for (;;) {
        unsigned got = 0;
        int r = blob->getSegment(&st.w, sizeof chunk, chunk, &got);
        // RESULT_SEGMENT means that the segment did not fit and its rest follows with the next
        // call. The pieces are simply joined, so it is handled like RESULT_OK.
        if (r == Firebird::IStatus::RESULT_OK || r == Firebird::IStatus::RESULT_SEGMENT) {
            out.append(chunk, got);
            continue;
        }
        if (r == Firebird::IStatus::RESULT_NO_DATA) break;
        // Throws the engine's own error if the status holds one; the general message after it
        // covers a result code that came without one.
        st.check();
        throw Error("reading a BLOB failed");
    }
    blob->close(&st.w);
    st.check();
    guard.b = nullptr;
    return out;
}

// Creates a BLOB in the given transaction and returns the ID to put in a parameter. The data is
// cut to the largest segment length, so 70000 bytes go out as 65535 and 4465. Empty data skips the
// loop and gives an empty BLOB, which is not the same as NULL.
ISC_QUAD writeBlob(AttachmentState& s, Firebird::ITransaction* tra, std::string_view data) {
    auto& st = s.status;
    ISC_QUAD id{};
    Firebird::IBlob* blob = s.attachment()->createBlob(&st.w, tra, &id, 0, nullptr);
    st.check();
    struct Guard {
        Firebird::IBlob* b;
        ~Guard() { if (b) b->release(); }
    } guard{blob};
    constexpr std::size_t segment = 65535;
    for (std::size_t at = 0; at < data.size(); at += segment) {
        std::size_t n = std::min(segment, data.size() - at);
        blob->putSegment(&st.w, static_cast<unsigned>(n), data.data() + at);
        st.check();
    }
    blob->close(&st.w);
    st.check();
    // As in readBlob, the successful close has released the interface, so the guard must let go of
    // it.
    guard.b = nullptr;
    return id;
}

// Decides whether the monitor sees a parameter's value or "***". Case does not matter and the word
// may stand anywhere, so new_password matches too.
bool containsPassword(std::string_view name) {
    return detail::upperAscii(name).find("PASSWORD") != std::string::npos;
}

} // namespace

// The state behind a Statement. The buffers live in ps and survive in the cache, while the cursor,
// the row flags and the BLOB values belong to this one use of it.
struct Statement::Impl {
    // Shared, so that the status and the cache outlive a closed attachment; a null att inside it
    // is the sign that the connection is gone.
    std::shared_ptr<AttachmentState> state;
    std::unique_ptr<Prepared> ps;  // in this statement's sole use until it is destroyed
    // The buffer can hold only a BLOB's ID, and that exists only once a transaction is known. The
    // content waits here until beforeRun; an empty optional means NULL or a parameter of another
    // type.
    std::vector<std::optional<std::string>> blobData;  // per position: the value of a BLOB parameter
    Firebird::IResultSet* cursor = nullptr;
    std::shared_ptr<detail::TransactionHandle> tra;  // of the last run, for reading BLOBs
    // True while outBuf holds a row that getters may read: after a successful fetch, or after an
    // execute that returned output.
    bool haveRow = false;
    // Lets fetch tell a cursor that ran to its end, where it returns false again, from one that
    // was never opened or was closed early, where it throws.
    bool ended = false;
    bool trimChar = true;

    // Gives the prepared statement back to the attachment's cache, its cursor closed, or frees it
    // when the attachment is gone.
    ~Impl() {
        // The cursor goes first, because the next user of the cached statement may want to open
        // one of its own. Quiet mode is needed as a destructor must not throw.
        closeCursor(true);
        if (!ps) return;
        if (state->att) state->statements.put(std::move(ps));
        else ps->discard(false);
    }

    void closeCursor(bool quiet) {
        if (!cursor) return;
        // The member is emptied before anything can fail, so a throw from here leaves no pointer
        // that a later call would close again.
        Firebird::IResultSet* c = std::exchange(cursor, nullptr);
        // Without an attachment there is no one to send a close to, so only the local interface is
        // released.
        if (!state->att) {
            c->release();
            return;
        }
        if (!quiet) {
            auto& st = state->status;
            c->close(&st.w);
            // A successful close has already released the cursor. After a failed one it is still
            // ours, and it is released before check throws, so that the error path does not leak
            // it.
            if (!(st.w.getState() & Firebird::IStatus::STATE_ERRORS)) return;
            c->release();
            st.check();
            return;
        }
        // Quietly, as in a destructor: a status of its own leaves any error in flight alone.
        detail::Status st;
        c->close(&st.w);
        if (st.w.getState() & Firebird::IStatus::STATE_ERRORS) c->release();
    }

    // The range check behind every access by position; the first parameter is 0.
    Field& param(int p) {
        if (p < 0 || static_cast<std::size_t>(p) >= ps->in.size())
            throw Error("parameter position " + std::to_string(p) + " is outside 0.." + std::to_string(ps->in.size()) +
                        " of \"" + ps->sql + "\"");
        return ps->in[static_cast<std::size_t>(p)];
    }
    // Checks the index before the row, so a wrong column is reported as such even when nothing has
    // been fetched.
    const Field& column(int c) const {
        if (c < 0 || static_cast<std::size_t>(c) >= ps->out.size())
            throw Error("column " + std::to_string(c) + " is outside the " + std::to_string(ps->out.size()) + " columns");
        if (!haveRow) throw Error("no current row");
        return ps->out[static_cast<std::size_t>(c)];
    }
    // The indicator is a short next to the value, 0 for a value and -1 for NULL. It is set after
    // the value is stored, so a conversion that throws does not turn a NULL parameter into a
    // half-written one.
    void setNotNull(const Field& f) { store<short>(ps->inBuf.data() + f.nullOffset, 0); }
    // Names the parameter as the text does, ":ID" or "?2" for an unnamed one. The opening word
    // "parameter " matters: writeValue looks for it to recognise these messages.
    [[noreturn]] void badParam(int p, const std::string& why) const {
        const std::string& n = ps->names[static_cast<std::size_t>(p)];
        throw Error("parameter " + (n.empty() ? "?" + std::to_string(p) : ":" + n) + ": " + why);
    }

    // Takes units already scaled to the field, so 12.34 for two places comes in as 1234. The range
    // is checked before the store: 40000 for a SMALLINT throws and leaves the previous value and
    // indicator as they were.
    void writeInt(int p, const Field& f, std::int64_t units) {
        unsigned char* at = ps->inBuf.data() + f.offset;
        switch (f.type) {
        case SQL_SHORT:
            if (!std::in_range<std::int16_t>(units)) badParam(p, "value out of range");
            store<std::int16_t>(at, static_cast<std::int16_t>(units));
            break;
        case SQL_LONG:
            if (!std::in_range<std::int32_t>(units)) badParam(p, "value out of range");
            store<std::int32_t>(at, static_cast<std::int32_t>(units));
            break;
        default: store<std::int64_t>(at, units); break;
        }
        setNotNull(f);
    }

    // Lengths are in bytes, so a text with multi-byte characters can be refused although it has
    // few enough characters. A VARCHAR gets its two-byte length and then the text, without
    // padding. A CHAR is filled up to its full length: "AB" for a CHAR(5) is followed by three
    // blanks, or by zero bytes for binary data.
    void writeText(int p, const Field& f, std::string_view s) {
        if (s.size() > f.length)
            badParam(p, "text of " + std::to_string(s.size()) + " bytes is longer than the " +
                            std::to_string(f.length) + " the parameter holds");
        unsigned char* at = ps->inBuf.data() + f.offset;
        if (f.type == SQL_VARYING) {
            store<std::uint16_t>(at, static_cast<std::uint16_t>(s.size()));
            std::memcpy(at + 2, s.data(), s.size());
        } else {
            std::memcpy(at, s.data(), s.size());
            std::memset(at + s.size(), f.charSet == kOctets ? 0 : ' ', f.length - s.size());
        }
        setNotNull(f);
    }

    // The general way in for any Value, converting it to the parameter's type; the typed setters
    // come here when their own type does not match.
    void writeValue(int p, const Value& v) {
        Field& f = param(p);
        // Dropped first, even for NULL, since beforeRun writes a BLOB wherever content is present
        // and would otherwise send the old one.
        blobData[static_cast<std::size_t>(p)].reset();
        if (v.isNull()) {
            store<short>(ps->inBuf.data() + f.nullOffset, -1);
            return;
        }
        unsigned char* at = ps->inBuf.data() + f.offset;
        try {
            switch (f.type) {
            case SQL_SHORT:
            case SQL_LONG:
            case SQL_INT64: {
                // Brings the number to the field's places before taking its units: 12.5 for a
                // NUMERIC(9,2) becomes 12.50 and is written as 1250.
                Numeric n = v.kind() == ValueKind::Double ? Numeric::fromDouble(v.asDouble(), f.places)
                                                          : v.asNumeric().rescaled(f.places);
                writeInt(p, f, n.units());
                return;
            }
            case SQL_FLOAT: store<float>(at, static_cast<float>(v.asDouble())); break;
            case SQL_DOUBLE:
            case SQL_D_FLOAT: store<double>(at, v.asDouble()); break;
            case SQL_TYPE_DATE: store<ISC_DATE>(at, iscDate(v.asDate())); break;
            case SQL_TYPE_TIME: store<ISC_TIME>(at, iscTime(v.asTime())); break;
            case SQL_TIMESTAMP: {
                Timestamp t = v.asTimestamp();
                store<ISC_DATE>(at, iscDate(t.date()));
                store<ISC_TIME>(at + sizeof(ISC_DATE), iscTime(t.time()));
                break;
            }
            case SQL_TEXT:
            case SQL_VARYING: writeText(p, f, v.asString()); return;
            case SQL_BLOB:
                if (v.kind() != ValueKind::Text && v.kind() != ValueKind::Bytes)
                    badParam(p, std::string("a BLOB takes text or bytes, not ") + toString(v.kind()));
                // Only the content is kept here. The ID field is filled by beforeRun, because a
                // BLOB has to be created in the transaction of the run.
                blobData[static_cast<std::size_t>(p)] = v.asString();
                break;
            case SQL_BOOLEAN: store<FB_BOOLEAN>(at, v.asBool() ? FB_TRUE : FB_FALSE); break;
            // Such a parameter, as in "? IS NULL", carries no data; the indicator alone says what
            // it is.
            case SQL_NULL: break;
            default: badParam(p, "the parameter's type is not supported");
            }
        } catch (const Error& e) {
            // Messages from badParam already name the parameter and pass through unchanged.
            // Others, such as a failed conversion, get the name put in front; without this test a
            // range error would name it twice.
            if (e.gdsCodes().empty() && std::string_view(e.what()).starts_with("parameter ")) throw;
            badParam(p, e.what());
        }
        setNotNull(f);
    }

    // Takes the buffer as an argument because it reads rows from outBuf and, for the monitor,
    // parameters from inBuf. NULL gives an empty Value instead of an error.
    Value readValue(const Field& f, const unsigned char* buf) const {
        if (load<short>(buf + f.nullOffset)) return Value();
        const unsigned char* at = buf + f.offset;
        switch (f.type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            std::int64_t v = intOf(f, buf);
            // A scaled integer stays exact as a Numeric, so 1234 with two places is 12.34; without
            // places it is a plain 64-bit integer.
            if (f.places > 0) return Numeric(v, f.places);
            return v;
        }
        case SQL_FLOAT: return static_cast<double>(load<float>(at));
        case SQL_DOUBLE:
        case SQL_D_FLOAT: return load<double>(at);
        case SQL_TYPE_DATE: return dateOf(load<ISC_DATE>(at));
        case SQL_TYPE_TIME: return timeOf(load<ISC_TIME>(at));
        case SQL_TIMESTAMP:
            return Timestamp(dateOf(load<ISC_DATE>(at)), timeOf(load<ISC_TIME>(at + sizeof(ISC_DATE))));
        case SQL_TEXT:
        case SQL_VARYING: {
            std::string_view t = textOf(f, buf, trimChar);
            if (f.charSet == kOctets) return Bytes(t.begin(), t.end());
            return std::string(t);
        }
        case SQL_BLOB: {
            // A row stays in the buffer after its transaction ends, but for a BLOB it holds only
            // the ID, and the content can no longer be fetched.
            if (!tra || !tra->tra) throw Error("the transaction that read this row has ended; its BLOBs are gone");
            std::string data = readBlob(*state, tra->tra, load<ISC_QUAD>(at));
            // Subtype 1 is text and is returned as a string, every other subtype as Bytes.
            if (f.subType == 1) return data;
            return Bytes(data.begin(), data.end());
        }
        case SQL_BOOLEAN: return load<FB_BOOLEAN>(at) != FB_FALSE;
        default: throw Error("a column of an unsupported type");
        }
    }

    bool isSelect() const { return ps->type == isc_info_sql_stmt_select || ps->type == isc_info_sql_stmt_select_for_upd; }

    // Before each run: the BLOB parameters are written anew, and the monitor is told.
    void beforeRun(const Transaction& tr) {
        Firebird::ITransaction* t = tr.raw();
        // The statement can have only one open cursor, so the old one is closed before the new
        // run. If that throws, no BLOB has been written yet and the parameters are intact.
        closeCursor(false);
        haveRow = false;
        ended = false;
        // Puts the new ID into the parameter's field. The content stays in blobData, so the same
        // statement can be run again, also in another transaction.
        for (std::size_t p = 0; p < ps->in.size(); ++p)
            if (blobData[p]) store<ISC_QUAD>(ps->inBuf.data() + ps->in[p].offset, writeBlob(*state, t, *blobData[p]));
        if (state->hook) {
            std::vector<MonitorParameter> params;
            params.reserve(ps->in.size());
            for (std::size_t p = 0; p < ps->in.size(); ++p) {
                MonitorParameter mp;
                mp.name = ps->names[p].empty() ? "?" + std::to_string(p) : ps->names[p];
                // The order of these tests counts. The name comes first, so a masked parameter
                // does not even show that it is NULL. BLOBs are caught before readValue, which
                // would fetch the content back, and through tra, which still belongs to the
                // previous run here.
                if (containsPassword(mp.name)) mp.value = "***";
                else if (load<short>(ps->inBuf.data() + ps->in[p].nullOffset)) mp.value = "NULL";
                else if (ps->in[p].type == SQL_BLOB) mp.value = "(BLOB, " + std::to_string(blobData[p] ? blobData[p]->size() : 0) + " bytes)";
                else mp.value = readValue(ps->in[p], ps->inBuf.data()).asString();
                params.push_back(std::move(mp));
            }
            state->hook(MonitorEvent{ps->sql, params});
        }
        // Kept for readValue, which needs the transaction of this run to open the BLOBs of its
        // rows.
        tra = tr.handle();
    }
};

namespace {

// Prepares a text anew: the engine's statement, its description and its buffers.
std::unique_ptr<Prepared> prepare(AttachmentState& state, Firebird::ITransaction* tra, std::string_view sql) {
    auto p = std::make_unique<Prepared>();
    p->sql = std::string(sql);
    p->epoch = detail::metadataEpoch();  // read first: DDL that ends meanwhile makes it stale
    detail::ParsedSql parsed = detail::parseParameters(sql);
    p->native = std::move(parsed.native);
    auto& st = state.status;
    // The metadata is asked for together with the prepare, as all of it is read just below. The
    // engine gets the text with "?", while the caller's own text is kept for messages and the
    // monitor.
    p->stmt = state.attachment()->prepare(&st.w, tra, 0, p->native.c_str(), SQL_DIALECT_V6,
                                          Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    st.check();
    // Counts real prepares only; a statement found in the cache does not come through here.
    ++state.statements.prepares;
    p->type = p->stmt->getType(&st.w);
    p->inMeta = p->stmt->getInputMetadata(&st.w);
    st.check();
    p->outMeta = p->stmt->getOutputMetadata(&st.w);
    st.check();
    describe(state, p->inMeta, p->in, p->inInfo, p->inBuf);
    describe(state, p->outMeta, p->out, p->outInfo, p->outBuf);
    p->names = std::move(parsed.names);
    // Makes names exactly as long as the parameter list, so that it can be indexed by any valid
    // position; places without a marker get an empty name.
    p->names.resize(p->in.size());
    for (std::size_t i = 0; i < p->names.size(); ++i) {
        if (p->names[i].empty()) continue;
        p->inInfo[i].name = p->inInfo[i].alias = p->names[i];
        std::string key = detail::upperAscii(p->names[i]);
        // Groups the positions of a name regardless of case: "A = :id OR B = :ID" gives one entry,
        // ID with positions 0 and 1.
        auto it = std::find_if(p->byName.begin(), p->byName.end(), [&](const auto& e) { return e.first == key; });
        if (it == p->byName.end()) p->byName.emplace_back(std::move(key), std::vector<int>{static_cast<int>(i)});
        else it->second.push_back(static_cast<int>(i));
    }
    return p;
}

} // namespace

// The attachment's prepared statement of this text when one is kept and not in use, otherwise
// one prepared now.
Statement::Statement(Attachment& attachment, Transaction& tr, std::string_view sql) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.state = attachment.state();
    if (!m.state) throw Error("the attachment is not open");
    m.state->attachment();
    if (!tr.raw()) throw Error("the transaction is not active");
    // An empty result means that no kept statement can be used, and the text is prepared in the
    // caller's transaction.
    m.ps = m.state->statements.take(sql);
    if (!m.ps) m.ps = prepare(*m.state, tr.raw(), sql);
    m.blobData.resize(m.ps->in.size());
}

// Defaulted here and not in the class, because destroying or moving over the unique_ptr needs Impl
// to be complete.
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

const std::string& Statement::sql() const { return impl_->ps->sql; }
bool Statement::isSelect() const { return impl_->isSelect(); }
int Statement::parameterCount() const { return static_cast<int>(impl_->ps->in.size()); }
const std::vector<ColumnInfo>& Statement::parameters() const { return impl_->ps->inInfo; }

const std::string& Statement::parameterName(int position) const {
    // Called only for its range check, which must come before names is indexed.
    impl_->param(position);
    return impl_->ps->names[static_cast<std::size_t>(position)];
}

bool Statement::hasParameter(std::string_view name) const {
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    std::string key = detail::upperAscii(name);
    for (const auto& e : impl_->ps->byName)
        if (e.first == key) return true;
    return false;
}

// Accepts the name with or without its colon, in any case. The reference points into the prepared
// statement and must not be kept longer than this Statement; unlike hasParameter, an unknown name
// throws.
const std::vector<int>& Statement::positionsOf(std::string_view name) const {
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    for (const auto& e : impl_->ps->byName)
        if (detail::equalsNoCase(e.first, name)) return e.second;
    throw Error("the statement has no parameter :" + std::string(name) + ": \"" + impl_->ps->sql + "\"");
}

// The column is not checked here, so it has to be one that has already been read successfully.
void Statement::throwOutOfRange(int column) const {
    throw Error("the value of column " + impl_->ps->outInfo[static_cast<std::size_t>(column)].alias +
                " does not fit the type asked for");
}

Statement& Statement::setNull(int position) {
    impl_->writeValue(position, Value());
    return *this;
}

Statement& Statement::setNull(std::string_view name) {
    // A name used several times in the text has several positions, and each of them must be set.
    for (int p : positionsOf(name)) setNull(p);
    return *this;
}

void Statement::clearParameters() {
    for (std::size_t p = 0; p < impl_->ps->in.size(); ++p) setNull(static_cast<int>(p));
}

void Statement::setValue(int position, const Value& value) { impl_->writeValue(position, value); }

void Statement::setInt64(int position, std::int64_t value) {
    Impl& m = *impl_;
    const Field& f = m.param(position);
    // The short way is only for fields without decimal places. The number 5 for a NUMERIC(9,2) has
    // to go through writeValue, which stores 500; writing 5 directly would mean 0.05.
    if ((f.type == SQL_INT64 || f.type == SQL_LONG || f.type == SQL_SHORT) && f.places == 0) {
        m.blobData[static_cast<std::size_t>(position)].reset();
        m.writeInt(position, f, value);
        return;
    }
    m.writeValue(position, Value(value));
}

void Statement::setDouble(int position, double value) {
    Impl& m = *impl_;
    const Field& f = m.param(position);
    // Only a full double is stored directly. FLOAT needs narrowing and an exact field needs
    // rounding to its places, and writeValue does both.
    if (f.type == SQL_DOUBLE) {
        store<double>(m.ps->inBuf.data() + f.offset, value);
        m.setNotNull(f);
        return;
    }
    m.writeValue(position, Value(value));
}

void Statement::setNumeric(int position, const Numeric& value) {
    Impl& m = *impl_;
    const Field& f = m.param(position);
    // With equal scales the units can be copied as they are. Otherwise they must be rescaled: 125
    // units at one place are 1250 at two.
    if ((f.type == SQL_INT64 || f.type == SQL_LONG || f.type == SQL_SHORT) && f.places == value.scale()) {
        m.blobData[static_cast<std::size_t>(position)].reset();
        m.writeInt(position, f, value.units());
        return;
    }
    m.writeValue(position, Value(value));
}

void Statement::setBool(int position, bool value) {
    Impl& m = *impl_;
    const Field& f = m.param(position);
    if (f.type == SQL_BOOLEAN) {
        store<FB_BOOLEAN>(m.ps->inBuf.data() + f.offset, value ? FB_TRUE : FB_FALSE);
        m.setNotNull(f);
        return;
    }
    m.writeValue(position, Value(value));
}

void Statement::setDate(int position, const Date& value) {
    Impl& m = *impl_;
    const Field& f = m.param(position);
    if (f.type == SQL_TYPE_DATE) {
        store<ISC_DATE>(m.ps->inBuf.data() + f.offset, iscDate(value));
        m.setNotNull(f);
        return;
    }
    m.writeValue(position, Value(value));
}

void Statement::setTime(int position, const Time& value) {
    Impl& m = *impl_;
    const Field& f = m.param(position);
    if (f.type == SQL_TYPE_TIME) {
        store<ISC_TIME>(m.ps->inBuf.data() + f.offset, iscTime(value));
        m.setNotNull(f);
        return;
    }
    m.writeValue(position, Value(value));
}

void Statement::setTimestamp(int position, const Timestamp& value) {
    Impl& m = *impl_;
    const Field& f = m.param(position);
    if (f.type == SQL_TIMESTAMP) {
        // A timestamp field is a date followed directly by a time, so the second half starts
        // sizeof(ISC_DATE) further on.
        store<ISC_DATE>(m.ps->inBuf.data() + f.offset, iscDate(value.date()));
        store<ISC_TIME>(m.ps->inBuf.data() + f.offset + sizeof(ISC_DATE), iscTime(value.time()));
        m.setNotNull(f);
        return;
    }
    m.writeValue(position, Value(value));
}

void Statement::setText(int position, std::string_view value) {
    Impl& m = *impl_;
    const Field& f = m.param(position);
    // Text for any other type is converted by writeValue, with errors that name the parameter.
    if (f.type == SQL_VARYING || f.type == SQL_TEXT) {
        m.writeText(position, f, value);
        return;
    }
    m.writeValue(position, Value(value));
}

void Statement::setBytes(int position, std::span<const std::uint8_t> value) {
    impl_->writeValue(position, Value(Bytes(value.begin(), value.end())));
}

void Statement::execute(Transaction& tr) {
    Impl& m = *impl_;
    if (m.isSelect()) throw Error("a SELECT is run with open(): \"" + m.ps->sql + "\"");
    if (!tr.raw()) throw Error("the transaction is not active");
    m.beforeRun(tr);
    // Announced before the engine runs the DDL, and so also when the DDL then fails.
    if (m.ps->type == isc_info_sql_stmt_ddl) detail::beginMetadataChange(*m.state);
    auto& st = m.state->status;
    // Output without a cursor comes from EXECUTE PROCEDURE or a RETURNING clause. The row is
    // written straight into outBuf, and the getters can be used at once, without fetch.
    const bool output = !m.ps->out.empty();
    m.ps->stmt->execute(&st.w, tr.raw(), m.ps->inMeta, m.ps->inBuf.data(), output ? m.ps->outMeta : nullptr,
                    output ? m.ps->outBuf.data() : nullptr);
    st.check();
    m.haveRow = output;
}

// Leaves the cursor before the first row, so nothing can be read until fetch has returned true.
void Statement::open(Transaction& tr) {
    Impl& m = *impl_;
    if (!m.isSelect()) throw Error("only a SELECT has a cursor: \"" + m.ps->sql + "\"");
    if (!tr.raw()) throw Error("the transaction is not active");
    m.beforeRun(tr);
    auto& st = m.state->status;
    m.cursor = m.ps->stmt->openCursor(&st.w, tr.raw(), m.ps->inMeta, m.ps->inBuf.data(), m.ps->outMeta, 0);
    st.check();
}

// Each row overwrites outBuf, which ends the life of views from getStringView. After the last row
// the cursor closes itself, and further calls keep returning false.
bool Statement::fetch() {
    Impl& m = *impl_;
    if (!m.cursor) {
        if (m.ended) return false;
        throw Error("the statement has no open cursor");
    }
    auto& st = m.state->status;
    int r = m.cursor->fetchNext(&st.w, m.ps->outBuf.data());
    if (r == Firebird::IStatus::RESULT_OK) {
        m.haveRow = true;
        return true;
    }
    // Any result other than a row comes here, and check separates an error, which throws, from the
    // normal end of the rows.
    st.check();
    m.haveRow = false;
    // Set before the close, so that even if closing throws, the next fetch reports the end instead
    // of a missing cursor.
    m.ended = true;
    m.closeCursor(false);
    return false;
}

// Leaves ended alone: after closing early, fetch throws, while after a finished cursor it still
// returns false.
void Statement::close() {
    impl_->closeCursor(false);
    impl_->haveRow = false;
}

bool Statement::isOpen() const { return impl_->cursor != nullptr; }

std::uint64_t Statement::affectedRows() const {
    auto& st = impl_->state->status;
    std::uint64_t n = impl_->ps->stmt->getAffectedRecords(&st.w);
    st.check();
    return n;
}

int Statement::columnCount() const { return static_cast<int>(impl_->ps->out.size()); }
const std::vector<ColumnInfo>& Statement::columns() const { return impl_->ps->outInfo; }

// Searches all aliases before any column name. In "SELECT A AS B, B AS C" the name B finds column
// 0 by its alias, although column 1 is the real B. Among equal names the first one wins.
std::optional<int> Statement::findColumn(std::string_view name) const {
    const auto& cols = impl_->ps->outInfo;
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (detail::equalsNoCase(cols[i].alias, name)) return static_cast<int>(i);
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (detail::equalsNoCase(cols[i].name, name)) return static_cast<int>(i);
    return std::nullopt;
}

int Statement::columnIndex(std::string_view name) const {
    if (auto i = findColumn(name)) return *i;
    throw Error("no column " + std::string(name) + " in \"" + impl_->ps->sql + "\"");
}

bool Statement::isNull(int column) const {
    const Field& f = impl_->column(column);
    return load<short>(impl_->ps->outBuf.data() + f.nullOffset) != 0;
}

namespace {
[[noreturn]] void nullRead(const ColumnInfo& c) { throw Error("column " + c.alias + " is NULL"); }
} // namespace

// Opens a typed getter: it declares f and buf in the getter's own scope, and throws for a bad
// index, a missing row or a NULL, in that order. NULL is thus never turned into 0 or an empty
// text; callers ask isNull first or use getValue.
#define ZEMBRA_FB_NOT_NULL(col)                                                                   \
    const Field& f = impl_->column(col);                                                          \
    const unsigned char* buf = impl_->ps->outBuf.data();                                              \
    if (load<short>(buf + f.nullOffset)) nullRead(impl_->ps->outInfo[static_cast<std::size_t>(col)]);

std::int64_t Statement::getInt64(int column) const {
    ZEMBRA_FB_NOT_NULL(column)
    if ((f.type == SQL_INT64 || f.type == SQL_LONG || f.type == SQL_SHORT) && f.places == 0) return intOf(f, buf);
    return impl_->readValue(f, buf).asInt64();
}

std::int32_t Statement::getInt32(int column) const { return get<std::int32_t>(column); }

double Statement::getDouble(int column) const {
    ZEMBRA_FB_NOT_NULL(column)
    if (f.type == SQL_DOUBLE) return load<double>(buf + f.offset);
    return impl_->readValue(f, buf).asDouble();
}

// Any integer field can be returned directly, as Numeric takes the field's places along with the
// units.
Numeric Statement::getNumeric(int column) const {
    ZEMBRA_FB_NOT_NULL(column)
    if (f.type == SQL_INT64 || f.type == SQL_LONG || f.type == SQL_SHORT) return Numeric(intOf(f, buf), f.places);
    return impl_->readValue(f, buf).asNumeric();
}

bool Statement::getBool(int column) const {
    ZEMBRA_FB_NOT_NULL(column)
    if (f.type == SQL_BOOLEAN) return load<FB_BOOLEAN>(buf + f.offset) != FB_FALSE;
    return impl_->readValue(f, buf).asBool();
}

Date Statement::getDate(int column) const {
    ZEMBRA_FB_NOT_NULL(column)
    if (f.type == SQL_TYPE_DATE) return dateOf(load<ISC_DATE>(buf + f.offset));
    return impl_->readValue(f, buf).asDate();
}

Time Statement::getTime(int column) const {
    ZEMBRA_FB_NOT_NULL(column)
    if (f.type == SQL_TYPE_TIME) return timeOf(load<ISC_TIME>(buf + f.offset));
    return impl_->readValue(f, buf).asTime();
}

Timestamp Statement::getTimestamp(int column) const {
    ZEMBRA_FB_NOT_NULL(column)
    if (f.type == SQL_TIMESTAMP)
        return Timestamp(dateOf(load<ISC_DATE>(buf + f.offset)), timeOf(load<ISC_TIME>(buf + f.offset + sizeof(ISC_DATE))));
    return impl_->readValue(f, buf).asTimestamp();
}

std::string Statement::getString(int column) const {
    ZEMBRA_FB_NOT_NULL(column)
    if (f.type == SQL_VARYING || f.type == SQL_TEXT) return std::string(textOf(f, buf, impl_->trimChar));
    return impl_->readValue(f, buf).asString();
}

// Returns a view into the row buffer, valid until the next fetch or run or the end of the
// statement. Other types are refused because a converted text would have no place to live.
std::string_view Statement::getStringView(int column) const {
    ZEMBRA_FB_NOT_NULL(column)
    if (f.type != SQL_VARYING && f.type != SQL_TEXT)
        throw Error("column " + impl_->ps->outInfo[static_cast<std::size_t>(column)].alias + " is not CHAR or VARCHAR");
    return textOf(f, buf, impl_->trimChar);
}

Bytes Statement::getBytes(int column) const {
    ZEMBRA_FB_NOT_NULL(column)
    if (f.type == SQL_VARYING || f.type == SQL_TEXT) {
        // Trimming is off whatever setTrimChar says, so a CHAR(5) gives all five bytes, padding
        // included.
        std::string_view t = textOf(f, buf, false);
        return Bytes(t.begin(), t.end());
    }
    return impl_->readValue(f, buf).asBytes();
}

#undef ZEMBRA_FB_NOT_NULL

// The one getter that accepts NULL, which it returns as an empty Value.
Value Statement::getValue(int column) const {
    const Field& f = impl_->column(column);
    return impl_->readValue(f, impl_->ps->outBuf.data());
}

// Trimming happens on reading, so the change already applies to the current row.
void Statement::setTrimChar(bool trim) { impl_->trimChar = trim; }

Firebird::IStatement* Statement::raw() const { return impl_->ps->stmt; }

// ---------------------------------------------------------------- procedures

namespace {

// Builds the call with one "?" per argument: ADD_ITEM with two arguments gives "ADD_ITEM(?, ?)"
// after the prefix, and without arguments the parentheses are left out. A name cannot be passed as
// a parameter and becomes part of the text, so anything that is not a single identifier is
// refused.
std::string procedureCall(std::string_view prefix, std::string_view name, std::size_t argc) {
    bool ok = !name.empty();
    if (ok && name.front() == '"') {
        // A quoted name needs at least one character between its quotes and may not contain
        // another quote, not even a doubled one.
        ok = name.size() > 2 && name.back() == '"' && name.substr(1, name.size() - 2).find('"') == std::string_view::npos;
    } else if (ok) {
        // A plain name starts with a letter and goes on with letters, digits, "_" or "$". The cast
        // is needed because isalpha is undefined for negative char values.
        ok = std::isalpha(static_cast<unsigned char>(name.front())) && name.size() <= 63;
        for (char c : name) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$');
    }
    if (!ok) throw Error("not a procedure name: \"" + std::string(name) + "\"");
    std::string sql(prefix);
    sql += name;
    if (argc > 0) {
        sql += '(';
        for (std::size_t i = 0; i < argc; ++i) sql += i ? ", ?" : "?";
        sql += ')';
    }
    return sql;
}

// Takes the statement by value and returns it by move, so it can be built, bound and passed on in
// one expression; argument i goes to marker i.
Statement bindAll(Statement st, std::span<const Value> args) {
    for (std::size_t i = 0; i < args.size(); ++i) st.set(static_cast<int>(i), args[i]);
    return st;
}

} // namespace

// The returned statement already holds the procedure's output row, if it has one, and the getters
// work on it directly.
Statement executeProcedure(Attachment& attachment, Transaction& tr, std::string_view name, std::span<const Value> args) {
    Statement st = bindAll(Statement(attachment, tr, procedureCall("EXECUTE PROCEDURE ", name, args.size())), args);
    st.execute(tr);
    return st;
}

Statement executeProcedure(Attachment& attachment, Transaction& tr, std::string_view name,
                           std::initializer_list<Value> args) {
    return executeProcedure(attachment, tr, name, std::span<const Value>(args.begin(), args.size()));
}

// For procedures that return rows. The cursor is open but before its first row, so the caller goes
// on with fetch.
Statement selectProcedure(Attachment& attachment, Transaction& tr, std::string_view name, std::span<const Value> args) {
    Statement st = bindAll(Statement(attachment, tr, procedureCall("SELECT * FROM ", name, args.size())), args);
    st.open(tr);
    return st;
}

Statement selectProcedure(Attachment& attachment, Transaction& tr, std::string_view name,
                          std::initializer_list<Value> args) {
    // The span only borrows the list, which is enough because the values are copied into the
    // statement before this call returns.
    return selectProcedure(attachment, tr, name, std::span<const Value>(args.begin(), args.size()));
}

} // namespace zembra::fb
