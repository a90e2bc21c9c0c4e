inherited FrmGnLgqib: TFrmGnLgqib
  Caption = 'Integración Documental Tervane/Quibo'
  ClientWidth = 931
  ClientHeight = 572
  Font.Name = 'Tahoma'
  inherited GridPanel1: TGridPanel
    inherited PnlMenu: TPanel
      inherited DBQbe1: TKSDBQbe
        Tag = 1
        ExcluirCampos.Strings = (
          'MEN_RESP')
      end
    end
  end
  inherited PnlFrmPrncpal: TPanel
    inherited Panel2: TPanel
      inherited PnlGrdFrm: TPanel
        inherited DBGFrm: TVextorDBgrid
          Columns = <
            item
              FieldName = 'ACT_USUA'
              Title.Caption = 'Usuario'
              Visible = False
            end
            item
              FieldName = 'ACT_HORA'
              Title.Caption = 'Hora'
              Visible = False
            end
            item
              FieldName = 'ACT_ESTA'
              Title.Caption = 'Estado'
              Visible = False
            end
            item
              FieldName = 'CAS_CONT'
              Title.Caption = 'Secuencial Flujo'
              Visible = False
            end
            item
              FieldName = 'ADJ_GUID'
              Title.Caption = 'Identificador Archivo'
            end
            item
              FieldName = 'COD_EMPR'
              Title.Caption = 'Empresa'
              Visible = False
            end
            item
              FieldName = 'RMT_LOGE'
              Title.Caption = 'Secuencial de Integracion'
            end
            item
              FieldName = 'SID_RESP'
              Title.Caption = 'Secuencial Identificador de Consumo'
            end
            item
              FieldName = 'COD_RESP'
              Title.Caption = 'Codigo Respuesta Servicio Integracion'
            end
            item
              FieldName = 'MEN_RESP'
              Title.Caption = 'Mensaje Servicio'
              Visible = False
            end
            item
              FieldName = 'IDF_QUIB'
              Title.Caption = 'Identificador Quibo'
            end
            item
              FieldName = 'COD_DEPA'
              Title.Caption = 'Departamento'
            end
            item
              FieldName = 'COD_SEDC'
              Title.Caption = 'Serie'
            end
            item
              FieldName = 'COD_SUDC'
              Title.Caption = 'SubSerie'
            end
            item
              FieldName = 'COD_DOCU'
              Title.Caption = 'Documento'
            end
            item
              FieldName = 'COD_USUA'
              Title.Caption = 'Usuario App'
            end
            item
              FieldName = 'NOM_FILE'
              Title.Caption = 'Nombre Anexo'
            end
            item
              FieldName = 'FEC_TRAN'
              Title.Caption = 'Fecha Transaccion'
            end
            item
              FieldName = 'IND_REIN'
              Title.Caption = 'Reinyectado'
            end
            item
              FieldName = 'RMT_LGRE'
              Title.Caption = 'Secuencial Reinyectado'
            end
            item
              FieldName = 'COD_EMPL'
              Title.Caption = 'Identificación'
            end
            item
              FieldName = 'COD_RETO'
              Title.Caption = 'Respuesta Servicio'
            end
            item
              FieldName = 'NOM_DEPA'
              Title.Caption = 'Nombre Departamento'
            end
            item
              FieldName = 'NOM_SEDC'
              Title.Caption = 'Nombre Serie'
            end
            item
              FieldName = 'NOM_SUDC'
              Title.Caption = 'Nombre SubSerie'
            end
            item
              FieldName = 'NOM_DOCU'
              Title.Caption = 'Nombre Documento'
            end
            item
              FieldName = 'nom_empl'
              Title.Caption = 'Nombres'
            end
            item
              FieldName = 'ape_empl'
              Title.Caption = 'Apellidos'
            end>
        end
        inherited ScBFrm: TScrollBox
          object PnlDetalle: TPanel
            Left = 0
            Top = 0
            Width = 927
            Height = 480
            Align = alTop
            BevelOuter = bvNone
            object SpdBttnReinyectar: TSpeedButton
              Left = 890
              Top = 4
              Width = 32
              Height = 32
              Hint = 'Reinyectar Mensaje'
              Anchors = [akTop, akRight]
              Enabled = False
              Flat = True
              NumGlyphs = 2
              Glyph = 'REINYECTAR'
              ShowHint = True
              OnClick = SpdBttnReinyectarClick
            end
            object LblRMT_LOGE: TLabel
              Left = 8
              Top = 40
              Caption = 'Secuencial de Integracion'
            end
            object EdtRMT_LOGE: TDBEdit
              Left = 8
              Top = 55
              Width = 280
              Height = 21
              DataField = 'RMT_LOGE'
              DataSource = dtsFrm
              TabOrder = 0
            end
            object LblADJ_GUID: TLabel
              Left = 312
              Top = 40
              Caption = 'Identificador Archivo'
            end
            object EdtADJ_GUID: TDBEdit
              Left = 312
              Top = 55
              Width = 280
              Height = 21
              DataField = 'ADJ_GUID'
              DataSource = dtsFrm
              TabOrder = 1
            end
            object LblCOD_EMPR: TLabel
              Left = 616
              Top = 40
              Caption = 'Empresa'
            end
            object EdtCOD_EMPR: TDBEdit
              Left = 616
              Top = 55
              Width = 280
              Height = 21
              DataField = 'COD_EMPR'
              DataSource = dtsFrm
              TabOrder = 2
            end
            object LblSID_RESP: TLabel
              Left = 8
              Top = 80
              Caption = 'Secuencial Identificador de Consumo'
            end
            object EdtSID_RESP: TDBEdit
              Left = 8
              Top = 95
              Width = 280
              Height = 21
              DataField = 'SID_RESP'
              DataSource = dtsFrm
              TabOrder = 3
            end
            object LblCOD_RESP: TLabel
              Left = 312
              Top = 80
              Caption = 'Codigo Respuesta Servicio Integracion'
            end
            object EdtCOD_RESP: TDBEdit
              Left = 312
              Top = 95
              Width = 280
              Height = 21
              DataField = 'COD_RESP'
              DataSource = dtsFrm
              TabOrder = 4
            end
            object LblCOD_RETO: TLabel
              Left = 616
              Top = 80
              Caption = 'Respuesta Servicio'
            end
            object EdtCOD_RETO: TDBEdit
              Left = 616
              Top = 95
              Width = 280
              Height = 21
              DataField = 'COD_RETO'
              DataSource = dtsFrm
              TabOrder = 5
            end
            object LblIDF_QUIB: TLabel
              Left = 8
              Top = 120
              Caption = 'Identificador Quibo'
            end
            object EdtIDF_QUIB: TDBEdit
              Left = 8
              Top = 135
              Width = 246
              Height = 21
              DataField = 'IDF_QUIB'
              DataSource = dtsFrm
              TabOrder = 6
            end
            object SpdBttnPreview: TSpeedButton
              Left = 258
              Top = 133
              Width = 28
              Height = 25
              Hint = 'Ver Anexo Transferido'
              Enabled = False
              NumGlyphs = 2
              Glyph = 'PREVIEW'
              ShowHint = True
              OnClick = SpdBttnPreviewClick
            end
            object ChkIND_REIN: TDBCheckBox
              Left = 312
              Top = 136
              Width = 280
              Height = 17
              Caption = 'Reinyectado'
              DataField = 'IND_REIN'
              DataSource = dtsFrm
              ReadOnly = True
              TabOrder = 7
              ValueChecked = 'S'
              ValueUnchecked = 'N'
            end
            object LblRMT_LGRE: TLabel
              Left = 616
              Top = 120
              Caption = 'Secuencial Reinyectado'
            end
            object EdtRMT_LGRE: TDBEdit
              Left = 616
              Top = 135
              Width = 280
              Height = 21
              DataField = 'RMT_LGRE'
              DataSource = dtsFrm
              ReadOnly = True
              TabOrder = 8
            end
            object LblCOD_DEPA: TLabel
              Left = 8
              Top = 160
              Caption = 'Departamento'
            end
            object EdtCOD_DEPA: TDBEdit
              Left = 8
              Top = 175
              Width = 280
              Height = 21
              DataField = 'COD_DEPA'
              DataSource = dtsFrm
              TabOrder = 9
            end
            object LblNOM_DEPA: TLabel
              Left = 312
              Top = 160
              Caption = 'Nombre Departamento'
            end
            object EdtNOM_DEPA: TDBEdit
              Left = 312
              Top = 175
              Width = 280
              Height = 21
              DataField = 'NOM_DEPA'
              DataSource = dtsFrm
              TabOrder = 10
            end
            object LblCOD_SEDC: TLabel
              Left = 616
              Top = 160
              Caption = 'Serie'
            end
            object EdtCOD_SEDC: TDBEdit
              Left = 616
              Top = 175
              Width = 280
              Height = 21
              DataField = 'COD_SEDC'
              DataSource = dtsFrm
              TabOrder = 11
            end
            object LblNOM_SEDC: TLabel
              Left = 8
              Top = 200
              Caption = 'Nombre Serie'
            end
            object EdtNOM_SEDC: TDBEdit
              Left = 8
              Top = 215
              Width = 280
              Height = 21
              DataField = 'NOM_SEDC'
              DataSource = dtsFrm
              TabOrder = 12
            end
            object LblCOD_SUDC: TLabel
              Left = 312
              Top = 200
              Caption = 'SubSerie'
            end
            object EdtCOD_SUDC: TDBEdit
              Left = 312
              Top = 215
              Width = 280
              Height = 21
              DataField = 'COD_SUDC'
              DataSource = dtsFrm
              TabOrder = 13
            end
            object LblNOM_SUDC: TLabel
              Left = 616
              Top = 200
              Caption = 'Nombre SubSerie'
            end
            object EdtNOM_SUDC: TDBEdit
              Left = 616
              Top = 215
              Width = 280
              Height = 21
              DataField = 'NOM_SUDC'
              DataSource = dtsFrm
              TabOrder = 14
            end
            object LblCOD_DOCU: TLabel
              Left = 8
              Top = 240
              Caption = 'Documento'
            end
            object EdtCOD_DOCU: TDBEdit
              Left = 8
              Top = 255
              Width = 280
              Height = 21
              DataField = 'COD_DOCU'
              DataSource = dtsFrm
              TabOrder = 15
            end
            object LblNOM_DOCU: TLabel
              Left = 312
              Top = 240
              Caption = 'Nombre Documento'
            end
            object EdtNOM_DOCU: TDBEdit
              Left = 312
              Top = 255
              Width = 280
              Height = 21
              DataField = 'NOM_DOCU'
              DataSource = dtsFrm
              TabOrder = 16
            end
            object LblCOD_EMPL: TLabel
              Left = 616
              Top = 240
              Caption = 'Identificación'
            end
            object EdtCOD_EMPL: TDBEdit
              Left = 616
              Top = 255
              Width = 280
              Height = 21
              DataField = 'COD_EMPL'
              DataSource = dtsFrm
              TabOrder = 17
            end
            object Lblnom_empl: TLabel
              Left = 8
              Top = 280
              Caption = 'Nombres'
            end
            object Edtnom_empl: TDBEdit
              Left = 8
              Top = 295
              Width = 280
              Height = 21
              DataField = 'nom_empl'
              DataSource = dtsFrm
              TabOrder = 18
            end
            object Lblape_empl: TLabel
              Left = 312
              Top = 280
              Caption = 'Apellidos'
            end
            object Edtape_empl: TDBEdit
              Left = 312
              Top = 295
              Width = 280
              Height = 21
              DataField = 'ape_empl'
              DataSource = dtsFrm
              TabOrder = 19
            end
            object LblCOD_USUA: TLabel
              Left = 616
              Top = 280
              Caption = 'Usuario App'
            end
            object EdtCOD_USUA: TDBEdit
              Left = 616
              Top = 295
              Width = 280
              Height = 21
              DataField = 'COD_USUA'
              DataSource = dtsFrm
              TabOrder = 20
            end
            object LblNOM_FILE: TLabel
              Left = 8
              Top = 320
              Caption = 'Nombre Anexo'
            end
            object EdtNOM_FILE: TDBEdit
              Left = 8
              Top = 335
              Width = 280
              Height = 21
              DataField = 'NOM_FILE'
              DataSource = dtsFrm
              TabOrder = 21
            end
            object LblFEC_TRAN: TLabel
              Left = 312
              Top = 320
              Caption = 'Fecha Transaccion'
            end
            object EdtFEC_TRAN: TDBEdit
              Left = 312
              Top = 335
              Width = 280
              Height = 21
              DataField = 'FEC_TRAN'
              DataSource = dtsFrm
              TabOrder = 22
            end
            object LblCAS_CONT: TLabel
              Left = 616
              Top = 320
              Caption = 'Secuencial Flujo'
            end
            object EdtCAS_CONT: TDBEdit
              Left = 616
              Top = 335
              Width = 280
              Height = 21
              DataField = 'CAS_CONT'
              DataSource = dtsFrm
              TabOrder = 23
            end
            object LblACT_USUA: TLabel
              Left = 8
              Top = 360
              Caption = 'Usuario'
            end
            object EdtACT_USUA: TDBEdit
              Left = 8
              Top = 375
              Width = 280
              Height = 21
              DataField = 'ACT_USUA'
              DataSource = dtsFrm
              TabOrder = 24
            end
            object LblACT_HORA: TLabel
              Left = 312
              Top = 360
              Caption = 'Hora'
            end
            object EdtACT_HORA: TDBEdit
              Left = 312
              Top = 375
              Width = 280
              Height = 21
              DataField = 'ACT_HORA'
              DataSource = dtsFrm
              TabOrder = 25
            end
            object LblACT_ESTA: TLabel
              Left = 616
              Top = 360
              Caption = 'Estado'
            end
            object EdtACT_ESTA: TDBEdit
              Left = 616
              Top = 375
              Width = 280
              Height = 21
              DataField = 'ACT_ESTA'
              DataSource = dtsFrm
              TabOrder = 26
            end
            object LblMEN_RESP: TLabel
              Left = 8
              Top = 400
              Caption = 'Mensaje Servicio'
            end
            object MemMEN_RESP: TDBMemo
              Left = 8
              Top = 415
              Width = 888
              Height = 60
              DataField = 'MEN_RESP'
              DataSource = dtsFrm
              ReadOnly = True
              TabOrder = 27
            end
          end
        end
      end
    end
  end
  inherited DCOMCnction: SDCOMConnection
    ServerGUID = '{A354F7F2-E591-4A1E-B715-C484D22D6A2D}'
    ServerName = 'KGnLgqib.KGnLgqibDmr'
  end
end
