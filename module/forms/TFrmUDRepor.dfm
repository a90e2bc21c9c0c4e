object FrmUDRepor: TFrmUDRepor
  Left = 0
  Top = 0
  Width = 580
  Height = 430
  BorderStyle = bsDialog
  Caption = 'Vextor - Reportes Dinámicos'
  Position = poScreenCenter
  OnShow = FormShow
  object LblGeneracion: TLabel
    Left = 8
    Top = 8
    Width = 200
    Height = 18
    Caption = 'Generación de '
  end
  object LblReportes: TLabel
    Left = 8
    Top = 28
    Width = 260
    Height = 20
    Caption = 'Reportes Dinámicos'
  end
  object LblNombre: TLabel
    Left = 8
    Top = 58
    Width = 120
    Height = 16
    Caption = 'Nombre del Reporte'
  end
  object EdtNomRepo: TEdit
    Left = 140
    Top = 56
    Width = 420
    Height = 21
    MaxLength = 50
  end
  object LblDisponibles: TLabel
    Left = 8
    Top = 86
    Width = 230
    Height = 16
    Caption = 'Campos Disponibles'
  end
  object LblSeleccionados: TLabel
    Left = 330
    Top = 86
    Width = 230
    Height = 16
    Caption = 'Campos Seleccionados'
  end
  object KLCDisp: TKsListCodigo
    Left = 8
    Top = 104
    Width = 230
    Height = 240
    MultiSelect = True
    OnDblClick = KLCDispDblClick
  end
  object KLCSele: TKsListCodigo
    Left = 330
    Top = 104
    Width = 230
    Height = 240
    MultiSelect = True
    OnDblClick = KLCSeleDblClick
  end
  object SpdBttnAsociaUno: TSpeedButton
    Left = 266
    Top = 140
    Width = 36
    Height = 28
    Caption = '>'
    Flat = True
    OnClick = SpdBttnAsociaUnoClick
  end
  object SpdBttnAsociaTodo: TSpeedButton
    Left = 266
    Top = 174
    Width = 36
    Height = 28
    Caption = '>>'
    Flat = True
    OnClick = SpdBttnAsociaTodoClick
  end
  object SpdBttnDisponerUno: TSpeedButton
    Left = 266
    Top = 230
    Width = 36
    Height = 28
    Caption = '<'
    Flat = True
    OnClick = SpdBttnDisponerUnoClick
  end
  object SpdBttnDisponerTodo: TSpeedButton
    Left = 266
    Top = 264
    Width = 36
    Height = 28
    Caption = '<<'
    Flat = True
    OnClick = SpdBttnDisponerTodoClick
  end
  object BtnGenerar: TButton
    Left = 8
    Top = 360
    Width = 100
    Height = 25
    Caption = '&Generar'
    OnClick = BtnGenerarClick
  end
  object BtnPreview: TButton
    Left = 118
    Top = 360
    Width = 100
    Height = 25
    Caption = '&Preview'
    Default = True
    Enabled = False
    OnClick = BtnPreviewClick
  end
  object BtnDiseno: TButton
    Left = 228
    Top = 360
    Width = 100
    Height = 25
    Caption = '&Diseño'
    Enabled = False
    OnClick = BtnDisenoClick
  end
  object BtnGuardar: TButton
    Left = 338
    Top = 360
    Width = 100
    Height = 25
    Caption = '&Guardar'
    Enabled = False
    Hint = 'Guardar en el Menú'
    ShowHint = True
    OnClick = BtnGuardarClick
  end
  object BtnSalir: TButton
    Left = 460
    Top = 360
    Width = 100
    Height = 25
    Caption = '&Salir'
    Cancel = True
    ModalResult = 2
  end
  object CdsDRepo: SClientDataSet
    ProviderName = 'DtsPTemporal'
  end
  object CdsGnEmpre: TClientDataSet
    ProviderName = 'DtsGnEmpre'
    ReadOnly = True
  end
  object CdsTemporal: TClientDataSet
    ProviderName = 'DtsPTemporal'
    ReadOnly = True
  end
end
