object FrmEspera: TFrmEspera
  Left = 0
  Top = 0
  Width = 380
  Height = 112
  BorderStyle = bsDialog
  Caption = 'Procesando'
  Position = poOwnerFormCenter
  OnShow = FormShow
  object Label1: TLabel
    Left = 8
    Top = 12
    Width = 364
    Height = 16
    Alignment = taCenter
    AutoSize = False
    Caption = 'Exportando a Excel, espere un momento por favor.'
  end
  object LblTimeEllapsed: TLabel
    Left = 8
    Top = 40
    Width = 364
    Height = 16
    Alignment = taCenter
    AutoSize = False
    Caption = '0h:00m:00s'
  end
  object ProgressBar1: TProgressBar
    Left = 8
    Top = 72
    Width = 364
    Height = 20
    Style = pbstMarquee
  end
  object Timer1: TTimer
    Enabled = False
    Interval = 1000
    OnTimer = Timer1Timer
  end
end
