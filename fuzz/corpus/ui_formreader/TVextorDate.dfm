object VextorDate: TVextorDate
  BorderStyle = bsNone
  Caption = 'Vextor Calendario'
  ClientHeight = 206
  ClientWidth = 244
  Color = clWindow
  Font.Name = 'Tahoma'
  Font.Style = [fsBold]
  Position = poScreenCenter
  OnShow = FormShow
  object ImgFondo: TImage
    Align = alClient
    Stretch = True
  end
  object MnthClndrVextor: TMonthCalendar
    Left = 10
    Top = 8
    Width = 225
    Height = 160
    OnDblClick = MnthClndrVextorDblClick
  end
  object BtnCerrar: TButton
    Left = 10
    Top = 174
    Width = 25
    Height = 25
    Caption = 'X'
    Cancel = True
    ModalResult = mrCancel
  end
  object BtnAceptar: TButton
    Left = 160
    Top = 174
    Width = 75
    Height = 25
    Caption = '&Aceptar'
    Default = True
    ModalResult = mrOk
  end
end
