UPDATE GN_LGQIB SET IND_REIN = :P_IND_REIN   
 where ADJ_GUID = :P_ADJ_GUID                
   and COD_RETO = -1                         
