/*
 * Makes the cached database for the report benchmarks and hands out its path or a copy. A cached
 * file is reused when its recorded version matches and the built-in steps apply to it. Otherwise a
 * new one is built under a ".part" name: demo set, master data, bills in batches, version row,
 * then the rename into place. That order matters, because bills refer to goods and partners by
 * computed ids, and the version row marks a file whose filling ran to its end.
 */
#include "report_data.hpp"

#include "zembra/db/query_text.hpp"
#include "zembra/db/steps.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/transaction.hpp"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#ifndef ZEMBRA_REPORT_BENCH_CACHE
#error "ZEMBRA_REPORT_BENCH_CACHE must name the cached data set's file"
#endif

namespace zembra::bench {

namespace {

namespace fs = std::filesystem;
using D = ReportData;

// Raised when the generator changes what it makes: a cached file of another version is made anew.
constexpr const char* kVersion = "1";

std::string n(std::int64_t v) { return std::to_string(v); }

// Each call commits by itself, so later calls can build on its rows; a statement that throws skips
// the commit.
void run(fb::Attachment& att, const std::string& sql) {
    fb::Transaction tr(att);
    att.executeImmediate(tr, sql);
    tr.commit();
}

void makeMasterData(fb::Attachment& att) {
    // Negative stock is allowed: a sale may come before the goods' first purchase of the year.
    run(att, "UPDATE SYSCONFIG SET CURVALUE = '1' WHERE NAME_ = 'CanNegtiveStock'");
    // Ids are computed from the loop counters, so makeBills can find the rows again without a
    // lookup. Goods 2350 gets id 20,002,350 and class 19,000,000 + 2 * 100 + 3 + 1 = 19,000,204:
    // integer division picks the top class, and the final + 1 is there because sub-classes count
    // from 1 while the top class itself holds offset 0. As 2350 is a multiple of 10, it also gets
    // box 20,100,235 with rate 12 and the plain goods as its base.
    run(att,
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE J INTEGER; DECLARE C BIGINT; DECLARE K INTEGER; BEGIN "
        "WHILE (I < 10) DO BEGIN "
        "  C = " + n(D::kFirstClass) + " + I * 100; "
        "  INSERT INTO SYSCLASSES (ID_, CODE_, NAME_, PARENTID, CLASSTYPE) VALUES (:C, 'B' || LPAD(CAST(:I AS VARCHAR(12)), 2, '0'), "
        "    '测评类' || :I, 1, 'GOODSCLASS'); "
        "  J = 1; "
        "  WHILE (J <= 10) DO BEGIN "
        "    INSERT INTO SYSCLASSES (ID_, CODE_, NAME_, PARENTID, CLASSTYPE) VALUES (:C + :J, 'B' || LPAD(CAST(:I AS VARCHAR(12)), 2, '0') || "
        "      LPAD(CAST(:J AS VARCHAR(12)), 2, '0'), '测评类' || :I || '-' || :J, :C, 'GOODSCLASS'); "
        "    J = J + 1; END "
        "  I = I + 1; END "
        "K = 0; "
        "WHILE (K < " + n(D::kGoods) + ") DO BEGIN "
        // goods k lies in sub-class k / 100 (mod 10) of top class k / 1000
        "  INSERT INTO GOODS (ID_, NAME_, CODE_, BARCODE, SPECIAL, UNIT, BASEGOODSID, RATE, COSTECC, SEQUENCEMANAGE, "
        "    GOODSCLASS_ID, STOPED) VALUES (" + n(D::kFirstGoods) + " + :K, '测评商品' || :K, 'BG' || LPAD(CAST(:K AS VARCHAR(12)), 5, '0'), "
        "    '6970' || LPAD(CAST(:K AS VARCHAR(12)), 8, '0'), '规格' || MOD(:K, 7), '个', " + n(D::kFirstGoods) + " + :K, 1, 2, 0, " +
            n(D::kFirstClass) + " + (:K / 1000) * 100 + MOD(:K / 100, 10) + 1, 0); "
        "  IF (MOD(:K, 10) = 0) THEN "
        "    INSERT INTO GOODS (ID_, NAME_, CODE_, UNIT, BASEGOODSID, RATE, COSTECC, SEQUENCEMANAGE, GOODSCLASS_ID, STOPED) "
        "    VALUES (" + n(D::kFirstBox) + " + :K / 10, '测评商品' || :K, 'BG' || LPAD(CAST(:K AS VARCHAR(12)), 5, '0') || '-12', '盒', " +
            n(D::kFirstGoods) + " + :K, 12, 2, 0, " + n(D::kFirstClass) + " + (:K / 1000) * 100 + MOD(:K / 100, 10) + 1, 0); "
        "  K = K + 1; END "
        "K = 0; "
        "WHILE (K < 300) DO BEGIN "
        "  INSERT INTO PARTNER (ID_, NAME_, CODE_, PARTNERCLASS_ID, STOPED) VALUES (" + n(D::kFirstCustomer) +
            " + :K, '测评客户' || :K, 'BK' || LPAD(CAST(:K AS VARCHAR(12)), 4, '0'), IIF(MOD(:K, 2) = 0, 10403, 10404), 0); "
        "  IF (K < 50) THEN INSERT INTO PARTNER (ID_, NAME_, CODE_, PARTNERCLASS_ID, STOPED) VALUES (" +
            n(D::kFirstSupplier) + " + :K, '测评供应商' || :K, 'BS' || LPAD(CAST(:K AS VARCHAR(12)), 4, '0'), IIF(MOD(:K, 2) = 0, 10405, 10406), 0); "
        "  K = K + 1; END "
        "END");
}

// Bills FROM_ .. TO_ - 1 of the year, saved and posted one by one.
void makeBills(fb::Attachment& att, int from, int to) {
    run(att,
        "EXECUTE BLOCK AS "
        "DECLARE I INTEGER = " + n(from) + "; DECLARE J INTEGER; DECLARE K INTEGER; DECLARE R INTEGER; "
        "DECLARE T INTEGER; DECLARE INOUT SMALLINT; DECLARE B BIGINT; DECLARE G BIGINT; DECLARE RATE INTEGER; "
        "DECLARE Q NUMERIC(18,4); DECLARE P NUMERIC(18,4); DECLARE DR NUMERIC(18,4); DECLARE TR NUMERIC(18,4); "
        "DECLARE DP NUMERIC(18,4); DECLARE TP NUMERIC(18,4); DECLARE TOT NUMERIC(18,4); DECLARE SUMTOT NUMERIC(18,4); "
        "DECLARE PARTNER BIGINT; DECLARE OP BIGINT; DECLARE STORE BIGINT; DECLARE DT TIMESTAMP; "
        "BEGIN "
        "WHILE (I < " + n(to) + ") DO BEGIN "
        "  B = " + n(D::kFirstBill) + " + I; "
        "  R = MOD(I, 40); "
        "  T = CASE WHEN R < 4 THEN 41 WHEN R = 4 THEN 107 WHEN R < 7 THEN 110 WHEN R < 11 THEN 1670 "
        "           WHEN R = 11 THEN 1671 ELSE 109 END; "
        "  INOUT = IIF(T IN (41, 110, 1671), 1, -1); "
        "  DT = DATEADD(I * 315 SECOND TO TIMESTAMP '" + std::string(D::kYearStart) + " 08:00:00'); "
        "  PARTNER = CASE WHEN T IN (41, 107) THEN " + n(D::kFirstSupplier) + " + MOD(I * 13, 50) "
        "                 WHEN T IN (1670, 1671) THEN NULL ELSE " + n(D::kFirstCustomer) + " + MOD(I * 17, 300) END; "
        "  OP = CASE WHEN T IN (41, 107) THEN 10103 WHEN T IN (1670, 1671) THEN 10105 "
        "            WHEN MOD(I, 2) = 0 THEN 10101 ELSE 10102 END; "
        "  STORE = IIF(T IN (1670, 1671), 10302, 10301); "
        "  INSERT INTO BILL (ID_, CODE_, BILLDATE, BILLTYPE_ID, SRCSHOP_ID, DESTSTOREHOUSE_ID, PARTNER_ID, BILLSTATUS, "
        "    TOTALMONEY, GIVEUPMONEY, CURMONEY, DISCRATE, TAXRATE, BILLMAKER_ID, OPERATOR_ID) "
        "    VALUES (:B, 'RB-' || :B, :DT, :T, 2, :STORE, :PARTNER, 0, 0, 0, 0, 100, 0, :OP, :OP); "
        "  SUMTOT = 0; J = 0; "
        "  WHILE (J < " + n(D::kLinesPerBill) + ") DO BEGIN "
        "    K = MOD(I * 7919 + J * 104729, " + n(D::kGoods) + "); "
        "    G = " + n(D::kFirstGoods) + " + K; RATE = 1; "
        "    IF (J = 9 AND MOD(K, 10) = 0) THEN BEGIN G = " + n(D::kFirstBox) + " + K / 10; RATE = 12; END "
        "    Q = IIF(T IN (41, 107), 20 + MOD(I + J, 30), 1 + MOD(I + J * 3, 5)); "
        "    P = (1 + MOD(K, 50)) * RATE * IIF(T IN (41, 107), 1, 1.3); "
        "    DR = IIF(MOD(I + J, 3) = 0, 95, 100); TR = IIF(MOD(I + J, 5) = 0, 10, 0); "
        "    DP = P * DR / 100; TP = DP * (1 + TR / 100); TOT = Q * TP; "
        "    INSERT INTO BILLDETAIL (ID_, BILL_ID, BILLTYPE_ID, GOODS_ID, BASEGOODSID, GOODSRATE, QTY, PRICE, DISCRATE, "
        "      DISCPRICE, TAXRATE, TAXPRICE, TAX, TOTALMONEY, INOUT) VALUES (:B * 10 + :J, :B, :T, :G, " +
            n(D::kFirstGoods) + " + :K, :RATE, :Q, :P, :DR, :DP, :TR, :TP, :Q * (:TP - :DP), :TOT, :INOUT); "
        "    SUMTOT = SUMTOT + TOT; J = J + 1; END "
        "  UPDATE BILL SET TOTALMONEY = :SUMTOT WHERE ID_ = :B; "
        "  EXECUTE PROCEDURE P_AUDITBILL_EX(:B, 0, '', 0, 1); "
        "  I = I + 1; END "
        "END");
}

// False means "build it again": for a missing file, another version, or any standard exception
// while attaching, reading or upgrading. The file itself is not deleted here.
bool isCurrent(const std::string& path) {
    if (!fs::exists(path)) return false;
    try {
        fb::Attachment att = fb::Attachment::attach(path);
        // The version is compared before the steps run, so a file about to be replaced is not
        // upgraded first.
        if (db::queryText(att, "SELECT CURVALUE FROM SYSCONFIG WHERE NAME_ = 'ReportBenchData'") != kVersion) return false;
        db::applySteps(att, db::builtInSteps());
        return true;
    } catch (const std::exception& e) {
        std::cerr << "report bench data: the cached file is not usable (" << e.what() << "), making it anew\n";
        return false;
    }
}

} // namespace

std::string ReportBenchDatabase() {
    const std::string path = ZEMBRA_REPORT_BENCH_CACHE;
    if (isCurrent(path)) return path;
    const std::string part = path + ".part";
    std::error_code ec;
    // Clears what an interrupted build left behind; with the error code, a failed removal does not
    // throw here.
    fs::remove(part, ec);
    fs::create_directories(fs::path(part).parent_path());
    const auto start = std::chrono::steady_clock::now();
    std::cerr << "report bench data: making " << path << " (" << D::kBills * D::kLinesPerBill
              << " bill lines posted one bill at a time; this takes a while)\n";
    // The demo data is needed: the SQL above uses ids it does not insert itself, such as parent
    // class 1, shop 2 and the partner classes.
    db::createDatabase(part, true);
    {
        // The enclosing block ends this attachment's life before the file is renamed.
        fb::Attachment att = fb::Attachment::attach(part);
        makeMasterData(att);
        constexpr int kBatch = 1000;
        // Each batch is one transaction of 1000 bills. kBills has to be a multiple of kBatch,
        // because the last batch is not cut short at kBills.
        for (int from = 0; from < D::kBills; from += kBatch) {
            makeBills(att, from, from + kBatch);
            // Reports after every tenth batch: from = 9000 gives 9, so the first line says 10000
            // bills.
            if ((from / kBatch) % 10 == 9)
                std::cerr << "  " << from + kBatch << " bills, "
                          << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()
                          << " s\n";
        }
        // Written last, after every batch is committed, so that isCurrent can take this row as
        // proof of a full data set.
        run(att, "INSERT INTO SYSCONFIG (ID_, NAME_, CURVALUE, SHOPID, CONFIGTYPE) VALUES (GEN_ID(GEN_KESTREL_ID, 1), "
                 "'ReportBenchData', '" + std::string(kVersion) + "', 0, 0)");
    }
    // Until this point an older cached file stays untouched under the final name; a build that
    // throws leaves only the ".part" file, which the next build removes.
    fs::rename(part, path);
    std::cerr << "report bench data: made in "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count() << " s\n";
    return path;
}

// May first build the cache or apply new steps to it, so a call can take long. The target's folder
// must exist already, as copy_file does not create it.
void CopyReportBenchDatabase(const std::string& path) {
    fs::copy_file(ReportBenchDatabase(), path, fs::copy_options::overwrite_existing);
}

} // namespace zembra::bench
