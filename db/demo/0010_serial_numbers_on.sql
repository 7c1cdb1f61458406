-- The demo shop keeps its phones by serial number: its bills offer the numbers ("启用序列号管理").
EXECUTE PROCEDURE P_SAVEDBCONFIG(2, 'SequenceEnabled', '1');
