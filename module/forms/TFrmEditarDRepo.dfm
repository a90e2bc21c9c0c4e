object FrmEditarDRepo: TFrmEditarDRepo
  Left = 0
  Top = 0
  Width = 460
  Height = 400
  BorderStyle = bsDialog
  Caption = 'Vextor - Edición de Reportes Dinámicos'
  Position = poScreenCenter
  object LblEdicion: TLabel
    Left = 8
    Top = 8
    Width = 200
    Height = 18
    Caption = 'Edición de '
  end
  object LblReportes: TLabel
    Left = 8
    Top = 28
    Width = 260
    Height = 20
    Caption = 'Reportes Dinámicos'
  end
  object DBGrdReportes: TDBGrid
    Left = 8
    Top = 56
    Width = 436
    Height = 220
    DataSource = DtsDRepo
    ReadOnly = True
    Options = [dgTitles, dgColLines, dgRowLines, dgRowSelect]
    Columns = <
      item
        FieldName = 'NOM_DREP'
        Title.Caption = 'Nombre Reporte'
        Width = 400
      end>
  end
  object LblNuevoNombre: TLabel
    Left = 8
    Top = 288
    Width = 160
    Height = 16
    Caption = 'Nuevo Nombre Reporte'
  end
  object DBEdtNomRepo: TDBEdit
    Left = 170
    Top = 286
    Width = 274
    Height = 21
    DataSource = DtsDRepo
    DataField = 'NOM_DREP'
    OnExit = DBEdtNomRepoExit
  end
  object BtnDiseno: TButton
    Left = 8
    Top = 326
    Width = 100
    Height = 25
    Caption = '&Diseño'
    OnClick = BtnDisenoClick
  end
  object BtnAceptar: TButton
    Left = 234
    Top = 326
    Width = 100
    Height = 25
    Caption = '&Aceptar'
    Default = True
    OnClick = BtnAceptarClick
  end
  object BtnCancelar: TButton
    Left = 344
    Top = 326
    Width = 100
    Height = 25
    Caption = '&Cancelar'
    Cancel = True
    OnClick = BtnCancelarClick
  end
  object CdsDRepo: SClientDataSet
    ProviderName = 'DtsPDRepo'
  end
  object DtsDRepo: TDataSource
    DataSet = CdsDRepo
  end
  object CdsGnEmpre: TClientDataSet
    ProviderName = 'DtsGnEmpre'
    ReadOnly = True
  end
end
