object DtmGnLgqib: TDtmGnLgqib
  object SClntDtStGnLgqib: SClientDataSet
    ProviderName = 'SPrvdrGnLgqib'
    ReadOnly = True
    SMainTable = 'GN_LGQIB'
    Company = 0
    SAuditFields = False
    SQL.Strings = (
      'Select'
      '       a.ACT_USUA,a.ACT_HORA,a.ACT_ESTA,a.CAS_CONT,'
      '       a.ADJ_GUID,a.COD_EMPR,a.RMT_LOGE,'
      '       a.SID_RESP,a.COD_RESP,a.MEN_RESP,a.IDF_QUIB,'
      '       a.COD_DEPA,a.COD_SEDC,a.COD_SUDC,a.COD_DOCU,'
      '       a.COD_USUA,a.NOM_FILE,a.FEC_TRAN,a.IND_REIN,'
      '       a.RMT_LGRE,a.COD_EMPL,a.COD_RETO,'
      '       b.NOM_DEPA, c.NOM_SEDC, d.NOM_SUDC, e.NOM_DOCU, f.nom_empl, f.ape_empl'
      ' from GN_LGQIB a, GN_DEQIB b, GN_SDQIB c, GN_SUQIB d,'
      '      bi_docum e, bi_emple f'
      'where a.COD_EMPR = b.COD_EMPR'
      '  and a.COD_DEPA = b.COD_DEPA'
      '  and a.COD_EMPR = c.COD_EMPR'
      '  and a.COD_SEDC = c.COD_SEDC'
      '  and a.COD_EMPR = d.COD_EMPR'
      '  and a.COD_SEDC = d.COD_SEDC'
      '  and a.COD_SUDC = d.COD_SUDC'
      '  and a.COD_EMPR = e.COD_EMPR'
      '  and a.COD_DOCU = e.COD_DOCU'
      '  and a.COD_EMPR = f.COD_EMPR'
      '  and a.COD_EMPL = f.COD_EMPL')
    object SClntDtStGnLgqibACT_USUA: TStringField
      DisplayLabel = 'Usuario'
      FieldName = 'ACT_USUA'
      Required = True
      Size = 8
    end
    object SClntDtStGnLgqibACT_HORA: TDateTimeField
      DisplayLabel = 'Hora'
      FieldName = 'ACT_HORA'
      Required = True
    end
    object SClntDtStGnLgqibACT_ESTA: TStringField
      DisplayLabel = 'Estado'
      FieldName = 'ACT_ESTA'
      Required = True
      Size = 1
    end
    object SClntDtStGnLgqibCAS_CONT: TIntegerField
      DisplayLabel = 'Secuencial Flujo'
      FieldName = 'CAS_CONT'
    end
    object SClntDtStGnLgqibADJ_GUID: TStringField
      DisplayLabel = 'Identificador Archivo'
      FieldName = 'ADJ_GUID'
      Size = 36
    end
    object SClntDtStGnLgqibCOD_EMPR: TSmallintField
      DisplayLabel = 'Empresa'
      FieldName = 'COD_EMPR'
      Required = True
    end
    object SClntDtStGnLgqibRMT_LOGE: TIntegerField
      DisplayLabel = 'Secuencial de Integracion'
      FieldName = 'RMT_LOGE'
      Required = True
    end
    object SClntDtStGnLgqibSID_RESP: TIntegerField
      DisplayLabel = 'Secuencial Identificador de Consumo'
      FieldName = 'SID_RESP'
      Required = True
    end
    object SClntDtStGnLgqibCOD_RESP: TIntegerField
      DisplayLabel = 'Codigo Respuesta Servicio Integracion'
      FieldName = 'COD_RESP'
      Required = True
    end
    object SClntDtStGnLgqibMEN_RESP: TStringField
      DisplayLabel = 'Mensaje Servicio'
      FieldName = 'MEN_RESP'
      Required = True
      Size = 1000
    end
    object SClntDtStGnLgqibIDF_QUIB: TStringField
      DisplayLabel = 'Identificador Quibo'
      FieldName = 'IDF_QUIB'
      Required = True
      Size = 100
    end
    object SClntDtStGnLgqibCOD_DEPA: TIntegerField
      DisplayLabel = 'Departamento'
      FieldName = 'COD_DEPA'
      Required = True
    end
    object SClntDtStGnLgqibCOD_SEDC: TIntegerField
      DisplayLabel = 'Serie'
      FieldName = 'COD_SEDC'
      Required = True
    end
    object SClntDtStGnLgqibCOD_SUDC: TIntegerField
      DisplayLabel = 'SubSerie'
      FieldName = 'COD_SUDC'
      Required = True
    end
    object SClntDtStGnLgqibCOD_DOCU: TSmallintField
      DisplayLabel = 'Documento'
      FieldName = 'COD_DOCU'
      Required = True
    end
    object SClntDtStGnLgqibCOD_USUA: TStringField
      DisplayLabel = 'Usuario App'
      FieldName = 'COD_USUA'
      FixedChar = True
      Size = 8
    end
    object SClntDtStGnLgqibNOM_FILE: TStringField
      DisplayLabel = 'Nombre Anexo'
      FieldName = 'NOM_FILE'
      Size = 100
    end
    object SClntDtStGnLgqibFEC_TRAN: TDateTimeField
      DisplayLabel = 'Fecha Transaccion'
      FieldName = 'FEC_TRAN'
      Required = True
    end
    object SClntDtStGnLgqibIND_REIN: TStringField
      DisplayLabel = 'Reinyectado'
      FieldName = 'IND_REIN'
      Size = 1
    end
    object SClntDtStGnLgqibRMT_LGRE: TIntegerField
      DisplayLabel = 'Secuencial Reinyectado'
      FieldName = 'RMT_LGRE'
    end
    object SClntDtStGnLgqibCOD_EMPL: TFloatField
      DisplayLabel = 'Identificación'
      FieldName = 'COD_EMPL'
    end
    object SClntDtStGnLgqibCOD_RETO: TIntegerField
      DisplayLabel = 'Respuesta Servicio'
      FieldName = 'COD_RETO'
    end
    object SClntDtStGnLgqibNOM_DEPA: TStringField
      DisplayLabel = 'Nombre Departamento'
      FieldName = 'NOM_DEPA'
      ReadOnly = True
      Size = 100
    end
    object SClntDtStGnLgqibNOM_SEDC: TStringField
      DisplayLabel = 'Nombre Serie'
      FieldName = 'NOM_SEDC'
      ReadOnly = True
      Size = 100
    end
    object SClntDtStGnLgqibNOM_SUDC: TStringField
      DisplayLabel = 'Nombre SubSerie'
      FieldName = 'NOM_SUDC'
      ReadOnly = True
      Size = 100
    end
    object SClntDtStGnLgqibNOM_DOCU: TStringField
      DisplayLabel = 'Nombre Documento'
      FieldName = 'NOM_DOCU'
      ReadOnly = True
      FixedChar = True
      Size = 100
    end
    object SClntDtStGnLgqibnom_empl: TStringField
      DisplayLabel = 'Nombres'
      FieldName = 'nom_empl'
      ReadOnly = True
      Size = 40
    end
    object SClntDtStGnLgqibape_empl: TStringField
      DisplayLabel = 'Apellidos'
      FieldName = 'ape_empl'
      ReadOnly = True
      Size = 40
    end
  end
  object SDtsGnLgqib: SDataSource
    DataSet = SClntDtStGnLgqib
  end
  object SClntDtStGnWebse: SClientDataSet
    Params = <
      item
        DataType = ftSmallint
        Name = 'P_COD_EMPR'
        ParamType = ptInput
      end
      item
        DataType = ftString
        Name = 'P_TIP_SERV'
        ParamType = ptInput
      end>
    ProviderName = 'SPrvdrGnWebse'
  end
  object SClntDtStReinyeccion: SClientDataSet
    Params = <
      item
        DataType = ftSmallint
        Name = 'P_COD_EMPR'
        ParamType = ptInput
      end
      item
        DataType = ftString
        Name = 'P_ADJ_GUID'
        ParamType = ptInput
      end>
    ProviderName = 'SPrvdrReinyeccion'
    object SClntDtStReinyeccionACT_USUA: TStringField
      FieldName = 'ACT_USUA'
      Size = 8
    end
    object SClntDtStReinyeccionACT_HORA: TDateTimeField
      FieldName = 'ACT_HORA'
    end
    object SClntDtStReinyeccionACT_ESTA: TStringField
      FieldName = 'ACT_ESTA'
      FixedChar = True
      Size = 1
    end
    object SClntDtStReinyeccionCOD_EMPR: TSmallintField
      FieldName = 'COD_EMPR'
    end
    object SClntDtStReinyeccionRAD_CONT: TIntegerField
      FieldName = 'RAD_CONT'
    end
    object SClntDtStReinyeccionADJ_CONT: TIntegerField
      FieldName = 'ADJ_CONT'
    end
    object SClntDtStReinyeccionADJ_NOMB: TStringField
      FieldName = 'ADJ_NOMB'
      Size = 255
    end
    object SClntDtStReinyeccionADJ_TIPO: TStringField
      FieldName = 'ADJ_TIPO'
      FixedChar = True
      Size = 1
    end
    object SClntDtStReinyeccionTIP_DOCU: TSmallintField
      FieldName = 'TIP_DOCU'
    end
    object SClntDtStReinyeccionADJ_GUID: TStringField
      FieldName = 'ADJ_GUID'
      Size = 36
    end
    object SClntDtStReinyeccionUPL_INTF: TStringField
      FieldName = 'UPL_INTF'
      Size = 1
    end
  end
  object SClntDtSTemporal: SClientDataSet
    ProviderName = 'DtsPTemporal'
  end
  object SClntDtStIntentos: SClientDataSet
    Params = <
      item
        DataType = ftSmallint
        Name = 'P_COD_EMPR'
        ParamType = ptInput
      end
      item
        DataType = ftString
        Name = 'P_ADJ_GUID'
        ParamType = ptInput
      end>
    ProviderName = 'SPrvdrGnLgqibIntentos'
  end
  object SClntDtStGnAdjunInfo: SClientDataSet
    Params = <
      item
        DataType = ftString
        Name = 'P_ADJ_GUID'
        ParamType = ptInput
      end>
    ProviderName = 'SPrvdrGnAdjunInfo'
    object SClntDtStGnAdjunInfoACT_USUA: TStringField
      FieldName = 'ACT_USUA'
      Size = 8
    end
    object SClntDtStGnAdjunInfoACT_HORA: TDateTimeField
      FieldName = 'ACT_HORA'
    end
    object SClntDtStGnAdjunInfoACT_ESTA: TStringField
      FieldName = 'ACT_ESTA'
      FixedChar = True
      Size = 1
    end
    object SClntDtStGnAdjunInfoCOD_EMPR: TSmallintField
      FieldName = 'COD_EMPR'
    end
    object SClntDtStGnAdjunInfoRAD_CONT: TIntegerField
      FieldName = 'RAD_CONT'
    end
    object SClntDtStGnAdjunInfoADJ_CONT: TIntegerField
      FieldName = 'ADJ_CONT'
    end
    object SClntDtStGnAdjunInfoADJ_NOMB: TStringField
      FieldName = 'ADJ_NOMB'
      Size = 255
    end
    object SClntDtStGnAdjunInfoADJ_TIPO: TStringField
      FieldName = 'ADJ_TIPO'
      FixedChar = True
      Size = 1
    end
    object SClntDtStGnAdjunInfoTIP_DOCU: TSmallintField
      FieldName = 'TIP_DOCU'
    end
    object SClntDtStGnAdjunInfoADJ_GUID: TStringField
      FieldName = 'ADJ_GUID'
      Size = 36
    end
    object SClntDtStGnAdjunInfoUPL_INTF: TStringField
      FieldName = 'UPL_INTF'
      Size = 1
    end
  end
end
