object DtmGnArbol: TDtmGnArbol
  object CdsGnAnive: TClientDataSet
    ProviderName = 'DtsPTemporal'
    ReadOnly = True
    CommandText = 'SELECT A.RMT_ANIV, A.RMT_ANTE, A.NUM_NIVE, A.COD_NIVE, N.IDE_NIVE, A.NOM_NIVE FROM GN_ANIVE A, GN_NIVEL N WHERE A.COD_EMPR = :PSM_COD_EMPR AND A.RMT_ANIV = :PIN_RMT_ANIV AND N.COD_EMPR = A.COD_EMPR AND N.NUM_NIVE = A.NUM_NIVE'
  end
  object CdsArbol: TClientDataSet
    ProviderName = 'DtsPTemporal'
    ReadOnly = True
    CommandText = 'SELECT RMT_ANIV, RMT_ANTE, NUM_NIVE, COD_NIVE, NOM_NIVE FROM GN_ANIVE WHERE COD_EMPR = :PSM_COD_EMPR ORDER BY NUM_NIVE, RMT_ANIV'
  end
end
