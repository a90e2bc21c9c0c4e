object frmFormaMaestro: TfrmFormaMaestro
  Left = 0
  Top = 0
  Width = 1024
  Height = 640
  Align = alClient
  BorderStyle = bsNone
  Caption = 'Vextor'
  Color = clBtnFace
  KeyPreview = True
  ShowHint = True
  Menu = MMnFrm
  OnCreate = GnNormaFormCreate
  OnShow = FormCreate
  OnClose = FormClose
  OnDestroy = FormDestroy
  OnKeyPress = FormKeyPress
  object GridPanel1: TGridPanel
    Left = 0
    Top = 0
    Width = 1024
    Height = 65
    Align = alTop
    BevelOuter = bvNone
    ColumnCollection = <
      item
        SizeStyle = ssPercent
        Value = 100.000000000000000000
      end
      item
        SizeStyle = ssAbsolute
        Value = 185.000000000000000000
      end>
    ControlCollection = <
      item
        Column = 0
        Control = PnlMenu
        Row = 0
      end
      item
        Column = 1
        Control = PnlVextor
        Row = 0
      end>
    RowCollection = <
      item
        SizeStyle = ssPercent
        Value = 100.000000000000000000
      end>
    object PnlMenu: TPanel
      Left = 0
      Top = 0
      Width = 839
      Height = 65
      BevelOuter = bvNone
      object SpeedButton1: TSpeedButton
        Left = 4
        Top = 4
        Width = 28
        Height = 28
        Hint = 'Forma / Tabla'
        ShowHint = True
        NumGlyphs = 2
        Glyph = 'TABLA'
        Flat = True
        OnClick = SpeedButton1Click
      end
      object SpeedButton2: TSpeedButton
        Left = 34
        Top = 4
        Width = 28
        Height = 28
        Hint = 'Copiar Registro'
        ShowHint = True
        NumGlyphs = 2
        Glyph = 'copiar'
        Flat = True
        OnClick = SpeedButton2Click
      end
      object SpeedButton4: TSpeedButton
        Left = 64
        Top = 4
        Width = 28
        Height = 28
        Hint = 'Pegar Registro'
        ShowHint = True
        NumGlyphs = 2
        Glyph = 'pegar'
        Flat = True
        OnClick = SpeedButton4Click
      end
      object SBReglas: TSpeedButton
        Left = 94
        Top = 4
        Width = 28
        Height = 28
        Visible = False
        Flat = True
      end
      object SBReglasInactivo: TSpeedButton
        Left = 94
        Top = 4
        Width = 28
        Height = 28
        Visible = False
        Flat = True
      end
      object DBQbe1: TKSDBQbe
        Left = 124
        Top = 4
        Width = 28
        Height = 28
        Hint = 'Query By Example'
        ShowHint = True
        Flat = True
        PermiteFiltro = False
      end
      object SpdBttnCorreo: TSpeedButton
        Left = 154
        Top = 4
        Width = 28
        Height = 28
        Hint = 'Correo Electrónico'
        ShowHint = True
        NumGlyphs = 2
        Glyph = 'correo'
        Flat = True
        OnClick = SpdBttnCorreoClick
      end
      object spbReporte: TSpeedButton
        Left = 184
        Top = 4
        Width = 28
        Height = 28
        Hint = 'Imprimir Reporte'
        ShowHint = True
        NumGlyphs = 2
        Glyph = 'printer'
        Flat = True
      end
      object spbPreview: TSpeedButton
        Left = 214
        Top = 4
        Width = 28
        Height = 28
        Hint = 'Presentación Preliminar'
        ShowHint = True
        NumGlyphs = 2
        Glyph = 'presentacion'
        Flat = True
      end
      object SpdBttnGraph: TSpeedButton
        Left = 244
        Top = 4
        Width = 28
        Height = 28
        Hint = 'Cubo / Gráficas'
        ShowHint = True
        NumGlyphs = 2
        Glyph = 'graficas'
        Flat = True
        OnClick = SpdBttnGraphClick
      end
      object SpdBttnReportes: TSpeedButton
        Left = 304
        Top = 4
        Width = 28
        Height = 28
        Hint = 'Reportes Dinámicos'
        ShowHint = True
        NumGlyphs = 2
        Glyph = 'reportes'
        Flat = True
        OnClick = SpdBttnReportesClick
      end
      object SpBAyuda: TSpeedButton
        Left = 334
        Top = 4
        Width = 28
        Height = 28
        Hint = 'Combinación con Word'
        ShowHint = True
        NumGlyphs = 2
        Glyph = 'word'
        Flat = True
        OnClick = SpBAyudaClick
      end
      object SpExportaExcel: TSpeedButton
        Left = 364
        Top = 4
        Width = 28
        Height = 28
        Hint = 'Exportar Excel'
        ShowHint = True
        NumGlyphs = 2
        Glyph = 'excel'
        Flat = True
      end
      object spAccessExport: TSpeedButton
        Left = 394
        Top = 4
        Width = 28
        Height = 28
        Hint = 'Exportar MS Access'
        ShowHint = True
        NumGlyphs = 2
        Glyph = 'TKAccessExport'
        Flat = True
      end
      object NotasVextor: TKNotas
        Left = 274
        Top = 4
        Width = 28
        Height = 28
        Flat = True
      end
      object KNvgdrFrm: TKNavegador
        Left = 4
        Top = 34
        Width = 252
        Height = 28
        DataSource = dtsFrm
        VisibleButtons = [nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel]
        Flat = True
        ShowHint = True
        ConfirmDelete = False
      end
      object cmbEmpresa: TKsCmbCodigo
        Left = 262
        Top = 36
        Width = 400
        Height = 22
        Style = csOwnerDrawFixed
        Color = clInfoBk
        Font.Name = 'Arial'
        Font.Color = clNavy
        Font.Style = [fsBold]
        ParentFont = False
        OnChange = cmbEmpresaChange
      end
      object PnlFiltQbe: TPanel
        Left = 668
        Top = 32
        Width = 40
        Height = 30
        BevelOuter = bvNone
        object ToolBar1: TToolBar
          Left = 0
          Top = 0
          Width = 40
          Height = 30
          Align = alClient
          Flat = True
          object TBtnFiltro: TToolButton
            Left = 0
            Top = 0
            Hint = 'Ejecutar Filtros'
            ShowHint = True
            Style = tbsDropDown
            DropdownMenu = PpFiltro
            Glyph = 'EJECFILTRO'
            OnClick = TBtnFiltroClick
          end
        end
      end
      object SpFiltroFecha: TSpeedButton
        Left = 712
        Top = 34
        Width = 28
        Height = 28
        Hint = 'Seleccionar X Fecha Auditoria'
        ShowHint = True
        NumGlyphs = 2
        Glyph = 'FECHA1'
        Flat = True
        OnClick = SpFiltroFechaClick
      end
      object PnlFecFilt: TPanel
        Left = 742
        Top = 32
        Width = 208
        Height = 26
        BevelOuter = bvNone
        Visible = False
      end
    end
    object PnlVextor: TPanel
      Left = 839
      Top = 0
      Width = 185
      Height = 65
      BevelOuter = bvNone
      Color = clWhite
      object ImgVextor: TImage
        Left = 0
        Top = 0
        Width = 185
        Height = 65
        Align = alClient
        Hint = 'Acerca de Vextor'
        ShowHint = True
        Center = True
        Picture = 'VEXTOR'
        OnClick = ImgVextorClick
      end
    end
  end
  object PnlFrmPrncpal: TPanel
    Left = 0
    Top = 65
    Width = 1024
    Height = 551
    Align = alClient
    BevelOuter = bvNone
    object Panel2: TPanel
      Left = 0
      Top = 0
      Width = 1024
      Height = 551
      Align = alClient
      BevelOuter = bvNone
      object PnlGrdFrm: TPanel
        Left = 0
        Top = 0
        Width = 1024
        Height = 511
        Align = alClient
        BevelOuter = bvNone
        object DBGFrm: TVextorDBgrid
          Left = 0
          Top = 0
          Width = 1024
          Height = 511
          Align = alClient
          DataSource = dtsFrm
          Options = [dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgConfirmDelete, dgCancelOnExit, dgTitleClick, dgTitleHotTrack]
          PopupMenu = PpMGrilla
          ColorFilaA = 16514043
          ColorFilaB = clInfoBk
          ColorFoco = 16744448
          OnDblClick = DBGFrmDblClick
          OnKeyDown = DBGFrmKeyDown
          OnKeyPress = DBGFrmKeyPress
        end
        object ScBFrm: TScrollBox
          Left = 0
          Top = 0
          Width = 1024
          Height = 511
          Align = alClient
          Visible = False
        end
      end
      object pnlAuditor: TPanel
        Left = 0
        Top = 511
        Width = 1024
        Height = 40
        Align = alBottom
        BevelOuter = bvNone
        Enabled = False
        object DBEUsuario: TDBEdit
          Left = 4
          Top = 8
          Width = 90
          Height = 21
          DataSource = dtsFrm
          DataField = 'act_usua'
          MaxLength = 8
          Enabled = False
        end
        object DBEFecha: TDBEdit
          Left = 100
          Top = 8
          Width = 140
          Height = 21
          DataSource = dtsFrm
          DataField = 'act_hora'
          Enabled = False
        end
        object dbrgAuditor: TDBRadioGroup
          Left = 246
          Top = 0
          Width = 300
          Height = 38
          Columns = 3
          DataSource = dtsFrm
          DataField = 'act_esta'
          Enabled = False
          Items.Strings = (
            'Adicionó'
            'Modificó'
            'Temporal')
          Values.Strings = (
            'A'
            'M'
            'T')
        end
      end
    end
  end
  object PnlStatus: TPanel
    Left = 0
    Top = 616
    Width = 1024
    Height = 24
    Align = alBottom
    BevelOuter = bvNone
    object Panel4: TPanel
      Left = 0
      Top = 0
      Width = 80
      Height = 24
      Align = alLeft
      BevelOuter = bvLowered
    end
    object pnlMotor: TPanel
      Left = 1015
      Top = 0
      Width = 9
      Height = 24
      Align = alRight
      BevelOuter = bvLowered
    end
    object pnlPrograma: TPanel
      Left = 915
      Top = 0
      Width = 100
      Height = 24
      Align = alRight
      BevelOuter = bvLowered
    end
    object pnlUsuario: TPanel
      Left = 765
      Top = 0
      Width = 150
      Height = 24
      Align = alRight
      BevelOuter = bvLowered
    end
    object pnlEmpresa: TPanel
      Left = 665
      Top = 0
      Width = 100
      Height = 24
      Align = alRight
      BevelOuter = bvLowered
      object dbtEmpresa: TDBText
        Left = 4
        Top = 4
        Width = 92
        Height = 16
        DataSource = DtsGnEmpre
        DataField = 'INI_EMPR'
      end
    end
    object PD: TPanel
      Left = 80
      Top = 0
      Width = 585
      Height = 24
      Align = alClient
      Alignment = taLeftJustify
      BevelOuter = bvLowered
      Caption = 'Vextor - Tervane ERP'
    end
  end
  object MMnFrm: TMainMenu
    object Archivo1: TMenuItem
      Caption = '&Archivo'
      object Imprimir3: TMenuItem
        Caption = 'Presentacion Preliminar'
      end
      object PrepararPgina1: TMenuItem
        Caption = 'Preparar Página ...'
      end
      object Imprimir1: TMenuItem
        Caption = 'Imprimir ...'
      end
      object GenerarReportes1: TMenuItem
        Caption = 'Generar Reportes'
        OnClick = GenerarReportes1Click
      end
    end
    object Edicion1: TMenuItem
      Caption = '&Edición'
      object Copiar1: TMenuItem
        Caption = 'Copiar Registro'
        OnClick = SpeedButton2Click
      end
      object Pegar1: TMenuItem
        Caption = 'Pegar Registro'
        OnClick = SpeedButton4Click
      end
      object N2: TMenuItem
        Caption = '-'
      end
      object BorradoenGrupo1: TMenuItem
        Caption = 'Borrado en Grupo'
        object LogRegistro1: TMenuItem
          Caption = 'Log Registro'
          OnClick = LogRegistro1Click
        end
        object LogGeneral1: TMenuItem
          Caption = 'Log General'
          OnClick = LogGeneral1Click
        end
      end
      object ActualizacionenGrupo1: TMenuItem
        Caption = 'Actualizacion en Grupo'
        object LogRegistro2: TMenuItem
          Caption = 'Log Registro'
          OnClick = LogRegistro2Click
        end
        object LogGeneral2: TMenuItem
          Caption = 'Log General'
          OnClick = LogGeneral2Click
        end
      end
    end
    object Exportar1: TMenuItem
      Caption = 'E&xportar'
      object Texto1: TMenuItem
        Caption = 'Texto'
      end
      object MnuIExportXML: TMenuItem
        Caption = 'XML'
      end
    end
    object Ver1: TMenuItem
      Caption = '&Ver'
      object Tabla1: TMenuItem
        Caption = 'Forma / Tabla'
        OnClick = Tabla1Click
      end
    end
    object Correo1: TMenuItem
      Caption = 'Herramientas'
    end
    object N1: TMenuItem
      Caption = '?'
      ShortCut = 16496
      object Ayuda1: TMenuItem
        Caption = 'Ayuda'
        OnClick = Ayuda1Click
      end
      object N4: TMenuItem
        Caption = '-'
      end
      object zzz1: TMenuItem
        Caption = 'Calculadora'
        OnClick = zzz1Click
      end
      object N5: TMenuItem
        Caption = '-'
      end
      object AcercadeVextor1: TMenuItem
        Caption = 'Acerca de Vextor'
        OnClick = AcercadeVextor1Click
      end
    end
    object InfoBde: TMenuItem
      Caption = 'Motor'
      Enabled = False
    end
  end
  object dtsFrm: TDataSource
    OnDataChange = dtsFrmDataChange
  end
  object DCOMCnction: SDCOMConnection
    LoginPrompt = False
  end
  object CdsGnEmpre: TClientDataSet
    CommandText = 'SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR'
    ProviderName = 'DtsGnEmpre'
    RemoteServer = DCOMCnction
  end
  object DtsGnEmpre: TDataSource
    DataSet = CdsGnEmpre
  end
  object CdsTemporal: TClientDataSet
    ProviderName = 'DtsPTemporal'
    RemoteServer = DCOMCnction
  end
  object CdsGnUempr: TClientDataSet
    CommandText = 'select * from gn_uempr where cod_usua = :P_COD_USUA'
    ProviderName = 'DtsPGnUempr'
    RemoteServer = DCOMCnction
  end
  object CdsTmpExpExcel: SClientDataSet
    ProviderName = 'DtsPExpExcel'
    RemoteServer = DCOMCnction
    Company = 0
    SAuditFields = False
  end
  object KDtstLgFrm: TKDatasetLog
    Enabled = True
    CloseTime = 60000
  end
  object ApplicationEvents: TApplicationEvents
    OnModalBegin = ApplicationEventsModalBegin
    OnModalEnd = ApplicationEventsModalEnd
  end
  object PpMGrilla: TPopupMenu
    object ColorFoco1: TMenuItem
      Caption = 'Color Foco'
      OnClick = ColorFoco1Click
    end
    object DesactivarColores1: TMenuItem
      Caption = 'Desactivar Colores'
      OnClick = DesactivarColores1Click
    end
    object ColoresDefault1: TMenuItem
      Caption = 'Colores Default'
      OnClick = ColoresDefault1Click
    end
    object ColorFilaA1: TMenuItem
      Caption = 'Color Fila A'
      OnClick = ColorFilaA1Click
    end
    object ColorFilaB1: TMenuItem
      Caption = 'Color Fila B'
      OnClick = ColorFilaB1Click
    end
  end
  object ColorGrilla: TColorDialog
  end
  object Exportar: TSaveDialog
    Title = 'Vextor - Exportar '
  end
  object PpFiltro: TPopupMenu
    OnPopup = PpFiltroPopup
  end
end
