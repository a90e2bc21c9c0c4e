#pragma once
// The integration log's query as the module sends it (every column and the
// joined names), for company 5 of the benchmarks' data.
#include <QString>

inline const QString kLogSql = QStringLiteral(
    "Select a.ACT_USUA,a.ACT_HORA,a.ACT_ESTA,a.CAS_CONT, a.ADJ_GUID,a.COD_EMPR,a.RMT_LOGE, "
    "a.SID_RESP,a.COD_RESP,a.MEN_RESP,"
    "a.IDF_QUIB, a.COD_DEPA,a.COD_SEDC,a.COD_SUDC,a.COD_DOCU, a.COD_USUA,a.NOM_FILE,a.FEC_TRAN,a.IND_REIN, a.RMT_LGRE,"
    "a.COD_EMPL,a.COD_RETO, b.NOM_DEPA, c.NOM_SEDC, d.NOM_SUDC, e.NOM_DOCU, f.nom_empl, f.ape_empl"
    " from GN_LGQIB a, GN_DEQIB b, GN_SDQIB c, GN_SUQIB d, bi_docum e, bi_emple f"
    " where a.COD_EMPR = b.COD_EMPR and a.COD_DEPA = b.COD_DEPA and a.COD_EMPR = c.COD_EMPR and a.COD_SEDC = c.COD_SEDC"
    " and a.COD_EMPR = d.COD_EMPR and a.COD_SEDC = d.COD_SEDC and a.COD_SUDC = d.COD_SUDC and a.COD_EMPR = e.COD_EMPR"
    " and a.COD_DOCU = e.COD_DOCU and a.COD_EMPR = f.COD_EMPR and a.COD_EMPL = f.COD_EMPL and a.COD_EMPR = 5");
