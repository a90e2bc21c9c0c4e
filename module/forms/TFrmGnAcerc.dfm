object FrmGnAcerc: TFrmGnAcerc
  Left = 0
  Top = 0
  Width = 460
  Height = 420
  BorderStyle = bsDialog
  Caption = 'Acerca de Vextor RUD'
  Position = poScreenCenter
  OnShow = FormShow
  object ImgEncabezado: TImage
    Left = 0
    Top = 0
    Width = 460
    Height = 70
    Center = True
    Picture = 'VEXTOR'
  end
  object Label1: TLabel
    Left = 12
    Top = 80
    Width = 172
    Height = 16
    AutoSize = False
    Caption = 'Título:'
    Font.Style = [fsBold]
  end
  object LblCaption: TLabel
    Left = 186
    Top = 80
    Width = 262
    Height = 16
    AutoSize = False
    Caption = ''
  end
  object Label2: TLabel
    Left = 12
    Top = 100
    Width = 172
    Height = 16
    AutoSize = False
    Caption = 'Nombre del Archivo:'
    Font.Style = [fsBold]
  end
  object lblArchivo: TLabel
    Left = 186
    Top = 100
    Width = 262
    Height = 16
    AutoSize = False
    Caption = ''
  end
  object Label3: TLabel
    Left = 12
    Top = 120
    Width = 172
    Height = 16
    AutoSize = False
    Caption = 'Fecha Archivo Cliente:'
    Font.Style = [fsBold]
  end
  object LblFechaCliente: TLabel
    Left = 186
    Top = 120
    Width = 262
    Height = 16
    AutoSize = False
    Caption = ''
  end
  object Label4: TLabel
    Left = 12
    Top = 140
    Width = 172
    Height = 16
    AutoSize = False
    Caption = 'Fecha Archivo Servidor:'
    Font.Style = [fsBold]
  end
  object LblFechaServidor: TLabel
    Left = 186
    Top = 140
    Width = 262
    Height = 16
    AutoSize = False
    Caption = ''
  end
  object Label5: TLabel
    Left = 12
    Top = 160
    Width = 172
    Height = 16
    AutoSize = False
    Caption = 'Versión Cliente:'
    Font.Style = [fsBold]
  end
  object nVersionCliente: TLabel
    Left = 186
    Top = 160
    Width = 262
    Height = 16
    AutoSize = False
    Caption = ''
  end
  object Label6: TLabel
    Left = 12
    Top = 180
    Width = 172
    Height = 16
    AutoSize = False
    Caption = 'Versión Servidor:'
    Font.Style = [fsBold]
  end
  object nVersionServidor: TLabel
    Left = 186
    Top = 180
    Width = 262
    Height = 16
    AutoSize = False
    Caption = ''
  end
  object Label7: TLabel
    Left = 12
    Top = 200
    Width = 172
    Height = 16
    AutoSize = False
    Caption = 'Memoria:'
    Font.Style = [fsBold]
  end
  object LblMemoriaTotal: TLabel
    Left = 186
    Top = 200
    Width = 170
    Height = 16
    AutoSize = False
    Caption = ''
  end
  object LblCargaMemoria: TLabel
    Left = 370
    Top = 200
    Width = 78
    Height = 16
    AutoSize = False
    Caption = ''
  end
  object lblLibre: TLabel
    Left = 186
    Top = 220
    Width = 262
    Height = 16
    AutoSize = False
    Caption = ''
  end
  object Bevel1: TBevel
    Left = 12
    Top = 244
    Width = 436
    Height = 2
  end
  object LblCprght: TLabel
    Left = 12
    Top = 252
    Width = 436
    Height = 16
    AutoSize = False
    Caption = ''
  end
  object LblCiudad: TLabel
    Left = 12
    Top = 270
    Width = 436
    Height = 16
    AutoSize = False
    Caption = ''
  end
  object LblAdvertencia: TLabel
    Left = 12
    Top = 292
    Width = 436
    Height = 64
    AutoSize = False
    WordWrap = True
    Caption = ''
  end
  object BtnCerrar: TButton
    Left = 364
    Top = 364
    Width = 84
    Height = 26
    Caption = '&Cerrar'
    ModalResult = mrOk
  end
end
