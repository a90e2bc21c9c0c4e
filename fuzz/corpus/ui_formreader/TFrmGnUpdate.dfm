object FrmGnUpdate: TFrmGnUpdate
  Left = 0
  Top = 0
  Width = 600
  Height = 420
  BorderStyle = bsDialog
  Caption = 'Actualización en Grupo'
  Position = poScreenCenter
  object EdtCampos: TEdit
    Left = 8
    Top = 8
    Width = 300
    Height = 21
    OnChange = EdtCamposChange
  end
  object StrngGrdUpdate: TStringGrid
    Left = 8
    Top = 36
    Width = 584
    Height = 300
    ColCount = 4
    RowCount = 2
    FixedCols = 0
    FixedRows = 1
    Options = [goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goEditing]
  end
  object LblPregunta: TLabel
    Left = 8
    Top = 346
    Width = 400
    Height = 16
    Caption = 'Desea Continuar con La Actualización en  Grupo'
  end
  object BtnSi: TButton
    Left = 420
    Top = 370
    Width = 80
    Height = 25
    Caption = 'Si'
    OnClick = BtnSiClick
  end
  object BtnNo: TButton
    Left = 510
    Top = 370
    Width = 80
    Height = 25
    Caption = 'No'
    OnClick = BtnNoClick
  end
end
