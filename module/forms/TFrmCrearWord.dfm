object FrmCrearWord: TFrmCrearWord
  Left = 0
  Top = 0
  Width = 680
  Height = 470
  BorderStyle = bsDialog
  Caption = 'Vextor - Combinación con Word'
  Position = poScreenCenter
  ShowHint = True
  OnShow = FormShow
  object LblTitulo1: TLabel
    Left = 8
    Top = 6
    Width = 300
    Height = 20
    AutoSize = False
    Caption = 'Generación de Datos'
    Font.Style = [fsBold]
    ParentFont = False
  end
  object LblTitulo2: TLabel
    Left = 8
    Top = 26
    Width = 300
    Height = 16
    Caption = 'para Combinación con Word'
  end
  object LblDisponibles: TLabel
    Left = 8
    Top = 52
    Width = 250
    Height = 16
    Caption = 'Campos Disponibles'
  end
  object LblSeleccionados: TLabel
    Left = 374
    Top = 52
    Width = 250
    Height = 16
    Caption = 'Campos Seleccionados'
  end
  object KLCDisp: TKsListCodigo
    Left = 8
    Top = 70
    Width = 290
    Height = 200
    MultiSelect = True
    OnDblClick = KLCDispDblClick
  end
  object KLCSele: TKsListCodigo
    Left = 374
    Top = 70
    Width = 290
    Height = 200
    MultiSelect = True
    OnDblClick = KLCSeleDblClick
  end
  object SpdBttnSelAlgunos: TSpeedButton
    Left = 318
    Top = 90
    Width = 36
    Height = 28
    Hint = 'Seleccionar Algunos'
    Caption = '>'
    Flat = True
    OnClick = SpdBttnSelAlgunosClick
  end
  object SpdBttnSelTodos: TSpeedButton
    Left = 318
    Top = 124
    Width = 36
    Height = 28
    Hint = 'Seleccionar Todos'
    Caption = '>>'
    Flat = True
    OnClick = SpdBttnSelTodosClick
  end
  object SpdBttnDisAlgunos: TSpeedButton
    Left = 318
    Top = 180
    Width = 36
    Height = 28
    Hint = 'Disponer Algunos'
    Caption = '<'
    Flat = True
    OnClick = SpdBttnDisAlgunosClick
  end
  object SpdBttnDisTodos: TSpeedButton
    Left = 318
    Top = 214
    Width = 36
    Height = 28
    Hint = 'Disponer Todos'
    Caption = '<<'
    Flat = True
    OnClick = SpdBttnDisTodosClick
  end
  object LblNombre: TLabel
    Left = 8
    Top = 284
    Width = 110
    Height = 16
    Caption = 'Nombre :'
  end
  object EdtNomRepo: TEdit
    Left = 124
    Top = 280
    Width = 540
    Height = 22
    MaxLength = 50
  end
  object LblArchivoDatos: TLabel
    Left = 8
    Top = 314
    Width = 110
    Height = 16
    Caption = 'Archivo de Datos:'
  end
  object SBFileData: TSpeedButton
    Left = 124
    Top = 310
    Width = 24
    Height = 22
    Hint = 'Directorio del Archivo de Datos'
    Caption = '...'
    Flat = True
    OnClick = SBFileDataClick
  end
  object LblDireDatos: TLabel
    Left = 152
    Top = 314
    Width = 316
    Height = 16
    AutoSize = False
    Font.Color = clNavy
    ParentFont = False
  end
  object EdtFileDatos: TEdit
    Left = 476
    Top = 310
    Width = 188
    Height = 22
  end
  object LblArchivoPlantilla: TLabel
    Left = 8
    Top = 344
    Width = 110
    Height = 16
    Caption = 'Archivo Plantilla:'
  end
  object SBFilePlantilla: TSpeedButton
    Left = 124
    Top = 340
    Width = 24
    Height = 22
    Hint = 'Directorio de la Plantilla de Word'
    Caption = '...'
    Flat = True
    OnClick = SBFilePlantillaClick
  end
  object LblDirePlantilla: TLabel
    Left = 152
    Top = 344
    Width = 316
    Height = 16
    AutoSize = False
    Font.Color = clNavy
    ParentFont = False
  end
  object EdtFilePlantilla: TEdit
    Left = 476
    Top = 340
    Width = 188
    Height = 22
  end
  object BtnGenerar: TButton
    Left = 232
    Top = 392
    Width = 100
    Height = 28
    Caption = '&Generar'
    OnClick = BtnGenerarClick
  end
  object BtnPlantilla: TButton
    Left = 342
    Top = 392
    Width = 100
    Height = 28
    Caption = '&Plantilla'
    Default = True
    Enabled = False
    OnClick = BtnPlantillaClick
  end
  object BtnGuardar: TButton
    Left = 452
    Top = 392
    Width = 100
    Height = 28
    Hint = 'Guardar en el Menú'
    Caption = '&Guardar'
    Enabled = False
    OnClick = BtnGuardarClick
  end
  object BtnSalir: TButton
    Left = 562
    Top = 392
    Width = 100
    Height = 28
    Caption = '&Salir'
    Cancel = True
    ModalResult = 2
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
  object CdsTemporal: SClientDataSet
    ProviderName = 'DtsPTemporal'
  end
end
