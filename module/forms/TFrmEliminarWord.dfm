object FrmEliminarWord: TFrmEliminarWord
  Left = 0
  Top = 0
  Width = 420
  Height = 320
  BorderStyle = bsDialog
  Caption = 'Vextor - Eliminar Combinación con Word'
  Position = poScreenCenter
  object LblTitulo: TLabel
    Left = 8
    Top = 8
    Width = 396
    Height = 16
    Caption = 'Seleccione los documentos a Eliminar :'
  end
  object KLC: TKsListCodigo
    Left = 8
    Top = 28
    Width = 396
    Height = 210
    MultiSelect = True
    OnDblClick = KLCDblClick
  end
  object BtnAceptar: TButton
    Left = 204
    Top = 250
    Width = 96
    Height = 28
    Caption = '&Aceptar'
    Default = True
    OnClick = BtnAceptarClick
  end
  object BtnCancelar: TButton
    Left = 308
    Top = 250
    Width = 96
    Height = 28
    Caption = '&Cancelar'
    Cancel = True
    OnClick = BtnCancelarClick
  end
  object CdsCWord: SClientDataSet
    ProviderName = 'DtsPCWord'
    SMainTable = 'GN_CWORD'
    Params = <
      item
        DataType = ftString
        Name = 'FORCWOR'
        ParamType = ptInput
      end>
    SQL.Strings = (
      'SELECT * FROM GN_CWORD WHERE FOR_CWOR = :FORCWOR')
  end
end
