object FrmNotas: TFrmNotas
  Left = 0
  Top = 0
  BorderStyle = bsSingle
  Caption = 'Notas'
  ClientWidth = 375
  ClientHeight = 466
  Color = clBtnFace
  Font.Name = 'Tahoma'
  Position = poScreenCenter
  OnShow = FormShow
  OnClose = FormClose
  object NvgNotas: TKNavegador
    Left = 4
    Top = 4
    Width = 252
    Height = 28
    DataSource = DtsGnNotas
    VisibleButtons = [nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel]
    Flat = True
    ShowHint = True
    ConfirmDelete = False
  end
  object SpbGrilla: TSpeedButton
    Left = 262
    Top = 4
    Width = 28
    Height = 28
    Hint = 'Notas / Tabla'
    ShowHint = True
    Flat = True
    OnClick = SpbGrillaClick
  end
  object SpbImprimir: TSpeedButton
    Left = 292
    Top = 4
    Width = 28
    Height = 28
    Hint = 'Imprimir Nota'
    ShowHint = True
    Flat = True
    OnClick = SpbImprimirClick
  end
  object LblTema: TLabel
    Left = 4
    Top = 40
    Width = 30
    Height = 13
    Caption = 'Tema'
  end
  object EdtTema: TDBEdit
    Left = 40
    Top = 37
    Width = 331
    Height = 21
    DataSource = DtsGnNotas
    DataField = 'TEM_NOTA'
  end
  object GrdNotas: TDBGrid
    Left = 0
    Top = 62
    Width = 375
    Height = 382
    Visible = False
    DataSource = DtsGnNotas
    Options = [dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect, dgCancelOnExit]
    ReadOnly = True
    Columns = <
      item
        FieldName = 'TEM_NOTA'
        Title.Caption = 'Tema Nota'
      end
      item
        FieldName = 'ALE_NOTA'
        Title.Caption = 'Alerta'
      end
      item
        FieldName = 'FEC_ALER'
        Title.Caption = 'Fecha Alerta'
      end
      item
        FieldName = 'CUM_ALER'
        Title.Caption = 'Cumplio Alerta'
      end
      item
        FieldName = 'PRI_ALER'
        Title.Caption = 'Prioridad Alerta'
      end
      item
        FieldName = 'COR_ALER'
        Title.Caption = 'Correo Alerta'
      end
      item
        FieldName = 'FEC_NOTA'
        Title.Caption = 'Fecha Nota'
      end
      item
        FieldName = 'DES_NOT1'
        Title.Caption = 'Nota Uno'
      end
      item
        FieldName = 'DES_NOT2'
        Title.Caption = 'Nota Dos'
      end
      item
        FieldName = 'DES_NOT3'
        Title.Caption = 'Nota Tres'
      end
      item
        FieldName = 'DES_NOT4'
        Title.Caption = 'Nota Cuatro'
      end
      item
        FieldName = 'DES_NOT5'
        Title.Caption = 'Nota Cinco'
      end>
  end
  object PgcNotas: TPageControl
    Left = 0
    Top = 62
    Width = 375
    Height = 382
    ActivePage = TbsNotas
    object TbsNotas: TTabSheet
      Caption = 'Notas'
      object RgpTipo: TDBRadioGroup
        Left = 4
        Top = 2
        Width = 180
        Height = 48
        Caption = '  Tipo  '
        Columns = 2
        DataSource = DtsGnNotas
        DataField = 'TIP_ALER'
        Items.Strings = (
          'Genérica'
          'Usuario')
        Values.Strings = (
          'G'
          'U')
      end
      object LblUsuario: TLabel
        Left = 190
        Top = 4
        Width = 80
        Height = 13
        Caption = 'Usuario Alterno'
      end
      object CmbUsuario: TDBCmbCodigoBox
        Left = 190
        Top = 22
        Width = 175
        Height = 21
        Style = csDropDownList
        DataSource = DtsGnNotas
        DataField = 'USU_ALTE'
      end
      object Lbl1: TLabel
        Left = 6
        Top = 59
        Width = 14
        Height = 13
        Caption = '1:'
      end
      object EdtLinea1: TDBEdit
        Left = 24
        Top = 56
        Width = 341
        Height = 21
        DataSource = DtsGnNotas
        DataField = 'DES_NOT1'
      end
      object Lbl2: TLabel
        Left = 6
        Top = 83
        Width = 14
        Height = 13
        Caption = '2:'
      end
      object EdtLinea2: TDBEdit
        Left = 24
        Top = 80
        Width = 341
        Height = 21
        DataSource = DtsGnNotas
        DataField = 'DES_NOT2'
      end
      object Lbl3: TLabel
        Left = 6
        Top = 107
        Width = 14
        Height = 13
        Caption = '3:'
      end
      object EdtLinea3: TDBEdit
        Left = 24
        Top = 104
        Width = 341
        Height = 21
        DataSource = DtsGnNotas
        DataField = 'DES_NOT3'
      end
      object Lbl4: TLabel
        Left = 6
        Top = 131
        Width = 14
        Height = 13
        Caption = '4:'
      end
      object EdtLinea4: TDBEdit
        Left = 24
        Top = 128
        Width = 341
        Height = 21
        DataSource = DtsGnNotas
        DataField = 'DES_NOT4'
      end
      object Lbl5: TLabel
        Left = 6
        Top = 155
        Width = 14
        Height = 13
        Caption = '5:'
      end
      object EdtLinea5: TDBEdit
        Left = 24
        Top = 152
        Width = 341
        Height = 21
        DataSource = DtsGnNotas
        DataField = 'DES_NOT5'
      end
      object GrpAlerta: TGroupBox
        Left = 4
        Top = 178
        Width = 361
        Height = 112
        Caption = ' Alerta '
        object ChkAlertas: TDBCheckBox
          Left = 8
          Top = 18
          Width = 84
          Height = 17
          Caption = 'Alertas'
          DataSource = DtsGnNotas
          DataField = 'ALE_NOTA'
          ValueChecked = 'S'
          ValueUnchecked = 'N'
          OnClick = ChkAlertasClick
        end
        object ChkCorreo: TDBCheckBox
          Left = 96
          Top = 18
          Width = 84
          Height = 17
          Caption = 'Correo'
          DataSource = DtsGnNotas
          DataField = 'COR_ALER'
          ValueChecked = 'S'
          ValueUnchecked = 'N'
        end
        object ChkCumplida: TDBCheckBox
          Left = 184
          Top = 18
          Width = 84
          Height = 17
          Caption = 'Cumplida'
          DataSource = DtsGnNotas
          DataField = 'CUM_ALER'
          ValueChecked = 'S'
          ValueUnchecked = 'N'
        end
        object ChkMostrar: TDBCheckBox
          Left = 272
          Top = 18
          Width = 84
          Height = 17
          Caption = 'Mostrar '
          DataSource = DtsGnNotas
          DataField = 'MOS_NOTA'
          ValueChecked = 'S'
          ValueUnchecked = 'N'
        end
        object LblFecha: TLabel
          Left = 8
          Top = 50
          Width = 30
          Height = 13
          Caption = 'Fecha'
        end
        object EdtFecha: TDBEdit
          Left = 64
          Top = 46
          Width = 140
          Height = 21
          DataSource = DtsGnNotas
          DataField = 'FEC_ALER'
        end
        object KsFecha: TKsFecha
          Left = 206
          Top = 44
          Width = 24
          Height = 24
          Flat = True
          DataSource = DtsGnNotas
          DatField = 'FEC_ALER'
        end
        object LblPrioridad: TLabel
          Left = 8
          Top = 80
          Width = 50
          Height = 13
          Caption = 'Prioridad'
        end
        object CmbPrioridad: TDBCmbCodigoBox
          Left = 64
          Top = 76
          Width = 140
          Height = 22
          Style = csOwnerDrawFixed
          DataSource = DtsGnNotas
          DataField = 'PRI_ALER'
          Items.Strings = (
            'Alta'
            'Media'
            'Baja')
          Codigos.Strings = (
            '0'
            '1'
            '2')
        end
      end
    end
    object TbsTexto: TTabSheet
      Caption = 'Texto'
      object MemTexto: TDBMemo
        Left = 0
        Top = 0
        Width = 367
        Height = 354
        Align = alClient
        DataSource = DtsGnNotas
        DataField = 'LIT_NOTA'
      end
    end
    object TbsArchivos: TTabSheet
      Caption = 'Archivos'
      object PnlArchivos: TPanel
        Left = 0
        Top = 0
        Width = 367
        Height = 32
        Align = alTop
        BevelOuter = bvNone
        object NvgArchivos: TKNavegador
          Left = 4
          Top = 2
          Width = 140
          Height = 28
          DataSource = DtsGnNfile
          VisibleButtons = [nbInsert, nbDelete, nbEdit, nbPost, nbCancel]
          Flat = True
          ShowHint = True
          ConfirmDelete = False
        end
        object BtnAbrir: TButton
          Left = 150
          Top = 4
          Width = 75
          Height = 25
          Caption = '&Abrir'
          OnClick = BtnAbrirClick
        end
      end
      object GrdArchivos: TDBGrid
        Left = 0
        Top = 32
        Width = 367
        Height = 322
        Align = alClient
        DataSource = DtsGnNfile
        OnDblClick = GrdArchivosDblClick
        Columns = <
          item
            FieldName = 'DES_FILE'
            Title.Caption = 'Descripción'
            Width = 150
          end
          item
            FieldName = 'RUT_FILE'
            Title.Caption = 'Archivos'
            Width = 190
            ButtonStyle = cbsEllipsis
          end>
      end
    end
  end
  object StbNotas: TStatusBar
    Left = 0
    Top = 444
    Width = 375
    Height = 22
    Align = alBottom
    Panels = <
      item
        Width = 80
      end
      item
        Text = 'Notas Vextor'
        Width = 140
      end
      item
        Width = 150
      end>
  end
  object DtsGnNotas: TDataSource
    DataSet = QryGnNotas
  end
  object DtsGnConot: TDataSource
    DataSet = QryGnConot
  end
  object DtsGnNfile: TDataSource
    DataSet = QryGnNfile
  end
  object QryGnNotas: SClientDataSet
    ProviderName = 'DtsPGnNotas'
    SMainTable = 'GN_NOTAS'
    OnNewRecord = QryGnNotasNewRecord
    BeforePost = QryGnNotasBeforePost
    AfterPost = QryGnNotasAfterPost
    AfterEdit = QryGnNotasAfterEdit
    BeforeDelete = QryGnNotasBeforeDelete
    AfterDelete = QryGnNotasAfterDelete
    AfterOpen = QryGnNotasAfterOpen
    AfterScroll = QryGnNotasAfterScroll
    object QryGnNotasFOR_NOTA: TStringField
      DisplayLabel = 'Forma'
      FieldName = 'FOR_NOTA'
      FixedChar = True
      Size = 20
    end
    object QryGnNotasRMT_NOTA: TIntegerField
      DisplayLabel = 'Número'
      FieldName = 'RMT_NOTA'
    end
    object QryGnNotasCAM_NOTA: TStringField
      DisplayLabel = 'Campo'
      FieldName = 'CAM_NOTA'
      FixedChar = True
      Size = 8
    end
    object QryGnNotasCON_CAMP: TStringField
      DisplayLabel = 'Contenido Campo'
      FieldName = 'CON_CAMP'
      FixedChar = True
      Size = 255
    end
    object QryGnNotasALE_NOTA: TStringField
      DisplayLabel = 'Alerta'
      FieldName = 'ALE_NOTA'
      FixedChar = True
      Size = 1
    end
    object QryGnNotasTIP_ALER: TStringField
      DisplayLabel = 'Tipo Alerta'
      FieldName = 'TIP_ALER'
      FixedChar = True
      Size = 1
    end
    object QryGnNotasFEC_ALER: TDateTimeField
      DisplayLabel = 'Fecha Alerta'
      FieldName = 'FEC_ALER'
    end
    object QryGnNotasCUM_ALER: TStringField
      DisplayLabel = 'Cumplio Alerta'
      FieldName = 'CUM_ALER'
      FixedChar = True
      Size = 1
    end
    object QryGnNotasTEM_NOTA: TStringField
      DisplayLabel = 'Tema Nota'
      FieldName = 'TEM_NOTA'
      FixedChar = True
      Size = 50
    end
    object QryGnNotasPRI_ALER: TStringField
      DisplayLabel = 'Prioridad Alerta'
      FieldName = 'PRI_ALER'
      FixedChar = True
      Size = 1
    end
    object QryGnNotasCOR_ALER: TStringField
      DisplayLabel = 'Correo Alerta'
      FieldName = 'COR_ALER'
      FixedChar = True
      Size = 1
    end
    object QryGnNotasUSU_NOTA: TStringField
      DisplayLabel = 'Usuario'
      FieldName = 'USU_NOTA'
      FixedChar = True
      Size = 8
    end
    object QryGnNotasUSU_ALTE: TStringField
      DisplayLabel = 'Usuario Alterno'
      FieldName = 'USU_ALTE'
      FixedChar = True
      Size = 8
    end
    object QryGnNotasFEC_NOTA: TDateTimeField
      DisplayLabel = 'Fecha Nota'
      FieldName = 'FEC_NOTA'
    end
    object QryGnNotasDES_NOT1: TStringField
      DisplayLabel = 'Nota Uno'
      FieldName = 'DES_NOT1'
      FixedChar = True
      Size = 50
    end
    object QryGnNotasDES_NOT2: TStringField
      DisplayLabel = 'Nota Dos'
      FieldName = 'DES_NOT2'
      FixedChar = True
      Size = 50
    end
    object QryGnNotasDES_NOT3: TStringField
      DisplayLabel = 'Nota Tres'
      FieldName = 'DES_NOT3'
      FixedChar = True
      Size = 50
    end
    object QryGnNotasDES_NOT4: TStringField
      DisplayLabel = 'Nota Cuatro'
      FieldName = 'DES_NOT4'
      FixedChar = True
      Size = 50
    end
    object QryGnNotasDES_NOT5: TStringField
      DisplayLabel = 'Nota Cinco'
      FieldName = 'DES_NOT5'
      FixedChar = True
      Size = 50
    end
    object QryGnNotasMOS_NOTA: TStringField
      DisplayLabel = 'Mostrar Nota'
      FieldName = 'MOS_NOTA'
      FixedChar = True
      Size = 1
    end
    object QryGnNotasLIT_NOTA: TMemoField
      DisplayLabel = 'Texto'
      FieldName = 'LIT_NOTA'
      BlobType = ftMemo
    end
    object QryGnNotasACT_USUA: TStringField
      DisplayLabel = 'Usuario'
      FieldName = 'ACT_USUA'
      FixedChar = True
      Size = 8
    end
    object QryGnNotasACT_HORA: TDateTimeField
      DisplayLabel = 'Hora'
      FieldName = 'ACT_HORA'
    end
    object QryGnNotasACT_ESTA: TStringField
      DisplayLabel = 'Estado'
      FieldName = 'ACT_ESTA'
      FixedChar = True
      Size = 1
    end
  end
  object QryExiste: SClientDataSet
    ProviderName = 'DtsPExiste'
  end
  object QryTemporal: SClientDataSet
    ProviderName = 'DtsPTemporal'
  end
  object QryUsuarios: SClientDataSet
    ProviderName = 'DtsPGnUsuar'
    SQL.Strings = (
      'select cod_usua,nom_usua from gn_usuar')
  end
  object QryGnConot: SClientDataSet
    ProviderName = 'DtsPGnConot'
    SMainTable = 'GN_CONOT'
    Params = <
      item
        DataType = ftString
        Name = 'FOR_NOTA'
        ParamType = ptInput
      end
      item
        DataType = ftInteger
        Name = 'RMT_NOTA'
        ParamType = ptInput
      end>
    SQL.Strings = (
      'SELECT  * FROM GN_CONOT  WHERE  FOR_NOTA  = :FOR_NOTA  AND      RMT_NOTA = :RMT_NOTA')
    BeforeInsert = QryGnConotBeforeInsert
    BeforeEdit = QryGnConotBeforeEdit
    OnNewRecord = QryGnConotNewRecord
    AfterPost = QryGnConotAfterPost
    OnCalcFields = QryGnConotCalcFields
    object QryGnConotACT_USUA: TStringField
      DisplayLabel = 'Usuario'
      FieldName = 'ACT_USUA'
      Size = 8
    end
    object QryGnConotACT_HORA: TDateTimeField
      DisplayLabel = 'Hora'
      FieldName = 'ACT_HORA'
    end
    object QryGnConotACT_ESTA: TStringField
      DisplayLabel = 'Estado'
      FieldName = 'ACT_ESTA'
      Size = 1
    end
    object QryGnConotFOR_NOTA: TStringField
      DisplayLabel = 'Forma'
      FieldName = 'FOR_NOTA'
      FixedChar = True
      Size = 20
    end
    object QryGnConotRMT_NOTA: TIntegerField
      DisplayLabel = 'Número'
      FieldName = 'RMT_NOTA'
    end
    object QryGnConotCOD_EMPR: TSmallintField
      DisplayLabel = 'Empresa'
      FieldName = 'COD_EMPR'
    end
    object QryGnConotCOD_EMPL: TFloatField
      DisplayLabel = 'Identificación'
      FieldName = 'COD_EMPL'
    end
    object QryGnConotDtfNmbEmpleado: TStringField
      DisplayLabel = 'Nombre Empleado'
      FieldKind = fkCalculated
      FieldName = 'DtfNmbEmpleado'
      Size = 50
      Calculated = True
    end
  end
  object QryValidar: SClientDataSet
    ProviderName = 'DtsPTemporal'
  end
  object QryGnNfile: SClientDataSet
    ProviderName = 'DtsPGnNfile'
    SMainTable = 'GN_NFILE'
    OnNewRecord = QryGnNfileNewRecord
    AfterEdit = QryGnNfileAfterEdit
    AfterPost = QryGnNfileAfterPost
    object QryGnNfileACT_USUA: TStringField
      DisplayLabel = 'Usuario'
      FieldName = 'ACT_USUA'
      Size = 8
    end
    object QryGnNfileACT_HORA: TDateTimeField
      DisplayLabel = 'Hora'
      FieldName = 'ACT_HORA'
    end
    object QryGnNfileACT_ESTA: TStringField
      DisplayLabel = 'Estado'
      FieldName = 'ACT_ESTA'
      FixedChar = True
      Size = 1
    end
    object QryGnNfileFOR_NOTA: TStringField
      DisplayLabel = 'Forma'
      FieldName = 'FOR_NOTA'
      FixedChar = True
      Size = 20
    end
    object QryGnNfileRMT_NOTA: TIntegerField
      DisplayLabel = 'Número'
      FieldName = 'RMT_NOTA'
    end
    object QryGnNfileRUT_FILE: TStringField
      DisplayLabel = 'Archivos'
      FieldName = 'RUT_FILE'
      FixedChar = True
      Size = 250
    end
    object QryGnNfileDES_FILE: TStringField
      DisplayLabel = 'Descripción'
      FieldName = 'DES_FILE'
      FixedChar = True
      Size = 255
    end
  end
end
