object DlgVanflags: TDlgVanflags
  Left = 0
  Top = 0
  Width = 620
  Height = 320
  BorderStyle = bsSizeToolWin
  Caption = 'Vanflags asociados al proceso'
  Position = poOwnerFormCenter
  OnShow = FormShow
  object DBGrdVanfl: TDBGrid
    Left = 0
    Top = 0
    Width = 620
    Height = 320
    Align = alClient
    DataSource = DtsGnVanfl
    ReadOnly = True
    Options = [dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect]
    Columns = <
      item
        FieldName = 'COD_VARI'
        Title.Alignment = taCenter
        Width = 90
      end
      item
        FieldName = 'DtfDesVari'
        Title.Alignment = taCenter
        Width = 380
      end
      item
        FieldName = 'VAL_VARI'
        Title.Alignment = taCenter
        Width = 120
      end>
  end
  object CdsGnVanfl: TClientDataSet
    ProviderName = 'DtsPTemporal'
    ReadOnly = True
    OnCalcFields = CdsGnVanflCalcFields
    object CdsGnVanflCOD_VARI: TStringField
      DisplayLabel = 'Código'
      FieldName = 'COD_VARI'
      FixedChar = True
      Size = 8
    end
    object CdsGnVanflDES_VARI: TMemoField
      FieldName = 'DES_VARI'
      Visible = False
      BlobType = ftMemo
    end
    object CdsGnVanflVAL_VARI: TStringField
      DisplayLabel = 'Valor'
      FieldName = 'VAL_VARI'
      FixedChar = True
      Size = 20
    end
    object CdsGnVanflDtfDesVari: TStringField
      DisplayLabel = 'Descripción'
      FieldKind = fkCalculated
      FieldName = 'DtfDesVari'
      Size = 4000
      Calculated = True
    end
  end
  object DtsGnVanfl: TDataSource
    DataSet = CdsGnVanfl
  end
  object CdsGnEmpre: TClientDataSet
    ProviderName = 'DtsPTemporal'
    ReadOnly = True
  end
end
