// The accounts a money bill may book: per bill type, the accounts its screen offers (leaf accounts
// under the type's parent codes for the lines, a cash or bank account in the header), and the
// voucher's own rules. A bill saved or posted over the wire is held to them as the screen holds a
// clerk (docs/posting.md, Accounts of the money bills). Every bill type has a row; a type whose
// posting books no account the bill names is declared so, with the reason. A type without a row
// may name no account at all: the rules refuse by default.
#pragma once

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/transaction.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kv::posting {

// What a line's amount must be: anything (the voucher's sides, a receipt's or payment's lines have
// their own rules), above 0 ("金额不对，请输入大于零的值！"), or above 0 with an empty amount worded
// apart ("请输入金额！", "金额输入不正确，请输入大于0的金额！").
enum class LineAmounts { Any, Positive, PositiveStrict };

struct BillAccountRule {
    const char* TypeCode;
    const char* LineCaption;                        // the line's account column
    std::vector<const char*> LineParents;  // the lines take leaf accounts under these; empty: any leaf account
    const char* HeaderCaption = "";                 // the header's cash or bank account; empty: none
    bool LineNotHeader = false;                     // a line's account may not be the header's (a transfer)
    bool Voucher = false;                           // the voucher's rules: one side per line, partners, balance, no profit account
    LineAmounts Amounts = LineAmounts::Any;
    const char* NotGoverned = nullptr;              // why posting books no account the bill names: nothing to check
};

// The rule of a bill type code (any case), a declared one included; nullptr for a type without a row.
const BillAccountRule* FindBillAccountRule(std::string_view typeCode);

// Checks the stored bill against its type's rule; throws the screen's message on the first fault.
// A type without a row: a bill naming an account (header or line) is refused.
void CheckBillAccounts(zembra::fb::Attachment& att, zembra::fb::Transaction& tr, std::string_view typeCode, std::int64_t billId);

} // namespace kv::posting
