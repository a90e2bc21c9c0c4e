object FrmInfoP50: TFrmInfoP50
  Left = 0
  Top = 0
  Width = 470
  Height = 272
  BorderStyle = bsDialog
  Caption = 'Información del Proceso'
  Position = poScreenCenter
  object PnlItem: TPanel
    Left = 0
    Top = 0
    Width = 470
    Height = 46
    Align = alTop
    BevelOuter = bvNone
    object LNombreItemActual: TLabel
      Left = 8
      Top = 6
      Width = 454
      Height = 16
      AutoSize = False
      Font.Style = [fsBold]
      ParentFont = False
    end
    object LItemActual: TLabel
      Left = 8
      Top = 26
      Width = 454
      Height = 16
      Alignment = taRightJustify
      AutoSize = False
    end
  end
  object PnlMensaje: TPanel
    Left = 0
    Top = 46
    Width = 470
    Height = 84
    Align = alTop
    BevelOuter = bvNone
    object LblMensaje: TLabel
      Left = 8
      Top = 2
      Width = 200
      Height = 16
      Caption = 'Mensaje del Proceso:'
    end
    object LMensajeDelProceso: TLabel
      Left = 8
      Top = 20
      Width = 454
      Height = 16
      AutoSize = False
      Font.Color = clNavy
      ParentFont = False
    end
    object LblUltimoError: TLabel
      Left = 8
      Top = 42
      Width = 90
      Height = 16
      Caption = 'Ultimo Error:'
    end
    object LUltimoError: TLabel
      Left = 100
      Top = 42
      Width = 362
      Height = 16
      AutoSize = False
      Font.Color = clMaroon
      ParentFont = False
    end
    object LblNumeroErrores: TLabel
      Left = 8
      Top = 62
      Width = 200
      Height = 16
      Caption = 'Número de errores producidos:'
    end
    object LNumeroDeErroresProducidos: TLabel
      Left = 210
      Top = 62
      Width = 80
      Height = 16
      AutoSize = False
      Caption = '0'
    end
  end
  object GrpEstadisticas: TGroupBox
    Left = 0
    Top = 130
    Width = 470
    Height = 100
    Align = alTop
    Caption = ' Estadísticas '
    object PnlTiempos: TPanel
      Left = 8
      Top = 18
      Width = 454
      Height = 44
      BevelOuter = bvNone
      object LblUltimoTiempo: TLabel
        Left = 0
        Top = 4
        Width = 170
        Height = 16
        Caption = 'Ultimo tiempo Registrado:'
      end
      object LUltimoTiempo: TLabel
        Left = 180
        Top = 4
        Width = 200
        Height = 16
        AutoSize = False
        Caption = '00m:00s:00ms'
      end
      object LblTiempoTranscurrido: TLabel
        Left = 0
        Top = 24
        Width = 170
        Height = 16
        Caption = 'Tiempo Transcurrido:'
      end
      object LTiempoTranscurrido: TLabel
        Left = 180
        Top = 24
        Width = 200
        Height = 16
        AutoSize = False
        Caption = '0h:00m:00s'
      end
    end
    object GBarraDeAvance: TGauge
      Left = 8
      Top = 66
      Width = 454
      Height = 24
      ForeColor = clLime
      BackColor = clWhite
    end
  end
  object PnlBotones: TPanel
    Left = 0
    Top = 232
    Width = 470
    Height = 40
    Align = alBottom
    BevelOuter = bvNone
    object BtnDetener: TButton
      Left = 8
      Top = 8
      Width = 130
      Height = 25
      Caption = 'Detener Proceso'
      OnClick = BtnDetenerClick
    end
    object BtnVerDetalles: TButton
      Left = 222
      Top = 8
      Width = 116
      Height = 25
      Caption = '&Ver Detalles'
      OnClick = BtnVerDetallesClick
    end
    object BtnSalir: TButton
      Left = 346
      Top = 8
      Width = 116
      Height = 25
      Caption = '&Salir'
      Enabled = False
      OnClick = BtnSalirClick
    end
  end
end
