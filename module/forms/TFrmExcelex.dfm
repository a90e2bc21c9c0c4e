object FrmExcelex: TFrmExcelex
  Left = 0
  Top = 0
  Width = 560
  Height = 400
  BorderStyle = bsDialog
  Caption = 'Vextor RUD - Exportar Excel'
  Position = poScreenCenter
  object LblExportar: TLabel
    Left = 8
    Top = 8
    Width = 200
    Height = 20
    Caption = 'Exportar'
  end
  object LblSeleccion: TLabel
    Left = 8
    Top = 30
    Width = 200
    Height = 16
    Caption = 'Selección de Datos'
  end
  object ImgVextor: TImage
    Left = 480
    Top = 4
    Width = 64
    Height = 40
    Hint = 'Acerca de Vextor'
    ShowHint = True
  end
  object LblDisponibles: TLabel
    Left = 8
    Top = 52
    Width = 230
    Height = 16
    Caption = 'Datos Disponibles'
  end
  object LblSeleccionados: TLabel
    Left = 314
    Top = 52
    Width = 230
    Height = 16
    Caption = 'Datos Seleccionados'
  end
  object LstCdgDatos: TKsListCodigo
    Left = 8
    Top = 70
    Width = 230
    Height = 250
    MultiSelect = True
    OnDblClick = LstCdgDatosDblClick
  end
  object LstCdgSeleccion: TKsListCodigo
    Left = 314
    Top = 70
    Width = 230
    Height = 250
    MultiSelect = True
    OnDblClick = LstCdgSeleccionDblClick
  end
  object SpdBttnAsociaUno: TSpeedButton
    Left = 258
    Top = 110
    Width = 36
    Height = 28
    Caption = '>'
    Flat = True
    OnClick = SpdBttnAsociaUnoClick
  end
  object SpdBttnAsociaTodo: TSpeedButton
    Left = 258
    Top = 144
    Width = 36
    Height = 28
    Caption = '>>'
    Flat = True
    OnClick = SpdBttnAsociaTodoClick
  end
  object SpdBttnDisponerUno: TSpeedButton
    Left = 258
    Top = 200
    Width = 36
    Height = 28
    Caption = '<'
    Flat = True
    OnClick = SpdBttnDisponerUnoClick
  end
  object SpdBttnDisponerTodo: TSpeedButton
    Left = 258
    Top = 234
    Width = 36
    Height = 28
    Caption = '<<'
    Flat = True
    OnClick = SpdBttnDisponerTodoClick
  end
  object BtnAceptar: TButton
    Left = 370
    Top = 334
    Width = 80
    Height = 25
    Caption = '&Aceptar'
    Default = True
    ModalResult = 1
  end
  object BtnCerrar: TButton
    Left = 460
    Top = 334
    Width = 80
    Height = 25
    Caption = '&Cerrar'
    Cancel = True
    ModalResult = 2
  end
end
