// The writes of the contract by their names, shared by the two halves of the role matrix: the read
// half leaves them to the write half, which calls each. GetBillCode reads like a read but numbers
// the bill it names (it writes BILLNO).
#pragma once

#include <regex>

namespace kvtest {

inline const std::regex kWriteOperation(
    "^(Save|Post|Delete|Set|Build|Update|Register|Unregister|Login|Logout|ClientLogin|Change|Notify|"
    "Grant|New|Copy|Clear|Send|Backup|Restore|Sort|Lock|Unlock|Modify|Stop|Merge|Discard|Batch|"
    "ExecuteCommand|ExecuteSQL|SQLExecute|ReCalc|OpenBusiness|ProfileReset|MonthBalance|UnMonthBalance|"
    "YearBalance|LogPrint|GetBillCode$)");

} // namespace kvtest
