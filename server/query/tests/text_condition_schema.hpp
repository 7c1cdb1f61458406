// The small schema the text-condition tests and the fuzz target parse against: a report dataset
// with two condition columns and its declared EXISTS sub-select.
#pragma once

namespace kvtest {

inline const char* kTextConditionSchema = R"(<schema service="T">
  <dataset name="R">
    <sql>SELECT A.ID_ FROM BILL A WHERE {WHERE}</sql>
    <field name="ID_" type="bigint" source="A.ID_"/>
    <condition-column name="A_PARTNER_ID" source="A.PARTNER_ID" type="bigint"/>
    <condition-column name="A_REMARK" source="A.REMARK" type="string" size="100"/>
    <condition-column name="A_BILLDATE" source="A.BILLDATE" type="timestamp"/>
  </dataset>
  <dataset name="R$EXISTS">
    <sql>SELECT a.ID_ FROM BILL a WHERE EXISTS (select 1 from billdetail z where z.bill_id = a.id_ and {WHERE})</sql>
    <field name="ID_" type="bigint" source="a.ID_"/>
    <condition-column name="Z_GOODS_ID" type="bigint" source="z.goods_id"/>
  </dataset>
</schema>)";

} // namespace kvtest
