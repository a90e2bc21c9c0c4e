object FrmEliminarDRepo: TFrmEliminarDRepo
  Left = 0
  Top = 0
  Width = 460
  Height = 380
  BorderStyle = bsDialog
  Caption = 'Vextor - Eliminación de Reportes Dinámicos'
  Position = poScreenCenter
  object LblEliminacion: TLabel
    Left = 8
    Top = 8
    Width = 200
    Height = 18
    Caption = 'Eliminación de '
  end
  object LblReportes: TLabel
    Left = 8
    Top = 28
    Width = 260
    Height = 20
    Caption = 'Reportes Dinámicos'
  end
  object LblSeleccione: TLabel
    Left = 8
    Top = 56
    Width = 300
    Height = 16
    Caption = 'Seleccione los Reportes a Eliminar :'
  end
  object DBGrdReportes: TDBGrid
    Left = 8
    Top = 76
    Width = 436
    Height = 220
    DataSource = DtsDRepo
    ReadOnly = True
    Options = [dgTitles, dgColLines, dgRowLines, dgRowSelect, dgMultiSelect]
    Columns = <
      item
        FieldName = 'NOM_DREP'
        Title.Caption = 'Nombre Reporte'
        Width = 400
      end>
  end
  object BtnAceptar: TButton
    Left = 234
    Top = 310
    Width = 100
    Height = 25
    Caption = '&Aceptar'
    Default = True
    OnClick = BtnAceptarClick
  end
  object BtnCancelar: TButton
    Left = 344
    Top = 310
    Width = 100
    Height = 25
    Caption = '&Cancelar'
    Cancel = True
    OnClick = BtnCancelarClick
  end
  object CdsDRepo: SClientDataSet
    ProviderName = 'DtsPTemporal'
  end
  object DtsDRepo: TDataSource
    DataSet = CdsDRepo
  end
end
