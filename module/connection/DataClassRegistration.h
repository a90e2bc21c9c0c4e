#pragma once
// The data classes as form definitions write them: client datasets (provider
// link, params, field and index definitions, events), persistent fields declared
// inside a dataset's block, and data sources.
//
//   object Cds: SClientDataSet
//     Active = True                  (opened once the whole tree is read)
//     Params = <
//       item
//         DataType = ftInteger
//         Name = 'COD_EMPR'
//         ParamType = ptInput
//         Value = 5
//       end>
//     BeforeOpen = CdsBeforeOpen
//     object CdsACT_USUA: TStringField
//       FieldName = 'ACT_USUA'
//       Size = 8
//     end
//   end
//
// Called by RegisterAppServerClasses(); registering again is harmless.
void RegisterDataClasses();
