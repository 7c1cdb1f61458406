-- The screens whose rights govern the bill types that have no bill screen of their own.
--
-- Retail and retail-return bills are rung up on the point of sale ("零售单", one screen in two
-- modes), whose only right is the right to open it: whoever may open the point of sale may make,
-- settle, void and reverse retail bills there, so permit type 0 governs every write of both types.
UPDATE BILLTYPE SET ACTIONID = 6020810426855765196, ACTIONPERMIT = 0
 WHERE UPPER(CODE_) IN ('RETAIL', 'RETAILRETURN');  -- 0x538E372F00B4B4CC
-- Money received from and paid to a logistics company: the rights of the receipt and payment
-- bills ("收款单", "付款单").
UPDATE BILLTYPE SET ACTIONID = 5468255973627904748 WHERE UPPER(CODE_) = 'MATERIALFLOWRECEIVE';  -- 0x4BE325D600FFC2EC
UPDATE BILLTYPE SET ACTIONID = 5225791501967999712 WHERE UPPER(CODE_) = 'MATERIALFLOWPAY';  -- 0x4885BDAF010EC2E0
-- A change of serial numbers in stock: the rights of its twin, the batch change ("批次调整单").
UPDATE BILLTYPE SET ACTIONID = 7618108038395875448 WHERE UPPER(CODE_) = 'SEQUENCECHANGE';  -- 0x69B8F4E601225078
-- The repair bills (repair-in, repair, repair finished) have no screen and no rights: unchecked.
