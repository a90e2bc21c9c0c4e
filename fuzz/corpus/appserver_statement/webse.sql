Select * from Gn_WEBSE where  COD_EMPR = :P_COD_EMPR
and TIP_SERV = :P_TIP_SERV