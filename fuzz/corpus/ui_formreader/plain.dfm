object FrmBase: TForm
  Left = 10
  Top = 20
  Width = 400
  Height = 300
  Caption = 'Vextor - '#39'Base'#39
  object PnlTop: TPanel
    Align = alTop
    Height = 40
    Caption = 'Parte ' +
      'superior'
    object BtnUno: TButton
      Left = 4
      Top = 4
      Caption = '&Uno'
      OnClick = BtnClick
    end
  end
  object PnlCliente: TPanel
    Align = alClient
  end
  object CmbLista: TComboBox
    Style = csDropDownList
    Items.Strings = (
      'SELECT *  '
      '  FROM GN_LGQIB '
      'WHERE 1=1')
  end
  object Probe1: TComponent
  end
  object Probe2: TComponent
  end
end
