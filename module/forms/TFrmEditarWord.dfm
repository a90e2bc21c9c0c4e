object FrmEditarWord: TFrmEditarWord
  Left = 0
  Top = 0
  Width = 560
  Height = 400
  BorderStyle = bsDialog
  Caption = 'Vextor - Editar Combinación con Word'
  Position = poScreenCenter
  ShowHint = True
  object LblTitulo: TLabel
    Left = 8
    Top = 8
    Width = 400
    Height = 16
    Caption = 'Seleccione la Combinación con Word a Editar :'
  end
  object KLC: TKsListCodigo
    Left = 8
    Top = 28
    Width = 536
    Height = 180
    OnClick = KLCClick
  end
  object LblNombre: TLabel
    Left = 8
    Top = 224
    Width = 110
    Height = 16
    Caption = 'Nombre :'
  end
  object EdtNomRepo: TEdit
    Left = 124
    Top = 220
    Width = 420
    Height = 22
    MaxLength = 50
    OnChange = EdtCambio
  end
  object LblArchivoDatos: TLabel
    Left = 8
    Top = 254
    Width = 110
    Height = 16
    Caption = 'Archivo de Datos:'
  end
  object SBFileData: TSpeedButton
    Left = 124
    Top = 250
    Width = 24
    Height = 22
    Hint = 'Directorio del Archivo de Datos'
    Caption = '...'
    Flat = True
    OnClick = SBFileDataClick
  end
  object LblDireDatos: TLabel
    Left = 152
    Top = 254
    Width = 220
    Height = 16
    AutoSize = False
    Font.Color = clNavy
    ParentFont = False
  end
  object EdtFileDatos: TEdit
    Left = 376
    Top = 250
    Width = 168
    Height = 22
    OnChange = EdtCambio
  end
  object LblArchivoPlantilla: TLabel
    Left = 8
    Top = 284
    Width = 110
    Height = 16
    Caption = 'Archivo Plantilla:'
  end
  object SBFilePlantilla: TSpeedButton
    Left = 124
    Top = 280
    Width = 24
    Height = 22
    Hint = 'Directorio de la Plantilla de Word'
    Caption = '...'
    Flat = True
    OnClick = SBFilePlantillaClick
  end
  object LblDirePlantilla: TLabel
    Left = 152
    Top = 284
    Width = 220
    Height = 16
    AutoSize = False
    Font.Color = clNavy
    ParentFont = False
  end
  object EdtFilePlantilla: TEdit
    Left = 376
    Top = 280
    Width = 168
    Height = 22
    OnChange = EdtCambio
  end
  object BtnActualizar: TButton
    Left = 344
    Top = 330
    Width = 96
    Height = 28
    Caption = '&Actualizar'
    Enabled = False
    OnClick = BtnActualizarClick
  end
  object BtnCancelar: TButton
    Left = 448
    Top = 330
    Width = 96
    Height = 28
    Caption = '&Cancelar'
    Cancel = True
    OnClick = BtnCancelarClick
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
end
