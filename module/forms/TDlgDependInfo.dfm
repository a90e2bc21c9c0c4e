object DlgDependInfo: TDlgDependInfo
  Left = 0
  Top = 0
  Width = 720
  Height = 260
  BorderStyle = bsSizeToolWin
  Constraints.MinHeight = 194
  Constraints.MinWidth = 629
  Caption = 'Librerías Vinculadas'
  Position = poOwnerFormCenter
  OnShow = FormShow
  object DBGrdDepend: TDBGrid
    Left = 0
    Top = 0
    Width = 720
    Height = 260
    Align = alClient
    DataSource = dsMain
    ReadOnly = True
    Options = [dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect]
    Columns = <
      item
        FieldName = 'LIB_NOMB'
        Width = 150
      end
      item
        FieldName = 'LIB_FILE'
        Width = 270
      end
      item
        FieldName = 'LIB_VERS'
        Width = 110
      end
      item
        FieldName = 'LIB_FECH'
        Width = 140
      end>
  end
  object cdsMain: TClientDataSet
    object cdsMainLIB_NOMB: TStringField
      DisplayLabel = 'Nombre'
      FieldName = 'LIB_NOMB'
      Size = 255
    end
    object cdsMainLIB_FILE: TStringField
      DisplayLabel = 'Ruta'
      FieldName = 'LIB_FILE'
      Size = 1024
    end
    object cdsMainLIB_VERS: TStringField
      DisplayLabel = 'Versión'
      FieldName = 'LIB_VERS'
      Size = 80
    end
    object cdsMainLIB_FECH: TStringField
      DisplayLabel = 'Fecha'
      FieldName = 'LIB_FECH'
      Size = 80
    end
  end
  object dsMain: TDataSource
    DataSet = cdsMain
  end
end
