# The fuzz targets: fuzz/<name>.cpp defines LLVMFuzzerTestOneInput (and, when it
# needs one, LLVMFuzzerInitialize); fuzz/corpus/<name>/ holds its seeds and the
# inputs that once crashed it. fuzz/CMakeLists.txt builds the libFuzzer programs,
# tests/fuzz_corpus.cmake runs every corpus as an ordinary test.
set(KG_FUZZ_TARGETS
  rtl_ini
  rtl_convert
  data_packet
  data_params
  data_filter
  data_cdsfile
  soap_envelope
  ui_formreader
  report_storage
  report_expression
  qbe_saved_query
  appserver_statement
  appserver_parse
  appserver_statement_rights
  visor_contenido
  service_options
)
set(KG_FUZZ_LIBS_rtl_ini kg_rtl)
set(KG_FUZZ_LIBS_rtl_convert kg_rtl)
set(KG_FUZZ_LIBS_data_packet kg_data)
set(KG_FUZZ_LIBS_data_params kg_data)
set(KG_FUZZ_LIBS_data_filter kg_data)
set(KG_FUZZ_LIBS_data_cdsfile kg_data)
set(KG_FUZZ_LIBS_soap_envelope kg_soap)
set(KG_FUZZ_LIBS_ui_formreader kg_module Qt6::Widgets)
set(KG_FUZZ_LIBS_report_storage kg_report Qt6::Widgets)
set(KG_FUZZ_LIBS_report_expression kg_report)
set(KG_FUZZ_LIBS_qbe_saved_query kg_module Qt6::Widgets)
set(KG_FUZZ_LIBS_appserver_statement kg_appserver)
set(KG_FUZZ_LIBS_appserver_parse kg_appserver)
set(KG_FUZZ_LIBS_appserver_statement_rights kg_appserver)
set(KG_FUZZ_LIBS_visor_contenido kg_visor)
set(KG_FUZZ_LIBS_service_options kg_appserver kg_integration_service kg_hostapp)
